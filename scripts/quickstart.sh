#!/usr/bin/env bash
# Fresh machine to first conversion: install what building needs (CMake, make,
# g++, libpng) if missing, build pixfold, convert the sample. The tests come
# with `bash scripts/deps.sh build test && bash scripts/test.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
bash scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXFOLD_TESTS=OFF
cmake --build build -j"$(cpu_count)"
./build/pixfold samples/gradient.png build/gradient.bin
echo "Wrote build/gradient.bin ($(wc -c <build/gradient.bin | tr -d " ") bytes of RGB565, 64 x 48)."
