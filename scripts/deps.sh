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
set -euo pipefail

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
# count check (label perf) runs valgrind.
test+=(python3 python3-venv git scons unzip valgrind)
# emscripten compiles, and Node.js runs emcc's tools and assembles the page.
web=(cmake make emscripten "${node[@]}")
# The "-posix" MinGW compilers (the default "win32" ones cannot build
# GoogleTest), zlib for MinGW, Wine to run the tests, GoogleTest's source,
# groff for the text manual in the ZIP.
windows=(cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine64 googletest groff-base)
# Debian's cross compilers for arm64 and armhf (with the target's static C
# and C++ libraries), qemu-user to run the tests, GoogleTest's source.
arm=(cmake make g++-aarch64-linux-gnu gcc-aarch64-linux-gnu g++-arm-linux-gnueabihf
  gcc-arm-linux-gnueabihf qemu-user googletest)
# git archive gives the clean tree, zip packs the Windows ZIP with sorted
# entries, Python runs the wheel and sdist scripts, dpkg-deb checks the
# packages.
release=(git zip python3 dpkg-dev)
# GNU time gives the peak memory of each run.
bench=(time)
# mmdebstrap makes the minimal Debian 12 that scripts/check-pristine.sh
# tries the README's commands in.
pristine=(mmdebstrap)

[ "$#" -gt 0 ] || { echo "usage: bash scripts/deps.sh build|test|windows|web|arm|release|bench|pristine..." >&2; exit 2; }
packages=()
for group in "$@"; do
  case $group in
    build | test | windows | web | arm | release | bench | pristine) ;;
    *) echo "deps.sh: no group '$group' (build, test, windows, web, arm, release, bench, pristine)" >&2; exit 2 ;;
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
