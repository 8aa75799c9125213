#!/usr/bin/env bash
# Cross-builds pixfold for 64-bit Windows on Debian, all in one go:
#
#   bash scripts/build-windows.sh [BUILD_DIR] [CMAKE_ARGS...]
#
# Installs the MinGW-w64 compilers, Wine, GoogleTest's source and groff when
# missing; builds GoogleTest for Windows into BUILD_DIR/deps, once; configures
# and builds pixfold (PIXFOLD_VENDORED_PNG: CMake builds libpng and zlib from
# third_party/) and its tests with Wine as the emulator (BUILD_DIR/wine is the
# Wine prefix); packs
# the ZIP; prints the path of pixfold.exe last. BUILD_DIR defaults to
# build-windows. Run the tests with:  bash scripts/test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=build-windows
root=$(pwd)
build=${1:-build-windows}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
wine=/usr/lib/wine/wine64

# --- Packages -------------------------------------------------------------
bash scripts/deps.sh windows >&2

jobs=$(cpu_count)

# --- GoogleTest, built once per build folder ------------------------------------
# A stamp names what it was built from; a changed toolchain file builds it again.
toolchain_sum=$(cksum <"$toolchain" | cut -d' ' -f1)
mkdir -p "$prefix"

# A build without tests (-DPIXFOLD_TESTS=OFF, as for a release) needs neither
# GoogleTest nor Wine.
tests=yes
[[ " $* " != *" -DPIXFOLD_TESTS=OFF "* ]] || tests=""
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_stamp="$prefix/.googletest-$gtest_version-$toolchain_sum"
if [ -n "$tests" ] && [ ! -f "$gtest_stamp" ]; then
  log "building GoogleTest $gtest_version for Windows"
  rm -rf "$deps/googletest-build"
  quiet "$deps/googletest.log" cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  quiet "$deps/googletest-build.log" cmake --build "$deps/googletest-build" -j"$jobs"
  quiet "$deps/googletest-install.log" cmake --install "$deps/googletest-build"
  touch "$gtest_stamp"
fi

# --- Wine --------------------------------------------------------------------
# A prefix of our own in the build folder. No Mono or Gecko: nothing here
# needs them, and Wine would offer to download them. No debug chatter: it
# would land in the captured standard error of every test run. UTF-8 for the
# conversion of Unix command lines and file names.
wine_env=("WINEPREFIX=$build/wine" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" "LANG=C.UTF-8")
if [ -n "$tests" ] && [ ! -f "$build/wine/system.reg" ]; then
  log "creating the Wine prefix $build/wine"
  quiet "$build/wineboot.log" env "${wine_env[@]}" "$wine" wineboot --init
  env "${wine_env[@]}" /usr/lib/wine/wineserver -w
fi
emulator="/usr/bin/env"
for v in "${wine_env[@]}"; do emulator+=";$v"; done
emulator+=";$wine"

# --- pixfold -------------------------------------------------------------------
log "configuring and building pixfold in $build"
quiet "$build/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPIXFOLD_WINDOWS_DEPS="$prefix" -DPIXFOLD_STATIC=ON -DPIXFOLD_VENDORED_PNG=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"

log "packing the ZIP"
(cd "$build" && quiet "$build/cpack.log" cpack -G ZIP)
zip=$(ls "$build"/pixfold-*-win64.zip)
log "package: $zip"
echo "$build/pixfold.exe"
