#!/usr/bin/env bash
# Builds the web page, pixfold compiled to WebAssembly in one offline file:
#
#   bash scripts/build-web.sh [BUILD_DIR] [CMAKE_ARGS...]
#
# Installs Debian's emscripten, CMake and Node.js (with npm) when missing,
# configures this project with emcmake (libpng and zlib from third_party/),
# builds, and prints the path of pixfold.html last. BUILD_DIR defaults to
# build-web. Its tests, run in headless Chromium, need the native pixfold to
# compare with: pass -DPIXFOLD_WEB_NATIVE=/path/to/pixfold, then run
#   bash scripts/test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-web}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

log() { printf 'build-web: %s\n' "$*" >&2; }

# Runs a command with its output in a log file, shown only if it fails.
quiet() {
  local logfile=$1
  shift
  if ! "$@" >"$logfile" 2>&1; then
    tail -n 60 "$logfile" >&2
    log "failed: $* (full log: $logfile)"
    exit 1
  fi
}

# Node.js may come from elsewhere (NodeSource, nvm) with its own npm; only
# when there is none are Debian's packages installed.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
bash scripts/deps.sh --only cmake make emscripten "${node_packages[@]}" >&2

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

log "configuring and building the page in $build"
quiet "$build/configure.log" emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"
echo "$build/pixfold.html"
