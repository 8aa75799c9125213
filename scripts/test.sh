#!/usr/bin/env bash
# Builds (if needed) and runs the whole test suite in a build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j"$(nproc)"
# The "perf" label (instruction counts under callgrind) is run on its own.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -LE perf -j"$(nproc)"
