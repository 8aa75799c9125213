#!/usr/bin/env bash
# Small images, where starting the process is most of the cost: a 64 x 64 PNG
# icon and a 240 x 320 PNG (a small LCD's screen), each converted many times
# back to back by the default (dynamically linked) build and by the static
# build (-DPIXFOLD_STATIC=ON), against /bin/true in the same loop; then a batch
# of 1,000 icons through `xargs -P2`, as a build step converting assets would
# run it. Called by bench/run.sh after its main table; runs alone too:
#
#   bash bench/small_images.sh [BUILD_DIR]     # default build-bench
#
# ROUNDS (default 5) interleaved rounds; SMALL_RUNS (default 200) runs per
# command per round; BATCH (default 1000) files in the batch. The report, a
# Markdown table, goes to stdout; progress to stderr.
set -euo pipefail
# shellcheck source=bench/prelude.sh
. "$(dirname "$0")/prelude.sh"
runs=${SMALL_RUNS:-200}
batch=${BATCH:-1000}
[[ $runs =~ ^[1-9][0-9]*$ && $batch =~ ^[1-9][0-9]*$ ]] ||
  die "SMALL_RUNS and BATCH must be positive whole numbers"
command -v xargs >/dev/null || die "xargs is missing"

# --- Builds ---------------------------------------------------------------------
bench_build pixfold
log "Building the static pixfold (Release) in $build/static"
quiet "$build/static-configure.log" cmake -S "$root" -B "$build/static" -DCMAKE_BUILD_TYPE=Release \
  -DPIXFOLD_TESTS=OFF -DPIXFOLD_STATIC=ON
quiet "$build/static-build.log" cmake --build "$build/static" --target pixfold -j"$jobs"
dynamic=$build/pixfold
static=$build/static/pixfold

mkdir -p "$images"
icon=$images/icon-64x64.png
screen=$images/screen-240x320.png
[ -s "$icon" ] || "$build/bench-tools/make_image" 64 64 "$icon" "$images/icon-64x64.bmp"
[ -s "$screen" ] || "$build/bench-tools/make_image" 240 320 "$screen" "$images/screen-240x320.bmp"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-small.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Both builds must give the same bytes.
"$dynamic" "$icon" "$tmp/a" >/dev/null && "$static" "$icon" "$tmp/b" >/dev/null
cmp -s "$tmp/a" "$tmp/b" || die "the static and the default build disagree on the icon"

# --- Back-to-back runs --------------------------------------------------------------
ids=(true dynamic_icon static_icon dynamic_screen static_screen)
declare -A label
label[true]="/bin/true"
label[dynamic_icon]="pixfold, default build, 64 × 64 PNG"
label[static_icon]="pixfold, static build, 64 × 64 PNG"
label[dynamic_screen]="pixfold, default build, 240 × 320 PNG"
label[static_screen]="pixfold, static build, 240 × 320 PNG"

run_cmd() {
  case $1 in
    true) /bin/true ;;
    dynamic_icon) "$dynamic" "$icon" "$tmp/out" ;;
    static_icon) "$static" "$icon" "$tmp/out" ;;
    dynamic_screen) "$dynamic" "$screen" "$tmp/out" ;;
    static_screen) "$static" "$screen" "$tmp/out" ;;
  esac
}

# Prints the mean wall time of one run, in microseconds, over $runs runs.
loop_us() {
  local t0=$EPOCHREALTIME i
  for ((i = 0; i < runs; i++)); do
    run_cmd "$1" >/dev/null || die "${label[$1]} failed"
  done
  local t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) / runs))
}

results=$tmp/results.tsv
: >"$results"
count=${#ids[@]}
for ((r = 1; r <= rounds; r++)); do
  log "Small images: round $r of $rounds ($runs runs per command)"
  for ((k = 0; k < count; k++)); do
    id=${ids[$(((k + r - 1) % count))]}
    printf '%s\t%s\n' "$id" "$(loop_us "$id")" >>"$results"
  done
done

# The median of the times in microseconds for <id> in the results file <file>.
median_us() {
  awk -F'\t' -v id="$1" '$1 == id { print $2 }' "$2" | median
}

# --- A batch through xargs -P2 ---------------------------------------------------------
mkdir "$tmp/batch"
for ((i = 0; i < batch; i++)); do
  cp "$icon" "$tmp/batch/icon-$i.png"
done
# Prints the wall time per file, in microseconds, of converting the whole
# batch with the program $1 (or /bin/true) two at a time.
batch_us() {
  local t0=$EPOCHREALTIME
  for ((i = 0; i < batch; i++)); do
    printf '%s\n%s\n' "$tmp/batch/icon-$i.png" "$tmp/batch/icon-$i.bin"
  done | xargs -P2 -n2 "$1" >/dev/null || die "batch with $1 failed"
  local t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) / batch))
}
batch_ids=(true dynamic static)
declare -A batch_bin=([true]=/bin/true [dynamic]=$dynamic [static]=$static)
batch_results=$tmp/batch.tsv
: >"$batch_results"
for ((r = 1; r <= rounds; r++)); do
  log "Batch of $batch icons: round $r of $rounds"
  for ((k = 0; k < 3; k++)); do
    id=${batch_ids[$(((k + r - 1) % 3))]}
    printf '%s\t%s\n' "$id" "$(batch_us "${batch_bin[$id]}")" >>"$batch_results"
  done
done

# --- Report -------------------------------------------------------------------------------
base=$(median_us true "$results")
echo "Small images: $runs runs back to back per command and round, $rounds interleaved rounds;"
echo "median over the rounds of the mean time per run. Static build: -DPIXFOLD_STATIC=ON."
echo
echo "| Command | Median per run (ms) | × /bin/true |"
echo "|---|--:|--:|"
for id in "${ids[@]}"; do
  m=$(median_us "$id" "$results")
  awk -v label="${label[$id]}" -v m="$m" -v b="$base" \
    'BEGIN { printf "| %s | %.3f | %.2f |\n", label, m / 1000, m / b }'
done
echo
echo "A batch of $batch copies of the icon, \`xargs -P2 -n2\`, wall time per file (median of $rounds rounds):"
echo
echo "| Program | Per file (ms) | × /bin/true |"
echo "|---|--:|--:|"
batch_base=$(median_us true "$batch_results")
for id in "${batch_ids[@]}"; do
  m=$(median_us "$id" "$batch_results")
  case $id in
    true) name="/bin/true" ;;
    dynamic) name="pixfold, default build" ;;
    static) name="pixfold, static build" ;;
  esac
  awk -v name="$name" -v m="$m" -v b="$batch_base" \
    'BEGIN { printf "| %s | %.3f | %.2f |\n", name, m / 1000, m / b }'
done
