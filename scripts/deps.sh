#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages of the named groups that are
# missing:
#
#   bash scripts/deps.sh GROUP...
#
# Every package the project's scripts install is listed here, by group:
#   build    building pixfold and converting (scripts/quickstart.sh)
#   test     the test suite on top of that (before scripts/test.sh, which
#            installs nothing)
#   windows  the cross build for Windows, run under Wine (scripts/build-windows.sh)
#   web      building the web page (scripts/build-web.sh)
#   arm      the cross builds for 64- and 32-bit ARM Linux, run under qemu-user
#            (scripts/build-linux.sh)
#   release  making every artifact at once, on top of windows, web and arm
#            (scripts/release.sh)
#   bench    the benchmark on top of build (bench/run.sh)
#   pristine the README's commands tried in a fresh Debian 12
#            (scripts/check-pristine.sh)
#   macos    the cross builds for macOS (scripts/build-macos.sh): Debian's
#            packages, then Zig's compiler from PyPI and rcodesign from
#            crates.io, pinned below, into the tools folder (scripts/lib.sh)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
log_tag=deps

build=(cmake make g++ libpng-dev)
# Node.js and npm from Debian only where none is installed already (a
# NodeSource nodejs brings its own npm, which Debian's npm would conflict with).
node=()
command -v node >/dev/null || node+=(nodejs)
command -v npm >/dev/null || node+=(npm)
# GoogleTest; groff-base checks the manual page; clang and its runtime build
# the fuzz target; ninja-build and the Cortex-M0+ toolchain build the
# embedding example, and clang-22, the newest clang Debian 12 offers, checks
# the generated sources with -Wunterminated-string-initialization; gcc-avr
# and avr-libc build them for an ATmega328P and link the display guide's AVR
# line; Chromium, emscripten and Node.js build and run the web page, whose
# 8-bit RGB copies are compared with ImageMagick's; Firefox ESR runs the
# page's tests a second time.
test=(libgtest-dev groff-base clang libclang-rt-dev ninja-build gcc-arm-none-eabi
  libnewlib-arm-none-eabi clang-22 gcc-avr avr-libc chromium firefox-esr emscripten "${node[@]}" imagemagick)
# Debian's python3 makes virtual environments with pip only with
# python3-venv: the Python packages' tests install them into fresh ones, and
# make the sdist from git's HEAD. SCons stands in for PlatformIO (built on
# it), whose platforms come from a registry of its own, in the PlatformIO
# recipe's test. The page's test opens its ZIP with unzip; the instruction
# count check (label perf) runs valgrind. lintian checks the .deb as Debian's
# archive would.
test+=(python3 python3-venv git scons unzip valgrind lintian)
# emscripten compiles, and Node.js runs emcc's tools and assembles the page.
web=(cmake make emscripten "${node[@]}")
# The "-posix" MinGW compilers (the default "win32" ones cannot build
# GoogleTest), zlib for MinGW, Wine to run the tests, GoogleTest's source,
# groff for the text manual in the ZIP.
windows=(cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine64 googletest groff-base)
# Debian's cross compilers of the Linux targets in scripts/targets.tsv (with
# the target's static C and C++ libraries), qemu-user to run the tests,
# GoogleTest's source.
arm=(cmake make qemu-user googletest)
while read -r triple; do
  arm+=("g++-$triple" "gcc-$triple")
done < <(awk -F'\t' '!/^#/ && $2 == "linux" && $3 != "-" { print $3 }' "$(dirname "$0")/targets.tsv")
# git archive gives the clean tree, zip packs the Windows ZIP with sorted
# entries, Python runs the wheel and sdist scripts, dpkg-deb checks the
# packages.
release=(git zip python3 dpkg-dev)
# GNU time gives the peak memory of each run.
bench=(time)
# mmdebstrap makes the minimal Debian 12 that scripts/check-pristine.sh
# tries the README's commands in.
pristine=(mmdebstrap)

# Zig's compiler, which carries macOS's C library headers and libc++, comes
# from PyPI's ziglang into a virtual environment of its own (python3-venv);
# rcodesign (crates.io's apple-codesign, built by cargo) verifies the arm64
# programs' ad-hoc signatures, which arm64 macOS needs to run them at all.
macos=(cmake make python3-venv)
ziglang_version=0.14.1
apple_codesign_version=0.29.0

[ "$#" -gt 0 ] || { echo "usage: bash scripts/deps.sh build|test|windows|web|arm|release|bench|macos|pristine..." >&2; exit 2; }
packages=()
for group in "$@"; do
  case $group in
    build | test | windows | web | arm | release | bench | macos | pristine) ;;
    *) echo "deps.sh: no group '$group' (build, test, windows, web, arm, release, bench, macos, pristine)" >&2; exit 2 ;;
  esac
  declare -n list=$group
  packages+=("${list[@]}")
  unset -n list
done
missing=()
declare -A seen
for p in "${packages[@]}"; do
  [ -z "${seen[$p]:-}" ] || continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The macOS group's tools from PyPI and crates.io, each once per version, as
# tools_dir/bin/zig and tools_dir/bin/rcodesign.
if [[ " $* " == *" macos "* ]]; then
  tools=$(tools_dir)
  mkdir -p "$tools/bin"
  venv=$tools/ziglang-$ziglang_version
  if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -m ziglang version 2>/dev/null | grep -qx "$ziglang_version"; then
    log "installing ziglang $ziglang_version from PyPI"
    rm -rf "$venv"
    python3 -m venv "$venv"
    "$venv/bin/pip" install -q "ziglang==$ziglang_version"
  fi
  ln -sfn "$("$venv/bin/python" -c 'import ziglang, os; print(os.path.dirname(ziglang.__file__))')/zig" "$tools/bin/zig"
  # One already on PATH at the pinned version will do: building it takes a
  # quarter of an hour on two cores.
  rcodesign=$(command -v rcodesign || command -v "${CARGO_HOME:-$HOME/.cargo}/bin/rcodesign" || true)
  if [ -z "$rcodesign" ] || [ "$("$rcodesign" --version 2>/dev/null)" != "apple-codesign $apple_codesign_version" ]; then
    rcodesign=$tools/apple-codesign-$apple_codesign_version/bin/rcodesign
    if [ ! -x "$rcodesign" ]; then
      command -v cargo >/dev/null || die "rcodesign is built with cargo (Rust 1.81 or later), which is not installed"
      log "building rcodesign $apple_codesign_version from crates.io (apple-codesign, without notarisation)"
      cargo install -q --locked --no-default-features --version "$apple_codesign_version" \
        --root "$tools/apple-codesign-$apple_codesign_version" apple-codesign
    fi
  fi
  ln -sfn "$rcodesign" "$tools/bin/rcodesign"
fi
