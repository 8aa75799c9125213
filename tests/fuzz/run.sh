#!/usr/bin/env bash
# Fuzzes the load path for a bounded time: bash tests/fuzz/run.sh BUILD_DIR SECONDS
# BUILD_DIR must be configured with clang and -DPIXFOLD_FUZZ=ON. Exits non-zero on
# any finding; the crashing input is left in BUILD_DIR/fuzz-artifacts/ and belongs
# in tests/fuzz/regressions/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build folder}
seconds=${2:-120}
seeds="$build/fuzz-seeds"
work="$build/fuzz-corpus"
rm -rf "$seeds" && mkdir -p "$seeds" "$work" "$build/fuzz-artifacts"
"$build/tests/fuzz/make_seeds" "$seeds"
dirs=("$work" "$seeds" tests/fuzz/regressions)
if [ -d ../shared/corpus ]; then
  dirs+=(../shared/corpus)
else
  echo "fuzz: ../shared/corpus absent, seeding from the fixtures only"
fi
# The largest buffer a header can ask for is 2^31 - 1 pixels * 3 bytes (6 GiB of
# address space, never touched by a short file), so the malloc limit sits above it.
"$build/tests/fuzz/fuzz_load" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -malloc_limit_mb=8192 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "${dirs[@]}"
