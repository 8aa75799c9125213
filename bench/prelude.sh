# shellcheck shell=bash
# The start every benchmark script shares; sourced, not run, by bench/run.sh,
# bench/small_images.sh and bench/web.sh, after `set -euo pipefail`:
#
#   . "$(dirname "$0")/prelude.sh"
#   bench_build pixfold [TARGET...]
#
# Sets root (the source tree), build (the script's first argument, else
# BENCH_BUILD, else build-bench), rounds (ROUNDS, default 5), jobs and
# images (where the test pictures are cached), and sources scripts/lib.sh.

# EPOCHREALTIME and printf must use '.' as the decimal point.
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

build=${1:-${BENCH_BUILD:-$root/build-bench}}
rounds=${ROUNDS:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive whole number, not '$rounds'"
jobs=$(cpu_count)
# shellcheck disable=SC2034  # for the scripts that source this file
images=$build/images

# Builds pixfold's TARGETs (Release, without the tests) in $build and the
# benchmark's helper programs (make_image, png_floor) in $build/bench-tools.
bench_build() {
  mkdir -p "$build"
  log "Building $* (Release) and the bench helpers in $build"
  quiet "$build/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIXFOLD_TESTS=OFF
  quiet "$build/build.log" cmake --build "$build" --target "$@" -j"$jobs"
  quiet "$build/bench-configure.log" cmake -S "$root/bench" -B "$build/bench-tools" -DCMAKE_BUILD_TYPE=Release
  quiet "$build/bench-build.log" cmake --build "$build/bench-tools" -j"$jobs"
}
