#!/usr/bin/env bash
# Builds the web page, pixfold compiled to WebAssembly in one offline file:
#
#   bash scripts/build-web.sh [BUILD_DIR] [CMAKE_ARGS...]
#
# Installs Debian's emscripten, CMake and Node.js (with npm) when missing
# (scripts/deps.sh web),
# configures this project with emcmake (PIXFOLD_VENDORED_PNG: libpng and zlib
# from third_party/),
# builds, and prints the path of pixfold.html last. BUILD_DIR defaults to
# build-web. Its tests, run in headless Chromium, need the native pixfold to
# compare with: pass -DPIXFOLD_WEB_NATIVE=/path/to/pixfold, then run
#   bash scripts/test.sh BUILD_DIR
# A build with the tests (PIXFOLD_TESTS, on by default) also gets the node
# package they load, puppeteer-core (web/test/setup.sh); Chromium comes with
# `bash scripts/deps.sh test`.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=build-web
root=$(pwd)
build=${1:-build-web}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

bash scripts/deps.sh web >&2
jobs=$(cpu_count)

log "configuring and building the page in $build"
quiet "$build/configure.log" emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPIXFOLD_VENDORED_PNG=ON "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"
if grep -q '^PIXFOLD_TESTS:BOOL=ON$' "$build/CMakeCache.txt"; then
  bash web/test/setup.sh "$build"
fi
echo "$build/pixfold.html"
