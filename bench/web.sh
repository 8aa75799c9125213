#!/usr/bin/env bash
# The web page against the native command line on the same machine: the
# 16 MP PNG and BMP and a noisy 12 MP PNG converted in the page (headless
# Chromium, timed inside the page around window.pixfold.convert), a whole
# card for the noisy PNG through the page's file input and the memory held
# after three such cards, the longest task on the page's thread while
# choosing, converting, downloading, copying and zooming, page load to
# ready, the runs a batch of 20 small files takes, the page's size, each
# figure beside its target; and, with BENCH_WEB_LARGEST=1, the largest
# picture it converts (a few minutes and several GiB of memory). Called by bench/run.sh after its other
# tables; runs alone too:
#
#   bash bench/web.sh [BUILD_DIR]     # default build-bench
#
# ROUNDS (default 5) interleaved rounds; BENCH_WIDTH / BENCH_HEIGHT as in
# bench/run.sh. The report, a Markdown table, goes to stdout; progress to stderr.
set -euo pipefail
# shellcheck source=bench/prelude.sh
. "$(dirname "$0")/prelude.sh"
width=${BENCH_WIDTH:-4928}
height=${BENCH_HEIGHT:-3264}

# --- Builds -------------------------------------------------------------------
bench_build pixfold
log "Building the page in $build/web"
page=$(bash "$root/scripts/build-web.sh" "$build/web" -DPIXFOLD_TESTS=OFF | tail -n 1)
# puppeteer-core and Chromium, as for the page's tests.
bash "$root/scripts/deps.sh" test >&2
bash "$root/web/test/setup.sh" "$build/web"

bench_picture "$build/bench-tools/make_image" "$width" "$height" "$images"

log "Timing the page against the native command line ($rounds rounds)"
node "$root/bench/web.mjs" "--page=$page" "--native=$build/pixfold" "--modules=$build/web/web-test" \
  "--rounds=$rounds" "--png=$png" "--bmp=$bmp" "--largest=${BENCH_WEB_LARGEST:-0}" "--work=${TMPDIR:-/tmp}"
