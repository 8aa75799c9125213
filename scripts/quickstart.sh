#!/usr/bin/env bash
# Fresh machine to first conversion: install what is missing, build, convert the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"
./build/pixfold samples/gradient.png build/gradient.bin
echo "Wrote build/gradient.bin ($(wc -c <build/gradient.bin | tr -d " ") bytes of RGB565, 64 x 48)."
