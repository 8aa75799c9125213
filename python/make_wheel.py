#!/usr/bin/env python3
"""Writes pixfold's wheel from an installed tree, with the standard library only.

    python3 python/make_wheel.py --tree PREFIX --plat TAG --out DIR [--repository-url URL]

PREFIX is what `cmake --install` wrote: bin/pixfold, libexec/pixfold/
pixfold-embed-image, lib/cmake/pixfold/ and share/ (pixfold.exe and
pixfold-embed-image.exe for Windows). TAG is the wheel's platform tag:
manylinux_2_17_x86_64.manylinux2014_x86_64, linux_x86_64, win_amd64,
macosx_11_0_arm64 ... The binaries are read before the tag is claimed: they
must be built for its architecture, and a manylinux or musllinux tag needs
static binaries (no NEEDED entry, no program interpreter), since nothing
here can check which libraries a target system has. Prints the wheel's path.

The wheel puts the programs and the CMake package in its data folder, so
that they land under the environment's prefix as under any install prefix:
<venv>/bin/pixfold, <venv>/libexec/pixfold/, <venv>/lib/cmake/pixfold/. With
the environment active, <venv>/bin is on PATH, from which find_package()
derives the prefix <venv>. The Python package pixfold only finds them
(`python -m pixfold IN OUT`).

The metadata is version 2.4: `License-Expression: MIT`, and the licences of
third_party/license-files.txt (pixfold's, and those of the libraries linked
in) in .dist-info/licenses/. URLs, which PyPI takes only as http(s)
addresses, appear only with --repository-url: the project URLs, and the long
description's links; without it the links name the copies the wheel
installs under share/doc/pixfold/.

The same bytes come out for the same tree, commit and SOURCE_DATE_EPOCH
(else the commit's time): entries sorted, fixed times and modes.
The version is the one of project() in the top CMakeLists.txt.
"""

import argparse
import base64
import csv
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import time
import urllib.parse
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NAME = "pixfold"
# ZIP times cannot go below 1980.
ZIP_EPOCH = 315532800

# Where the project's documents are, relative to its root. With
# --repository-url (or PIXFOLD_REPOSITORY_URL), the address the project's
# files are browsed at for a published release, the metadata names them
# there; without one it names no URL, since PyPI takes only http(s) ones.
PROJECT_URLS = [
    ("Documentation", "README.md"),
    ("Embedding in firmware", "docs/embedding.md"),
    ("Python packages", "docs/python.md"),
]
# The licences, pixfold's first, one path a line relative to the root: the
# one list CMakeLists.txt installs too.
LICENSE_LIST = "third_party/license-files.txt"
# Where the wheel puts the documents the long description links to, under
# the environment's prefix: beside the README `cmake --install` puts there.
DOC_DIR = "share/doc/pixfold"
# A relative Markdown link of the long description: [text](path).
RELATIVE_LINK = re.compile(r"\[([^\]]+)\]\((?![a-z][a-z0-9+.-]*:)([^)#\s]+)\)")


def fail(message):
    raise SystemExit(f"make_wheel: {message}")


def cmake_lists(root):
    return (Path(root) / "CMakeLists.txt").read_text(encoding="utf-8")


def project_version(root=ROOT):
    """The version of project() in the top CMakeLists.txt, the one place it is set."""
    match = re.search(r"^project\(\s*pixfold\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b", cmake_lists(root), re.M)
    if not match:
        fail(f"no project(pixfold VERSION ...) in {root}/CMakeLists.txt")
    return match.group(1)


def project_summary(root=ROOT):
    """The one-line description the .deb carries too."""
    match = re.search(r'set\(CPACK_PACKAGE_DESCRIPTION_SUMMARY\s+"([^"]+)"\)', cmake_lists(root))
    return match.group(1) if match else "convert BMP and PNG images to raw RGB565"


def source_date_epoch(root=ROOT):
    """SOURCE_DATE_EPOCH, else the time of the commit checked out, else 1980."""
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return int(value)
    try:
        out = subprocess.run(["git", "-C", str(root), "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return ZIP_EPOCH


def check_url(url):
    """The repository URL as given, or a refusal: PyPI takes only http(s) URLs."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.netloc or re.search(r"[\s,]", url):
        fail(f"the repository URL must be an http(s) address, not {url!r}")
    return url


def license_files(root=ROOT):
    """The licence files' paths, relative to root, as LICENSE_LIST gives them."""
    listing = (Path(root) / LICENSE_LIST).read_text(encoding="utf-8").splitlines()
    paths = [line.strip() for line in listing if line.strip() and not line.startswith("#")]
    for path in paths:
        if not (Path(root) / path).is_file():
            fail(f"{LICENSE_LIST} names {path}, which is not in {root}")
    return paths


def description_links(text):
    """The relative paths the long description links to."""
    return sorted({path for _, path in RELATIVE_LINK.findall(text)})


def metadata(root=ROOT, repository_url=None):
    """The core metadata: METADATA in the wheel, PKG-INFO in the sdist.

    In an unpacked sdist it is the sdist's own PKG-INFO, so that a wheel built
    from it says what the sdist said.
    """
    pkg_info = Path(root) / "PKG-INFO"
    if pkg_info.is_file():
        return pkg_info.read_text(encoding="utf-8")
    repository_url = repository_url or os.environ.get("PIXFOLD_REPOSITORY_URL", "")
    base = check_url(repository_url).rstrip("/") + "/" if repository_url else ""
    readme = (Path(root) / "python" / "README.md").read_text(encoding="utf-8")
    # The long description is read on PyPI and in the installed metadata: its
    # links go to the release's files, or, without an address, name the copy
    # the wheel installs (a relative link would lead nowhere in either).
    if base:
        readme = RELATIVE_LINK.sub(lambda m: f"[{m.group(1)}]({base}{m.group(2)})", readme)
    else:
        readme = RELATIVE_LINK.sub(lambda m: f"{m.group(1)} (installed as `{DOC_DIR}/{m.group(2)}` "
                                             "in the environment)", readme)
    lines = [
        "Metadata-Version: 2.4",
        f"Name: {NAME}",
        f"Version: {project_version(root)}",
        f"Summary: {project_summary(root)}",
        "Keywords: RGB565,BMP,PNG,LCD,framebuffer,firmware,embedded,CMake",
        "License-Expression: MIT",
    ]
    lines += [f"License-File: {path}" for path in license_files(root)]
    lines += [
        "Classifier: Environment :: Console",
        "Classifier: Programming Language :: C++",
        "Classifier: Topic :: Multimedia :: Graphics :: Graphics Conversion",
        "Classifier: Topic :: Software Development :: Embedded Systems",
        "Requires-Python: >=3.8",
    ]
    if base:
        lines += [f"Project-URL: {label}, {base}{path}" for label, path in PROJECT_URLS]
    lines += ["Description-Content-Type: text/markdown", "", readme]
    return "\n".join(lines)


def metadata_field(text, name):
    """The values of one field of a metadata text, in order."""
    header = text.split("\n\n", 1)[0]
    return [line.split(": ", 1)[1] for line in header.splitlines() if line.startswith(name + ": ")]


# --- What the binaries are built for ----------------------------------------

# ELF class and machine of each architecture a Linux tag names.
ELF_MACHINES = {
    "x86_64": (64, 62), "aarch64": (64, 183), "armv7l": (32, 40), "i686": (32, 3),
    "ppc64le": (64, 21), "s390x": (64, 22), "riscv64": (64, 243),
}
PE_MACHINES = {"win_amd64": 0x8664, "win32": 0x14C, "win_arm64": 0xAA64}
MACHO_CPUS = {"x86_64": 0x01000007, "arm64": 0x0100000C}
EF_ARM_ABI_FLOAT_HARD = 0x400


def read_elf(path):
    """Class, machine, flags, program interpreter and NEEDED entries of an ELF file."""
    data = Path(path).read_bytes()
    if data[:4] != b"\x7fELF":
        fail(f"{path} is not an ELF file")
    bits = {1: 32, 2: 64}.get(data[4])
    order = {1: "<", 2: ">"}.get(data[5])
    if not bits or not order:
        fail(f"{path}: unknown ELF class or byte order")
    if bits == 64:
        _, machine, _, _, phoff, _, flags, _, phentsize, phnum = struct.unpack_from(order + "HHIQQQIHHH", data, 16)
    else:
        _, machine, _, _, phoff, _, flags, _, phentsize, phnum = struct.unpack_from(order + "HHIIIIIHHH", data, 16)
    loads, interp, dynamic = [], None, None
    for k in range(phnum):
        at = phoff + k * phentsize
        if bits == 64:
            p_type, _, offset, vaddr, _, filesz, _, _ = struct.unpack_from(order + "IIQQQQQQ", data, at)
        else:
            p_type, offset, vaddr, _, filesz, _, _, _ = struct.unpack_from(order + "IIIIIIII", data, at)
        if p_type == 1:  # PT_LOAD
            loads.append((vaddr, offset, filesz))
        elif p_type == 2:  # PT_DYNAMIC
            dynamic = (offset, filesz)
        elif p_type == 3:  # PT_INTERP
            interp = data[offset:offset + filesz].rstrip(b"\0").decode("utf-8", "replace")
    needed_offsets, strtab = [], None
    if dynamic:
        entry = order + ("qQ" if bits == 64 else "iI")
        size = struct.calcsize(entry)
        for at in range(dynamic[0], dynamic[0] + dynamic[1] - size + 1, size):
            tag, value = struct.unpack_from(entry, data, at)
            if tag == 0:  # DT_NULL
                break
            if tag == 1:  # DT_NEEDED
                needed_offsets.append(value)
            elif tag == 5:  # DT_STRTAB
                strtab = value

    def file_offset(address):
        for vaddr, offset, filesz in loads:
            if vaddr <= address < vaddr + filesz:
                return address - vaddr + offset
        return None

    needed = []
    for name_offset in needed_offsets:
        start = file_offset(strtab + name_offset) if strtab is not None else None
        if start is None:
            needed.append("?")
        else:
            needed.append(data[start:data.index(b"\0", start)].decode("utf-8", "replace"))
    return {"bits": bits, "machine": machine, "flags": flags, "interp": interp, "needed": needed}


def pe_machine(path):
    data = Path(path).read_bytes()
    if data[:2] != b"MZ":
        fail(f"{path} is not a Windows program")
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        fail(f"{path} has no PE header")
    return struct.unpack_from("<H", data, header + 4)[0]


def macho_cpus(path):
    data = Path(path).read_bytes()
    magic = data[:4]
    if magic == b"\xcf\xfa\xed\xfe":  # 64-bit, little-endian
        return {struct.unpack_from("<I", data, 4)[0]}
    if magic == b"\xca\xfe\xba\xbe":  # universal: big-endian fat header
        (count,) = struct.unpack_from(">I", data, 4)
        return {struct.unpack_from(">I", data, 8 + 20 * k)[0] for k in range(count)}
    fail(f"{path} is not a 64-bit Mach-O program")


def platform_kind(plat):
    """'windows', 'macos' or 'linux' for a platform tag (or a '.'-joined set)."""
    tags = plat.split(".")
    kinds = set()
    for tag in tags:
        if tag in PE_MACHINES:
            kinds.add("windows")
        elif tag.startswith("macosx_"):
            kinds.add("macos")
        elif re.fullmatch(r"(manylinux_\d+_\d+|manylinux1|manylinux2010|manylinux2014|musllinux_\d+_\d+|linux)_\w+", tag):
            kinds.add("linux")
        else:
            fail(f"unknown platform tag {tag}")
    if len(kinds) != 1:
        fail(f"the tags of {plat} name different systems")
    return kinds.pop()


def check_binaries(plat, binaries):
    """Refuses a tag the binaries do not bear out."""
    for tag in plat.split("."):
        if tag in PE_MACHINES:
            for path in binaries:
                if pe_machine(path) != PE_MACHINES[tag]:
                    fail(f"{path} is not built for {tag}")
            continue
        match = re.fullmatch(r"macosx_\d+_\d+_(\w+)", tag)
        if match:
            arch = match.group(1)
            wanted = set(MACHO_CPUS.values()) if arch == "universal2" else {MACHO_CPUS.get(arch)}
            for path in binaries:
                if not wanted <= macho_cpus(path):
                    fail(f"{path} is not built for {arch}")
            continue
        policy, arch = re.fullmatch(r"(.*linux(?:_\d+_\d+|1|2010|2014)?)_(\w+)", tag).groups()
        if arch not in ELF_MACHINES:
            fail(f"unknown architecture {arch} in {tag}")
        bits, machine = ELF_MACHINES[arch]
        for path in binaries:
            elf = read_elf(path)
            if (elf["bits"], elf["machine"]) != (bits, machine):
                fail(f"{path} is not built for {arch} (ELF class {elf['bits']}, machine {elf['machine']})")
            # The float ABI is how a program calls the system's libraries; a
            # static one (ARMv6 code with softfp calls, say) calls none.
            if arch == "armv7l" and not elf["flags"] & EF_ARM_ABI_FLOAT_HARD and (elf["needed"] or elf["interp"]):
                fail(f"{path} is not built for the hard-float ABI that {tag} means")
            # Only a static binary is known to run on every system such a tag
            # admits; auditwheel, which could vet shared libraries, is not at hand.
            if policy != "linux" and (elf["needed"] or elf["interp"]):
                reasons = [f"NEEDED {', '.join(elf['needed'])}"] if elf["needed"] else []
                reasons += [f"interpreter {elf['interp']}"] if elf["interp"] else []
                fail(f"{path} is not static ({'; '.join(reasons)}): {tag} needs a static binary "
                     f"(-DPIXFOLD_STATIC=ON), or use linux_{arch}")


# --- The tree -----------------------------------------------------------------


def tree_files(tree, windows):
    """The (relative path, is program) pairs of the tree that go into the wheel."""
    exe = ".exe" if windows else ""
    programs = [f"bin/pixfold{exe}", f"libexec/pixfold/pixfold-embed-image{exe}"]
    package = ["lib/cmake/pixfold/pixfoldConfig.cmake", "lib/cmake/pixfold/pixfoldConfigVersion.cmake",
               "lib/cmake/pixfold/pixfoldEmbed.cmake"]
    for path in programs + package:
        if not (tree / path).is_file():
            fail(f"{tree} has no {path}: not an installed pixfold")
    chosen, ignored = [], []
    for path in sorted(p.relative_to(tree).as_posix() for p in tree.rglob("*") if p.is_file()):
        if path in programs or path.startswith(("libexec/pixfold/", "lib/cmake/pixfold/", "share/")):
            chosen.append((path, path in programs or path.startswith("libexec/")))
        else:
            ignored.append(path)
    if ignored:
        print(f"make_wheel: not in the wheel: {', '.join(ignored)}", file=sys.stderr)
    return chosen, [tree / p for p in programs]


def check_package(tree, version, chosen):
    """The CMake package must find its programs from where the wheel puts it."""
    cmake_dir = tree / "lib/cmake/pixfold"
    config = (cmake_dir / "pixfoldConfig.cmake").read_text(encoding="utf-8")
    match = re.search(r'get_filename_component\(PACKAGE_PREFIX_DIR "\$\{CMAKE_CURRENT_LIST_DIR\}/((?:\.\./)+)" ABSOLUTE\)',
                      config)
    if not match or match.group(1).count("../") != 3:
        fail(f"{cmake_dir}/pixfoldConfig.cmake does not take its prefix as ../../../ of its folder")
    paths = {p for p, _ in chosen}
    for location in re.findall(r'IMPORTED_LOCATION "\$\{PACKAGE_PREFIX_DIR\}/([^"]+)"', config):
        if location not in paths:
            fail(f"pixfoldConfig.cmake names {location}, which the wheel would not hold")
    version_file = (cmake_dir / "pixfoldConfigVersion.cmake").read_text(encoding="utf-8")
    match = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', version_file)
    if not match or match.group(1) != version:
        fail(f"the tree is pixfold {match.group(1) if match else '?'}, the source {version}: a stale tree?")


# --- The wheel ------------------------------------------------------------------


def record_hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"sha256={digest}"


def write_zip(path, entries, record_name, epoch):
    """entries: (name, bytes, is program), in the order given; then RECORD."""
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for name, data, _ in entries:
        writer.writerow([name, record_hash(data), len(data)])
    writer.writerow([record_name, "", ""])
    entries = entries + [(record_name, record.getvalue().encode("utf-8"), False)]
    part = path.with_name(path.name + ".part")
    with zipfile.ZipFile(part, "w") as archive:
        for name, data, program in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below count
            info.external_attr = (0o100755 if program else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    part.replace(path)


def write_wheel(tree, plat, out_dir, root=ROOT, repository_url=None, epoch=None):
    """Writes the wheel for the installed tree and returns its path."""
    tree, out_dir, root = Path(tree), Path(out_dir), Path(root)
    if not re.fullmatch(r"[a-z0-9_]+(\.[a-z0-9_]+)*", plat):
        fail(f"not a platform tag: {plat}")
    version = project_version(root)
    windows = platform_kind(plat) == "windows"
    chosen, programs = tree_files(tree, windows)
    check_binaries(plat, programs)
    check_package(tree, version, chosen)
    epoch = source_date_epoch(root) if epoch is None else epoch

    data_dir = f"{NAME}-{version}.data"
    dist_info = f"{NAME}-{version}.dist-info"
    entries = []
    package_dir = root / "python" / NAME
    for source in sorted(package_dir.glob("*.py")):
        entries.append((f"{NAME}/{source.name}", source.read_bytes(), False))
    for path, program in chosen:
        entries.append((f"{data_dir}/data/{path}", (tree / path).read_bytes(), program))
    # The documents the long description links to, where it says they are,
    # unless the tree installs them already.
    readme = (root / "python" / "README.md").read_text(encoding="utf-8")
    for path in description_links(readme):
        if f"{DOC_DIR}/{path}" not in {p for p, _ in chosen}:
            entries.append((f"{data_dir}/data/{DOC_DIR}/{path}", (root / path).read_bytes(), False))
    if windows:
        # Windows puts an environment's Scripts folder, not its bin, on PATH;
        # the CMake package names bin/pixfold.exe, so the command is in both.
        entries.append((f"{data_dir}/scripts/pixfold.exe", (tree / "bin/pixfold.exe").read_bytes(), True))
    entries.sort(key=lambda entry: entry[0])
    wheel = ["Wheel-Version: 1.0", "Generator: pixfold python/make_wheel.py", "Root-Is-Purelib: false"]
    wheel += [f"Tag: py3-none-{tag}" for tag in plat.split(".")]
    meta = metadata(root, repository_url)
    entries += [
        (f"{dist_info}/METADATA", meta.encode("utf-8"), False),
        (f"{dist_info}/WHEEL", ("\n".join(wheel) + "\n").encode("utf-8"), False),
        (f"{dist_info}/top_level.txt", f"{NAME}\n".encode("utf-8"), False),
    ]
    # The licences the metadata names (the sdist's PKG-INFO, in a build from
    # it), where the metadata standard puts them.
    for path in metadata_field(meta, "License-File"):
        if not (root / path).is_file():
            fail(f"the metadata names the licence {path}, which is not in {root}")
        entries.append((f"{dist_info}/licenses/{path}", (root / path).read_bytes(), False))
    out_dir.mkdir(parents=True, exist_ok=True)
    path = out_dir / f"{NAME}-{version}-py3-none-{plat}.whl"
    write_zip(path, entries, f"{dist_info}/RECORD", epoch)
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes pixfold's wheel from an installed tree.")
    parser.add_argument("--tree", required=True, help="the prefix `cmake --install` wrote")
    parser.add_argument("--plat", required=True, help="platform tag, e.g. manylinux_2_17_x86_64.manylinux2014_x86_64")
    parser.add_argument("--out", required=True, help="folder for the wheel")
    parser.add_argument("--repository-url", help="http(s) address the project's files are browsed at, "
                        "for the project URLs and the long description's links")
    args = parser.parse_args(argv)
    print(write_wheel(args.tree, args.plat, args.out, repository_url=args.repository_url))


if __name__ == "__main__":
    main()
