#!/usr/bin/env bash
# Checks the Python packages (python/) as a user gets them, in fresh virtual
# environments:
#   wheel  a wheel written by python/make_wheel.py from an installed tree:
#          its files, RECORD, modes and times, the same bytes from a copy of
#          the tree, the manylinux claim (refused for a dynamic build), its
#          metadata as PyPI reads it (below), with and without a repository
#          URL, and the URLs refused; installed with pip --no-index, its
#          pixfold converts the samples as this build's pixfold does,
#          `python -m pixfold` gives the command's bytes, lines and statuses,
#          the documents its description names are installed, and
#          find_package(pixfold) with the environment active (no hint)
#          builds embed/example;
#   sdist  the archive python/make_sdist.py writes from git's HEAD: its
#          files, the same bytes twice, its metadata; installed with a plain
#          `pip install` (build isolation, PyPI reachable) where no cmake is
#          on PATH, so that pip fetches the pinned CMake the backend asks
#          for and builds with the vendored libpng and zlib (checked: no
#          libpng shared library, the vendored release linked in); then the
#          installed metadata and licences, and the same checks of what is
#          installed;
#   metadata [URL=URL] FILE...
#          the metadata check alone, on wheels and sdists (a release's),
#          made with the repository URL given, if any.
# The metadata check: `twine check --strict` and packaging's parser (both
# pinned in tests/requirements/packaging-check.txt, installed from PyPI into
# BUILD_DIR/tests/), then what pixfold's metadata must say: version 2.4,
# `License-Expression: MIT` and no older licence field or classifier, the
# licences of third_party/license-files.txt with their bytes, http(s) URLs
# only. Without PyPI it is left out, saying so (a failure when CI is set).
# Usage: python_test.sh wheel|sdist BUILD_DIR SOURCE_DIR [TREE PLAT [EMULATOR...]]
#        python_test.sh metadata BUILD_DIR SOURCE_DIR [URL=URL] FILE...
# TREE and PLAT (wheel only) name an installed tree and the tag to claim, such
# as a release's static tree and manylinux_2_17_x86_64.manylinux2014_x86_64;
# without them the tree is BUILD_DIR installed and the tag linux_<machine>.
# EMULATOR (qemu-aarch64, say) runs a tree of another architecture: the wheel
# is then installed with pip --target for its platform, and only its
# programs are checked, under the emulator.
# Exits 77 (reported by CTest as skipped) when python3 -m venv or (sdist)
# git is missing.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
tree="" plat="" emulator=() files=()
if [ "$mode" = metadata ]; then
    files=("${@:4}")
else
    tree=${4:+$(cd "$4" && pwd)}
    plat=${5:-}
    emulator=("${@:6}")
fi
python=${PYTHON:-python3}

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-python-$mode.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
trap 'rm -rf "$tmp"' EXIT
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 PIP_NO_CACHE_DIR=1
# The packages checked first are those without a repository URL.
unset PIXFOLD_REPOSITORY_URL
version=$(sed -n 's/^project(pixfold VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

command -v "$python" >/dev/null || skip "no $python"
# Debian's python3 has venv and ensurepip (pip for new environments) only
# with python3-venv.
"$python" -c 'import venv, ensurepip' >/dev/null 2>&1 || skip "$python -m venv cannot make environments with pip (Debian: python3-venv)"

# A fresh environment at $1.
new_venv() {
    "$python" -m venv "$1" || fail "$python -m venv $1 failed"
}

# capture DIR LIMIT COMMAND...: runs COMMAND in the empty folder DIR, with the
# file-size limit LIMIT (ulimit -f), keeping its stdout, stderr, status and
# whatever files it writes there.
capture() {
    local dir=$1 limit=$2 status=0
    shift 2
    rm -rf "$dir"
    mkdir -p "$dir"
    # (The shell's own report of a signal goes nowhere.)
    { (cd "$dir" && ulimit -f "$limit" && exec "$@" >stdout 2>stderr) || status=$?; } 2>/dev/null
    echo "$status" >"$dir/status"
}

# Fails unless two captured runs are identical: streams, status, files.
same_run() {
    diff -r "$1" "$2" >"$tmp/diff" 2>&1 || fail "$3:"$'\n'"$(cat "$tmp/diff")"
}

# Every sample, converted by PIXFOLD... (a command, perhaps under the
# emulator), against this build's pixfold; and the step program's raw output.
check_samples() {
    local step=$1 sample name
    shift
    for sample in "$src"/samples/*; do
        name=$(basename "$sample")
        capture "$tmp/samples/$name-ours" unlimited "$build/pixfold" "$sample" out.bin
        capture "$tmp/samples/$name-theirs" unlimited "$@" "$sample" out.bin
        [ "$(cat "$tmp/samples/$name-ours/status")" = 0 ] || fail "this build's pixfold refuses $name"
        same_run "$tmp/samples/$name-ours" "$tmp/samples/$name-theirs" "the installed pixfold on samples/$name"
        capture "$tmp/samples/$name-step" unlimited "${emulator[@]}" "$step" --raw "$sample" out.bin
        cmp -s "$tmp/samples/$name-step/out.bin" "$tmp/samples/$name-ours/out.bin" ||
            fail "the installed step program's --raw output for $name differs from pixfold's"
    done
}

# `python -m pixfold` against the installed command, case by case: NAME,
# expected status, file-size limit, arguments.
check_python_m() {
    local venv=$1 name status limit
    printf 'not an image\n' >"$tmp/text.bmp"
    while IFS='|' read -r name status limit args; do
        # shellcheck disable=SC2086  # the arguments are words without spaces
        set -- $args
        capture "$tmp/m/$name-command" "$limit" "$venv/bin/pixfold" "$@"
        capture "$tmp/m/$name-python" "$limit" "$venv/bin/python" -m pixfold "$@"
        [ "$(cat "$tmp/m/$name-command/status")" = "$status" ] ||
            fail "$name: pixfold exits with $(cat "$tmp/m/$name-command/status"), not $status"
        same_run "$tmp/m/$name-command" "$tmp/m/$name-python" "python -m pixfold differs from pixfold: $name"
    done <<EOF
success|0|unlimited|$src/samples/gradient.png out.bin
usage error|1|unlimited|
one argument|1|unlimited|$src/samples/gradient.png
refused file|1|unlimited|$tmp/text.bmp out.bin
missing file|1|unlimited|$tmp/missing.png out.bin
file-size limit|153|1|$src/samples/gradient.png out.bin
EOF
}

# find_package(pixfold) in a project configured with the environment active
# and no hint finds the environment's package, and embed/example builds.
check_find_package() {
    local venv=$1 consumer=$tmp/example bdir=$tmp/example-build expected="" image id size sum found
    cp -R "$src/embed/example" "$consumer"
    (
        # shellcheck disable=SC1091
        . "$venv/bin/activate"
        unset CMAKE_PREFIX_PATH pixfold_DIR
        cmake -S "$consumer" -B "$bdir" && cmake --build "$bdir" -j2
    ) >"$tmp/example.log" 2>&1 || fail "embed/example against the environment failed: $(cat "$tmp/example.log")"
    found=$(sed -n 's/^pixfold_DIR:PATH=//p' "$bdir/CMakeCache.txt")
    [ "$found" = "$venv/lib/cmake/pixfold" ] || fail "find_package(pixfold) found $found, not the environment's"
    for image in splash.png icon-ok.bmp; do
        id=images_$(echo "${image%.*}" | tr -- - _)
        size=$("$venv/bin/pixfold" "$consumer/assets/$image" "$tmp/$image.bin" | sed -n 's/^Loaded image, \(.*\) pixels\.$/\1/p')
        read -r sum _ < <(cksum <"$tmp/$image.bin")
        expected+="$id $size, $(wc -c <"$tmp/$image.bin" | tr -d ' ') bytes, cksum $sum"$'\n'
    done
    [ "$("$bdir/embed_example")"$'\n' = "$expected" ] ||
        fail "embed_example printed:"$'\n'"$("$bdir/embed_example")"$'\n'"expected:"$'\n'"$expected"
    cmp -s "$bdir/splash.bin" "$tmp/splash.png.bin" || fail "pixfold_convert() output differs from pixfold's"
}

# What a wheel installed in $1 gives: the programs and the package where
# they belong, then the checks above.
check_installed() {
    local venv=$1 path
    for path in bin/pixfold libexec/pixfold/pixfold-embed-image; do
        [ -x "$venv/$path" ] || fail "no executable $path in the environment"
    done
    for path in pixfoldConfig.cmake pixfoldConfigVersion.cmake pixfoldEmbed.cmake; do
        [ -f "$venv/lib/cmake/pixfold/$path" ] || fail "no lib/cmake/pixfold/$path in the environment"
    done
    [ "$("$venv/bin/python" -c 'import pixfold; print(pixfold.executable())')" = "$venv/bin/pixfold" ] ||
        fail "pixfold.executable() does not name the environment's pixfold"
    # The documents the description links to, as in the source.
    for path in $(grep -o '\]([^)]*)' "$src/python/README.md" | sed 's/^](\(.*\))$/\1/'); do
        cmp -s "$venv/share/doc/pixfold/$path" "$src/$path" || fail "share/doc/pixfold/$path is not installed as in the source"
    done
    check_samples "$venv/libexec/pixfold/pixfold-embed-image" "$venv/bin/pixfold"
    check_python_m "$venv"
    check_find_package "$venv"
    # The PlatformIO recipe with the step program it finds through the
    # package, as in PlatformIO's Python.
    if command -v scons >/dev/null; then
        PIXFOLD_EMBED_IMAGE="" PYTHONPATH=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))') \
            bash "$src/tests/embed_test.sh" platformio "$build" "$src" "$build/tests/make_fixture" >"$tmp/pio.log" 2>&1 ||
            fail "the PlatformIO recipe with the installed package: $(cat "$tmp/pio.log")"
    else
        echo "NOTE: the PlatformIO recipe not checked with the package: no scons (Debian: scons)"
    fi
}

# The wheel's own structure: RECORD, order, times, modes, tags, metadata.
check_wheel_file() {
    "$python" - "$1" "$2" "$version" "$SOURCE_DATE_EPOCH" <<'EOF' || fail "$1 is not as it should be"
import base64, csv, hashlib, io, sys, time, zipfile
path, plat, version, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
dist = f"pixfold-{version}.dist-info/"
archive = zipfile.ZipFile(path)
names = archive.namelist()
body = [n for n in names if not n.startswith(dist)]
assert body == sorted(body), "entries not sorted"
assert names[-1] == dist + "RECORD", "RECORD is not last"
rows = list(csv.reader(io.StringIO(archive.read(dist + "RECORD").decode())))
assert [r[0] for r in rows] == names, "RECORD does not list the entries"
for name, digest, size in rows[:-1]:
    data = archive.read(name)
    ours = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    assert (digest, int(size)) == (ours, len(data)), f"RECORD is wrong for {name}"
stamp = time.gmtime(epoch)[:5] + (time.gmtime(epoch)[5] // 2 * 2,)
for info in archive.infolist():
    assert info.date_time == stamp, f"{info.filename} dated {info.date_time}"
    program = "/data/bin/" in info.filename or "/data/libexec/" in info.filename or "/scripts/" in info.filename
    assert info.external_attr >> 16 == (0o100755 if program else 0o100644), f"mode of {info.filename}"
for name in ["pixfold/__init__.py", "pixfold/__main__.py",
             f"pixfold-{version}.data/data/lib/cmake/pixfold/pixfoldConfig.cmake"]:
    assert name in names, f"no {name}"
tags = [l.split(": ", 1)[1] for l in archive.read(dist + "WHEEL").decode().splitlines() if l.startswith("Tag: ")]
assert tags == ["py3-none-" + t for t in plat.split(".")], f"tags {tags}"
meta = archive.read(dist + "METADATA").decode()
for line in ["Name: pixfold", f"Version: {version}"]:
    assert line in meta.splitlines(), f"METADATA has no line {line}"
EOF
}

# The metadata of the wheels, sdists and installed .dist-info folders named,
# as PyPI reads it and as pixfold's must be (see the top). A first argument
# URL=... is the repository URL the packages were made with: then every link
# of the description and every project URL lies under it.
check_metadata() {
    local tools=$build/tests/pypi-packaging-check url="" path archives=()
    if [[ $1 == URL=* ]]; then
        url=${1#URL=}
        shift
    fi
    [ "$#" -gt 0 ] || fail "no packages named"
    if ! pypi_venv "$tools" "$src/tests/requirements/packaging-check.txt"; then
        [ -z "${CI:-}" ] || fail "twine and packaging could not be installed from PyPI"
        echo "NOTE: metadata not checked: twine and packaging could not be installed from PyPI"
        return 0
    fi
    for path in "$@"; do
        [ -d "$path" ] || archives+=("$path")
    done
    if [ "${#archives[@]}" -gt 0 ]; then
        "$tools/bin/python" -m twine check --strict "${archives[@]}" >"$tmp/twine.log" 2>&1 ||
            fail "twine check --strict: $(cat "$tmp/twine.log")"
    fi
    "$tools/bin/python" - "$src" "$url" "$@" <<'EOF' || fail "the metadata of $* is not as it should be"
import re, sys, tarfile, urllib.parse, zipfile
from pathlib import Path
from packaging.metadata import Metadata
src, url = Path(sys.argv[1]), sys.argv[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(src / "python"))
import make_wheel
licences = make_wheel.license_files(src)
assert licences[0] == "LICENSE", "pixfold's licence is not first"

def http(address):
    parts = urllib.parse.urlsplit(address)
    return parts.scheme in ("http", "https") and bool(parts.netloc) and address.startswith(url)

for path in sys.argv[3:]:
    if path.endswith(".whl"):
        archive = zipfile.ZipFile(path)
        names = set(archive.namelist())
        dist = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        text = archive.read(f"{dist}/METADATA").decode()
        read = lambda name: archive.read(f"{dist}/licenses/{name}")
        shipped = {n.split("/licenses/", 1)[1] for n in names if n.startswith(f"{dist}/licenses/")}
        data = dist.replace(".dist-info", ".data") + "/data/"
        installed = lambda name: data + name in names
    elif path.endswith(".dist-info"):
        folder = Path(path)
        text = (folder / "METADATA").read_text()
        read = lambda name: (folder / "licenses" / name).read_bytes()
        shipped = {p.relative_to(folder / "licenses").as_posix() for p in (folder / "licenses").rglob("*") if p.is_file()}
        installed = None
    else:
        archive = tarfile.open(path)
        top = archive.getnames()[0].split("/")[0]
        text = archive.extractfile(f"{top}/PKG-INFO").read().decode()
        read = lambda name: archive.extractfile(f"{top}/{name}").read()
        shipped, installed = set(licences), None
    meta = Metadata.from_email(text, validate=True)
    assert meta.metadata_version == "2.4", f"{path}: Metadata-Version {meta.metadata_version}"
    assert str(meta.license_expression) == "MIT", f"{path}: License-Expression {meta.license_expression}"
    assert meta.license is None, f"{path}: a License field"
    assert not [c for c in meta.classifiers or [] if c.startswith("License ::")], f"{path}: a licence classifier"
    assert meta.license_files == licences, f"{path}: License-File {meta.license_files}, not {licences}"
    assert shipped == set(licences), f"{path}: licences {sorted(shipped)}"
    for name in licences:
        assert read(name) == (src / name).read_bytes(), f"{path}: {name} differs from the source's"
    urls = list((meta.project_urls or {}).values())
    assert urls if url else not urls, f"{path}: project URLs {urls}"
    for address in urls + re.findall(r"\]\(([^)]*)\)", meta.description or ""):
        assert http(address), f"{path}: {address} is not an http(s) URL under {url!r}"
    # Without a URL the description names installed copies, which must be there.
    for name in re.findall(r"`(share/doc/pixfold/[^`]+)`", meta.description or ""):
        assert installed is None or installed(name), f"{path}: the description names {name}, not in the wheel"
EOF
}

# A release's repository URL reaches the metadata; anything but an http(s)
# address is refused, since PyPI refuses the package for it.
check_urls() {
    local url=https://example.org/pixfold/blob/v$version/ bad
    "$python" "$src/python/make_wheel.py" --tree "$tree" --plat "$plat" --out "$tmp/dist-url" \
        --repository-url "$url" >"$tmp/url.log" 2>&1 || fail "make_wheel with a repository URL failed: $(cat "$tmp/url.log")"
    check_metadata "URL=$url" "$tmp/dist-url/$(basename "$wheel")"
    for bad in README.md docs/ file:///srv/pixfold ftp://example.org/pixfold "https://" "javascript:alert(1)" \
        "https://example.org/a b" "https://example.org/a,b"; do
        ! "$python" "$src/python/make_wheel.py" --tree "$tree" --plat "$plat" --out "$tmp/dist-bad" \
            --repository-url "$bad" >"$tmp/url.log" 2>&1 || fail "make_wheel took the repository URL '$bad'"
        grep -q "must be an http(s) address" "$tmp/url.log" || fail "make_wheel's refusal of '$bad': $(cat "$tmp/url.log")"
    done
    [ ! -e "$tmp/dist-bad" ] || fail "a refused URL left a wheel: $(ls "$tmp/dist-bad")"
}

# A folder of links to every program on PATH but the ones named: a PATH
# without them.
path_without() {
    local dir=$tmp/path-without entry file name
    mkdir -p "$dir"
    IFS=: read -ra entries <<<"$PATH"
    for entry in "${entries[@]}"; do
        for file in "$entry"/*; do
            name=${file##*/}
            [[ " $* " != *" $name "* ]] || continue
            [ -e "$dir/$name" ] || [ ! -x "$file" ] || [ -d "$file" ] || ln -s "$file" "$dir/$name"
        done
    done
    echo "$dir"
}

# --- wheel ---------------------------------------------------------------------

test_wheel() {
    local machine arch wheel venv
    machine=$(uname -m)
    if [ -z "$tree" ]; then
        tree=$tmp/tree
        cmake --install "$build" --prefix "$tree" >"$tmp/install.log" 2>&1 ||
            fail "cmake --install failed: $(cat "$tmp/install.log")"
        plat=linux_$machine
        # A manylinux tag is claimed only for static programs.
        if readelf -d "$tree/bin/pixfold" | grep -q NEEDED; then
            ! "$python" "$src/python/make_wheel.py" --tree "$tree" --plat "manylinux_2_17_$machine" \
                --out "$tmp/refused" >"$tmp/refused.log" 2>&1 || fail "make_wheel claims manylinux for a dynamic pixfold"
            grep -q "is not static (NEEDED " "$tmp/refused.log" || fail "make_wheel's refusal: $(cat "$tmp/refused.log")"
        fi
    fi
    arch=$(echo "${plat%%.*}" | sed -E 's/^(manylinux_[0-9]+_[0-9]+|manylinux[0-9]+|musllinux_[0-9]+_[0-9]+|linux)_//')
    [ "$arch" = "$machine" ] || [ "${#emulator[@]}" -gt 0 ] || skip "a wheel for $arch needs an emulator here"
    if [[ $plat == *manylinux* ]]; then
        # Read independently of make_wheel's own parser.
        for path in bin/pixfold libexec/pixfold/pixfold-embed-image; do
            ! readelf -d "$tree/$path" | grep -q NEEDED || fail "$path of a manylinux wheel has NEEDED entries"
        done
    fi

    export SOURCE_DATE_EPOCH=1700000000
    wheel=$("$python" "$src/python/make_wheel.py" --tree "$tree" --plat "$plat" --out "$tmp/dist" 2>"$tmp/wheel.log") ||
        fail "make_wheel failed: $(cat "$tmp/wheel.log")"
    [ "$wheel" = "$tmp/dist/pixfold-$version-py3-none-$plat.whl" ] || fail "make_wheel wrote $wheel"
    check_wheel_file "$wheel" "$plat"
    # The same bytes from a copy elsewhere, with other times and modes.
    cp -R "$tree" "$tmp/tree-copy"
    find "$tmp/tree-copy" -exec touch -d '2001-02-03 04:05:06' {} +
    find "$tmp/tree-copy" -type f -exec chmod go-rwx {} +
    (cd "$tmp" && "$python" "$src/python/make_wheel.py" --tree tree-copy --plat "$plat" --out dist2) >/dev/null 2>&1 ||
        fail "make_wheel failed on the copy"
    cmp -s "$wheel" "$tmp/dist2/$(basename "$wheel")" || fail "the wheel of a copy of the tree differs"
    check_metadata "$wheel"
    check_urls

    if [ "${#emulator[@]}" -gt 0 ]; then
        # pip installs for another platform only into a folder of its own.
        "$python" -m pip install --no-index --target "$tmp/target" --platform "${plat%%.*}" --only-binary=:all: \
            "$wheel" >"$tmp/pip.log" 2>&1 || fail "pip install --target failed: $(cat "$tmp/pip.log")"
        check_samples "$tmp/target/libexec/pixfold/pixfold-embed-image" "${emulator[@]}" "$tmp/target/bin/pixfold"
        return
    fi
    venv=$tmp/venv
    new_venv "$venv"
    "$venv/bin/python" -m pip install --no-index "$wheel" >"$tmp/pip.log" 2>&1 ||
        fail "pip install failed: $(cat "$tmp/pip.log")"
    check_installed "$venv"
}

# --- sdist ---------------------------------------------------------------------

test_sdist() {
    local sdist venv pip_args=()
    git -C "$src" rev-parse --verify -q HEAD >/dev/null 2>&1 || skip "$src is not a git checkout: the sdist is made from its HEAD"
    export SOURCE_DATE_EPOCH=1700000000
    sdist=$("$python" "$src/python/make_sdist.py" --out "$tmp/dist" 2>"$tmp/sdist.log") ||
        fail "make_sdist failed: $(cat "$tmp/sdist.log")"
    [ "$sdist" = "$tmp/dist/pixfold-$version.tar.gz" ] || fail "make_sdist wrote $sdist"
    (cd "$tmp" && "$python" "$src/python/make_sdist.py" --out dist2) >/dev/null 2>&1 || fail "make_sdist failed again"
    cmp -s "$sdist" "$tmp/dist2/pixfold-$version.tar.gz" || fail "two sdists of one commit differ"
    git -C "$src" ls-tree -r --name-only HEAD >"$tmp/git-files"
    "$python" - "$sdist" "$version" "$SOURCE_DATE_EPOCH" "$tmp/git-files" <<'EOF' || fail "$sdist is not as it should be"
import gzip, sys, tarfile
path, version, epoch, listing = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
top = f"pixfold-{version}"
with open(path, "rb") as raw:
    header = raw.read(10)
assert header[4:8] == epoch.to_bytes(4, "little"), "gzip time"
with tarfile.open(path) as archive:
    members = archive.getmembers()
    names = [m.name for m in members]
    assert names == sorted(names), "entries not sorted"
    for m in members:
        assert (m.mtime, m.uid, m.gid, m.uname, m.gname) == (epoch, 0, 0, "", ""), f"{m.name}: time or owner"
        assert m.name == top or m.name.startswith(top + "/"), f"{m.name} outside {top}/"
    files = sorted(m.name[len(top) + 1:] for m in members if not m.isdir())
    wanted = sorted(open(listing).read().splitlines() + ["PKG-INFO"])
    assert files == wanted, f"files differ from git's: {sorted(set(files) ^ set(wanted))}"
    info = archive.extractfile(f"{top}/PKG-INFO").read().decode()
    assert f"Version: {version}" in info.splitlines(), "PKG-INFO version"
EOF

    check_metadata "$sdist"

    venv=$tmp/venv
    new_venv "$venv"
    # As pip installs it for a user: build isolation, PyPI reachable, and no
    # cmake on PATH, so that the backend must ask for the CMake it pins,
    # which pip fetches into the build environment.
    local pinned path=$PATH
    pinned=$(cd "$src/python" && "$python" -B -c 'import pixfold_backend; print(pixfold_backend.CMAKE_REQUIREMENT)')
    if [ -e "$build/tests/pypi-packaging-check/requirements.txt" ]; then
        path=$(path_without cmake ctest cpack)
    else
        # PyPI out of reach (said above): the offline route, with the machine's CMake.
        pinned="" pip_args+=(--no-index)
    fi
    PATH=$path CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
        "$venv/bin/python" -m pip install -v "${pip_args[@]}" "$sdist" >"$tmp/pip.log" 2>&1 ||
        fail "pip install of the sdist failed: $(tail -n 60 "$tmp/pip.log")"
    [ -z "$pinned" ] || grep -q "Successfully installed ${pinned/==/-}\$" "$tmp/pip.log" ||
        fail "pip did not build with $pinned: $(grep -i cmake "$tmp/pip.log" | head -n 20)"
    # The wheel pip built from the sdist: its metadata and licences.
    check_metadata "$(echo "$venv"/lib/python*/site-packages/pixfold-"$version".dist-info)"
    # Built against the vendored libpng, linked in: no shared libpng.
    ! readelf -d "$venv/bin/pixfold" | grep -q 'NEEDED.*libpng' || fail "the sdist's pixfold links a shared libpng"
    grep -a -q "libpng version $(sed -n 's/^set(PIXFOLD_LIBPNG_VERSION \(.*\))$/\1/p' "$src/cmake/vendored-source.cmake")" \
        "$venv/bin/pixfold" || fail "the sdist's pixfold does not hold the vendored libpng"
    check_installed "$venv"
}

case $mode in
    wheel) test_wheel ;;
    sdist) test_sdist ;;
    metadata) check_metadata "${files[@]}" ;;
    *) fail "unknown mode $mode (wheel, sdist or metadata)" ;;
esac
echo "python $mode: OK"
