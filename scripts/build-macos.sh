#!/usr/bin/env bash
# Cross-builds pixfold and its step program for macOS on Debian, with Zig's
# compiler (which carries macOS's C library headers and libc++), and checks
# what it made by reading it, since nothing here runs macOS:
#
#   bash scripts/build-macos.sh TARGET [BUILD_DIR] [CMAKE_ARGS...]
#
# TARGET is a macOS target of scripts/targets.tsv (macos-x86_64,
# macos-arm64), whose row gives Zig's target with the minimum macOS version.
# Installs what is missing (the macos group of scripts/deps.sh: zig from
# PyPI, rcodesign from crates.io); builds with the vendored libpng and zlib
# and without the tests; checks both programs with tests/check_macos.py;
# prints the path of pixfold last. BUILD_DIR defaults to build-TARGET.
# Further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=build-macos
root=$(pwd)
[ "$#" -ge 1 ] || die "usage: bash scripts/build-macos.sh $(targets_of macos | paste -sd'|') [BUILD_DIR] [CMAKE_ARGS...]"
target=$1
build=${2:-build-$target}
shift $(($# >= 2 ? 2 : 1))
read_target "$target"
[ "$target_system" = macos ] || die "$target is a $target_system target, not a macOS one"
mkdir -p "$build"
build=$(cd "$build" && pwd)

bash scripts/deps.sh macos >&2
tools=$(tools_dir)/bin
jobs=$(cpu_count)

log "configuring and building pixfold for $target in $build"
# No tests: they would have to run on macOS.
quiet "$build/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/cross.cmake" -DPIXFOLD_TARGET="$target" -DPIXFOLD_ZIG="$tools/zig" \
  -DPIXFOLD_VENDORED_PNG=ON -DPIXFOLD_TESTS=OFF "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"
python3 tests/check_macos.py --arch "$target_processor" --rcodesign "$tools/rcodesign" \
  "$build/pixfold" "$build/pixfold-embed-image" >&2
echo "$build/pixfold"
