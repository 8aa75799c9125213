# PlatformIO: every picture of the project's images/ folder as a C array of
# pixfold's bytes, converted before the build, and again only when it
# changes. In platformio.ini:
#
#   [env:mydisplay]
#   extra_scripts = pre:pixfold_images.py
#   ; optional, with their defaults:
#   custom_pixfold_images = images
#   custom_pixfold_byte_order = BIG_ENDIAN
#   custom_pixfold_options =
#
# then `#include "images.h"` in the firmware: one array, width and height
# per picture (images_splash, images_splash_width, ...), named as the CMake
# package names them. custom_pixfold_options takes the step program's other
# source options (--align N, --section NAME). The step program is the pixfold
# wheel's (`pip install pixfold` into PlatformIO's Python), or the one
# PIXFOLD_EMBED_IMAGE names.
import json
import os
import shlex
import subprocess
import sys

Import("env")  # noqa: F821  (SCons gives it)

EXTENSIONS = (".png", ".bmp")


def step_program():
    named = os.environ.get("PIXFOLD_EMBED_IMAGE")
    if named:
        return named
    try:
        import pixfold
        return pixfold.embed_image_executable()
    except (ImportError, FileNotFoundError):
        sys.stderr.write("pixfold: pixfold-embed-image not found: `pip install pixfold` into PlatformIO's Python "
                         "(pio's penv), or set PIXFOLD_EMBED_IMAGE\n")
        env.Exit(1)


def run(command):
    """Runs the step program; its own lines say what went wrong."""
    if subprocess.run(command).returncode != 0:
        sys.stderr.write("pixfold: the images could not be embedded (see above)\n")
        env.Exit(1)


def embed_images():
    project = env.subst("$PROJECT_DIR")
    images = os.path.join(project, env.GetProjectOption("custom_pixfold_images", "images"))
    byte_order = env.GetProjectOption("custom_pixfold_byte_order", "BIG_ENDIAN")
    options = ["--byte-order", byte_order] + shlex.split(env.GetProjectOption("custom_pixfold_options", ""))
    out = os.path.join(env.subst("$PROJECT_BUILD_DIR"), "pixfold", env.subst("$PIOENV"))
    os.makedirs(out, exist_ok=True)
    step = step_program()

    # What each picture was converted from, so that only a changed one is
    # converted again; a new step program or new options convert them all.
    state_file = os.path.join(out, "state.json")
    stat = os.stat(step)
    settings = [step, stat.st_mtime_ns, stat.st_size, options]
    try:
        with open(state_file) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = {}
    done = state.get("images", {}) if state.get("settings") == settings else {}

    found = {}
    for folder, _, files in os.walk(images):
        for name in sorted(files):
            if name.lower().endswith(EXTENSIONS):
                path = os.path.join(folder, name)
                found[os.path.relpath(path, images).replace(os.sep, "/")] = path
    if not found:
        sys.stderr.write(f"pixfold: no .png or .bmp picture in {images}\n")
        env.Exit(1)

    images_now, todo, names = {}, [], {}
    for rel, path in sorted(found.items()):
        info = os.stat(path)
        key = [info.st_mtime_ns, info.st_size]
        entry = done.get(rel)
        if entry and entry["key"] == key:
            ident = entry["name"]
        else:
            ident = subprocess.run([step, "--identifier", "--prefix", "images_", path],
                                   capture_output=True, text=True, check=True).stdout.strip()
            todo += [path, ident]
        if ident in names:
            sys.stderr.write(f"pixfold: {rel} and {names[ident]} would both be {ident}: rename one\n")
            env.Exit(1)
        names[ident] = rel
        images_now[rel] = {"key": key, "name": ident}

    # The arrays of pictures gone go too: nothing stale is left to link.
    for rel, entry in done.items():
        if entry["name"] not in names:
            for suffix in (".c", ".h"):
                path = os.path.join(out, entry["name"] + suffix)
                if os.path.exists(path):
                    os.remove(path)
    # Forgotten first, so that a failed run converts again next time.
    with open(state_file, "w") as f:
        json.dump({}, f)
    if todo:
        for k in range(0, len(todo), 2):
            print(f"Embedding {os.path.relpath(todo[k], project)} with pixfold")
        run([step, "--into", out] + options + todo)
    pairs = [x for rel in sorted(images_now) for x in (found[rel], images_now[rel]["name"])]
    run([step, "--umbrella", os.path.join(out, "images.h"), "--byte-order", byte_order] + pairs)
    with open(state_file, "w") as f:
        json.dump({"settings": settings, "images": images_now}, f)

    env.Append(CPPPATH=[out])
    env.BuildSources(os.path.join("$BUILD_DIR", "pixfold"), out)


embed_images()
