#!/usr/bin/env bash
# Benchmark, run by hand (never from CI or CTest):
#
#   bash bench/run.sh            # 5 rounds
#   ROUNDS=9 bash bench/run.sh   # more rounds on a noisy machine
#
# Builds pixfold (Release) and two helpers into build-bench/, and the
# release's static x86-64 binary (scripts/build-linux.sh, with the vendored
# libpng and zlib-ng) into build-bench/release; makes a 16 MP photo-like test
# picture as PNG and BMP, a 2400 x 1600 flat UI PNG and a noisy 12 MP PNG
# (cached there), then times both pixfolds on them against the least each
# input costs with Debian's libpng and zlib, and against general tools doing
# the same job, in interleaved rounds. It also times embedding images in a
# build with pixfold_add_images(), and small images, default build against
# static build (bench/small_images.sh). Progress goes to stderr; the report,
# Markdown tables ready for docs/performance.md, goes to stdout.
#
# Optional: BENCH_WIDTH / BENCH_HEIGHT (default 4928 x 3264), BENCH_BUILD
# (default build-bench), TMPDIR (where outputs are written).
set -euo pipefail
# shellcheck source=bench/prelude.sh
. "$(dirname "$0")/prelude.sh"
width=${BENCH_WIDTH:-4928}
height=${BENCH_HEIGHT:-3264}
[[ $width =~ ^[1-9][0-9]*$ && $height =~ ^[1-9][0-9]*$ ]] || die "BENCH_WIDTH and BENCH_HEIGHT must be positive whole numbers"

# --- Tools ------------------------------------------------------------------
# GNU time gives the peak RSS; the rest builds pixfold and the helpers.
bash "$root/scripts/deps.sh" build bench >&2
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (Debian package 'time')"

# --- Build ------------------------------------------------------------------
# The embedding rows install pixfold with its step program, run per image.
bench_build pixfold pixfold_embed_image
pixfold=$build/pixfold
png_floor=$build/bench-tools/png_floor
make_image=$build/bench-tools/make_image
# The release's x86-64 binary, built as scripts/release.sh builds it.
release=""
if [ "$(uname -m)" = x86_64 ]; then
  log "Building the release's static x86-64 pixfold in $build/release"
  release=$(bash "$root/scripts/build-linux.sh" x86_64 "$build/release" -DPIXFOLD_TESTS=OFF | tail -n 1)
fi

# --- Test picture -------------------------------------------------------------
# Cached: generating it takes several seconds. Delete build-bench/images to
# make it again.
bench_picture "$make_image" "$width" "$height" "$images"
pixel_count=$((width * height))
# The flat UI picture and the noisy one (the web page's, web/test/cases.mjs).
ui_png=$images/ui-2400x1600.png
noisy_png=$images/noisy-4000x3000.png
[ -s "$ui_png" ] || "$make_image" --ui 2400 1600 "$ui_png" "$images/ui-2400x1600.bmp"
[ -s "$noisy_png" ] || "$make_image" --noisy 4000 3000 "$noisy_png" "$images/noisy-4000x3000.bmp"

# --- Embedding projects -------------------------------------------------------
# pixfold_add_images() through the installed package: one 800 x 480 picture,
# and 100 different 64 x 64 icons, each set in an object library of its own.
log "Configuring the embedding projects"
quiet "$build/install.log" cmake --install "$build" --prefix "$build/prefix"
embed_generator="Unix Makefiles"
command -v ninja >/dev/null && embed_generator=Ninja
mkdir -p "$images/icons"
[ -s "$images/embed-800x480.png" ] || "$make_image" 800 480 "$images/embed-800x480.png" "$images/embed-800x480.bmp"
icons=()
for ((i = 1; i <= 100; i++)); do
  icon=$images/icons/icon-$i.png
  [ -s "$icon" ] || "$make_image" 64 64 "$icon" "$images/icons/icon-$i.bmp" "$i"
  icons+=("$icon")
done
embed_one=$build/embed-one
embed_icons=$build/embed-icons
quiet "$build/embed-one-configure.log" cmake -S "$root/bench/embed" -B "$embed_one" -G "$embed_generator" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$build/prefix" -DBENCH_IMAGES="$images/embed-800x480.png"
quiet "$build/embed-icons-configure.log" cmake -S "$root/bench/embed" -B "$embed_icons" -G "$embed_generator" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$build/prefix" -DBENCH_IMAGES="$(IFS=';'; echo "${icons[*]}")"
# The floor of the icon build: the same 100 arrays, already written as C
# sources by one build of it, compiled into the same kind of library by the
# same generator.
embed_floor=$build/embed-floor
quiet "$build/embed-icons-build.log" cmake --build "$embed_icons" -j"$jobs"
rm -rf "$images/floor-sources"
mkdir -p "$images/floor-sources"
# Each source includes its own header.
cp "$embed_icons"/pixfold/bench_images/*.[ch] "$images/floor-sources/"
floor_sources=("$images"/floor-sources/*.c)
[ "${#floor_sources[@]}" -eq 100 ] || die "the icon build wrote ${#floor_sources[@]} sources, not 100"
quiet "$build/embed-floor-configure.log" cmake -S "$root/bench/embed" -B "$embed_floor" -G "$embed_generator" \
  -DCMAKE_BUILD_TYPE=Release -DBENCH_SOURCES="$(IFS=';'; echo "${floor_sources[*]}")"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- Commands -----------------------------------------------------------------
# Each entry: an id, a label, the input it reads (PNG or BMP) and its argv in
# the array cmd_<id>. Every command writes to $tmp/<id>.out, if it writes.
ids=()
declare -A label input feed
add() {
  local id=$1
  label[$id]=$2
  input[$id]=$3
  shift 3
  declare -ga "cmd_$id"
  local -n new_argv="cmd_$id"
  # shellcheck disable=SC2034  # read through the nameref in run_one
  new_argv=("$@")
  ids+=("$id")
}
notes=()

add pixfold_png "pixfold" PNG "$pixfold" "$png" "$tmp/pixfold_png.out"
add pixfold_bmp "pixfold" BMP "$pixfold" "$bmp" "$tmp/pixfold_bmp.out"
# The same inputs through a pipe, as in `cat in | pixfold /dev/stdin out`:
# pixfold cannot seek a pipe, so it first spools the input to a temporary
# file. cat runs alongside and is timed with it.
add pixfold_png_pipe "pixfold, input through a pipe" PNG "$pixfold" /dev/stdin "$tmp/pixfold_png_pipe.out"
feed[pixfold_png_pipe]=$png
add pixfold_bmp_pipe "pixfold, input through a pipe" BMP "$pixfold" /dev/stdin "$tmp/pixfold_bmp_pipe.out"
feed[pixfold_bmp_pipe]=$bmp
add floor_png "floor: libpng decode only (png_floor)" PNG "$png_floor" "$png"
# The other PNGs, each with its floor: Debian's libpng and zlib, decode only.
add pixfold_ui "pixfold" "UI PNG" "$pixfold" "$ui_png" "$tmp/pixfold_ui.out"
add floor_ui "floor: libpng decode only (png_floor)" "UI PNG" "$png_floor" "$ui_png"
add pixfold_noisy "pixfold" "noisy PNG" "$pixfold" "$noisy_png" "$tmp/pixfold_noisy.out"
add floor_noisy "floor: libpng decode only (png_floor)" "noisy PNG" "$png_floor" "$noisy_png"
if [ -n "$release" ]; then
  add release_png "pixfold, release x86-64 binary" PNG "$release" "$png" "$tmp/release_png.out"
  add release_ui "pixfold, release x86-64 binary" "UI PNG" "$release" "$ui_png" "$tmp/release_ui.out"
  add release_noisy "pixfold, release x86-64 binary" "noisy PNG" "$release" "$noisy_png" "$tmp/release_noisy.out"
else
  notes+=("release x86-64 binary: skipped: this machine is not x86-64")
fi
# pixfold reads the BMP and writes a file, so the BMP floor copies the input
# to a file in the same folder rather than reading it into /dev/null. The
# copy writes 1.5 times the bytes pixfold writes, so this floor is, if
# anything, a little high.
add floor_bmp "floor: dd copy, bs=1M" BMP dd if="$bmp" of="$tmp/floor_bmp.out" bs=1M status=none
# Starting any process here, plus GNU time around it, costs a fixed amount
# that every row includes; this row shows how much.
add baseline "baseline: true (process start + timing)" "—" /bin/true

if command -v ffmpeg >/dev/null 2>&1; then
  add ffmpeg "ffmpeg → raw rgb565be" PNG "$(command -v ffmpeg)" -v error -y -i "$png" \
    -f rawvideo -pix_fmt rgb565be -sws_flags neighbor "$tmp/ffmpeg.out"
  notes+=("ffmpeg: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)")
else
  log "ffmpeg: skipped: not installed"
  notes+=("ffmpeg: skipped: not installed")
fi

# A 'convert' that is not ImageMagick (a stand-in earlier on PATH) is no
# peer; Debian's real one lives in /usr/bin, so look there first.
magick=""
for c in /usr/bin/convert $(type -ap convert); do
  if [ -x "$c" ] && "$c" -version 2>/dev/null | grep -q ImageMagick; then
    magick=$c
    break
  fi
done
if [ -n "$magick" ]; then
  # ImageMagick has no raw RGB565 writer; its 16-bit BMP (bitfields 5-6-5,
  # little-endian, with a header) is the same work in another container.
  add imagemagick "ImageMagick convert → RGB565 BMP" PNG "$magick" "$png" \
    -define bmp:subtype=RGB565 "BMP:$tmp/imagemagick.out"
  notes+=("ImageMagick: $("$magick" -version | head -n 1 | cut -d' ' -f2-4) ($magick)")
else
  log "ImageMagick: skipped: not installed"
  notes+=("ImageMagick: skipped: not installed")
fi

# The first Python that has both Pillow and NumPy, called directly rather
# than through a version-manager shim, whose start-up would be timed too.
py=""
for c in python3 /usr/bin/python3 python; do
  p=$(command -v "$c" 2>/dev/null) || continue
  if real=$("$p" -c 'import sys, PIL, numpy; print(sys.executable)' 2>/dev/null) && [ -x "$real" ]; then
    py=$real
    break
  fi
done
# The same floor rule as pixfold, in integer arithmetic.
py_code='import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]), dtype=np.uint16)
v = (a[..., 0] * 31 // 255) << 11 | (a[..., 1] * 63 // 255) << 5 | a[..., 2] * 31 // 255
v.astype(">u2").tofile(sys.argv[2])'
if [ -n "$py" ]; then
  add python "Python: Pillow + NumPy" PNG "$py" -c "$py_code" "$png" "$tmp/python.out"
  notes+=("Python: $("$py" -c 'import sys, PIL, numpy; print(sys.version.split()[0], "Pillow", PIL.__version__, "NumPy", numpy.__version__)') ($py)")
else
  log "Python with Pillow and NumPy: skipped: not installed"
  notes+=("Python with Pillow and NumPy: skipped: not installed")
fi

# Build rows: each timed build follows an untimed clean (the array sources
# and size headers go too), so it converts and compiles every image. They are
# reported in a table of their own, against the target in seconds.
declare -A target
add_build() {
  local id=$1 limit=$2 dir=$3
  shift 3
  add "$id" "$@" "$(command -v cmake)" --build "$dir" -j2
  target[$id]=$limit
  declare -ga "prep_$id"
  local -n prep_argv="prep_$id"
  # shellcheck disable=SC2034  # read through the nameref in run_one
  prep_argv=(cmake --build "$dir" --target clean)
}
add_build embed_one 1 "$embed_one" "embed one 800 × 480 picture (convert + compile)" "1 PNG"
add_build embed_icons 5 "$embed_icons" "embed 100 icons of 64 × 64, -j2" "100 PNGs"
add_build embed_floor 5 "$embed_floor" "floor: the same 100 arrays as C sources, -j2" "100 .c"
notes+=("Embedding: pixfold_add_images() into an object library, $embed_generator, $(cmake --version | head -n 1), $(cc --version | head -n 1)")

# --- Running ------------------------------------------------------------------
# Sets wall_us, rss_kib, cpu_s and time_e for one run of command <id>. Wall
# time is taken here at microsecond resolution because GNU time's %e rounds
# to 10 ms, which is coarse next to the dd floor; GNU time gives the peak RSS
# and CPU, and its %e is kept in the raw log as a cross-check.
run_one() {
  local id=$1
  local -n argv_ref="cmd_$id"
  rm -f "$tmp/$id.out"
  if declare -p "prep_$id" >/dev/null 2>&1; then
    local -n prep_ref="prep_$id"
    quiet "$tmp/prep.log" "${prep_ref[@]}"
  fi
  local status=0 t0 t1
  t0=$EPOCHREALTIME
  if [ -n "${feed[$id]:-}" ]; then
    # shellcheck disable=SC2002  # the point is a pipe, not a file
    cat "${feed[$id]}" | /usr/bin/time -f '%e %M %U %S' -o "$tmp/time" "${argv_ref[@]}" \
      >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
  else
    /usr/bin/time -f '%e %M %U %S' -o "$tmp/time" "${argv_ref[@]}" \
      </dev/null >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
  fi
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    cat "$tmp/stderr" "$tmp/time" >&2
    die "${label[$id]} (${input[$id]}) failed"
  fi
  wall_us=$((${t1/./} - ${t0/./}))
  local user sys
  read -r time_e rss_kib user sys < <(tail -n 1 "$tmp/time")
  cpu_s=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}

# Compares an output with pixfold's; prints a short verdict.
compare_with_pixfold() {
  if cmp -s "$1" "$tmp/pixfold_png.out"; then
    echo "identical to pixfold's"
  else
    echo "differs from pixfold's in $(cmp -l "$1" "$tmp/pixfold_png.out" 2>/dev/null | wc -l) of $((2 * pixel_count)) bytes"
  fi
}

# One untimed round first: it brings both inputs into the page cache for
# everyone alike and checks that the outputs are what they should be.
log "Check round (untimed)"
for id in "${ids[@]}"; do
  run_one "$id"
done
expected=$((2 * pixel_count))
for id in pixfold_png pixfold_bmp pixfold_png_pipe pixfold_bmp_pipe; do
  size=$(wc -c <"$tmp/$id.out" | tr -d " ")
  [ "$size" -eq "$expected" ] || die "pixfold wrote $size bytes from the ${input[$id]}, expected $expected"
done
for id in pixfold_bmp pixfold_png_pipe pixfold_bmp_pipe; do
  cmp -s "$tmp/pixfold_png.out" "$tmp/$id.out" || die "pixfold's outputs from the PNG file and ${label[$id]} (${input[$id]}) differ"
done
checks=("pixfold: PNG and BMP, as files and through a pipe, give the same $expected bytes")
if [ -n "$release" ]; then
  for kind in png ui noisy; do
    cmp -s "$tmp/pixfold_$kind.out" "$tmp/release_$kind.out" || die "the release binary and pixfold differ on the ${input[release_$kind]}"
  done
  checks+=("release x86-64 binary: the same bytes as pixfold on all three PNGs")
fi
[ "$(find "$embed_one" -name '*.c.o' | wc -l)" -eq 1 ] || die "the 800 × 480 build did not compile one array"
[ "$(find "$embed_icons" -name '*.c.o' | wc -l)" -eq 100 ] || die "the icon build did not compile 100 arrays"
[ "$(find "$embed_floor" -name '*.c.o' | wc -l)" -eq 100 ] || die "the floor build did not compile 100 arrays"
if [ -n "$py" ]; then
  checks+=("Python output: $(compare_with_pixfold "$tmp/python.out")")
fi
if command -v ffmpeg >/dev/null 2>&1; then
  checks+=("ffmpeg output: $(compare_with_pixfold "$tmp/ffmpeg.out") (ffmpeg drops the low bits, v >> 3 and v >> 2, where pixfold scales)")
fi
for line in "${checks[@]}"; do log "  $line"; done

results=$tmp/results.tsv
: >"$results"
count=${#ids[@]}
for ((r = 1; r <= rounds; r++)); do
  log "Round $r of $rounds"
  # Rotating the order each round spreads any drift in machine load over
  # all commands rather than always landing on the same one.
  for ((k = 0; k < count; k++)); do
    id=${ids[$(((k + r - 1) % count))]}
    run_one "$id"
    printf '%s\t%d\t%d.%06d\t%d\t%s\t%s\n' "$id" "$r" $((wall_us / 1000000)) $((wall_us % 1000000)) \
      "$rss_kib" "$cpu_s" "$time_e" >>"$results"
  done
done
# Columns: id, round, wall s, peak RSS KiB, CPU s, GNU time's own wall s.
cp "$results" "$build/bench-last-runs.tsv"

# --- Report -------------------------------------------------------------------
# Column <col> of the results for command <id>, one value a line.
values() {
  awk -F'\t' -v id="$1" -v c="$2" '$1 == id { print $c }' "$results"
}
extreme() {  # min or max of column <col> for <id>
  values "$1" "$2" | sort -g | if [ "$3" = min ]; then head -n 1; else tail -n 1; fi
}
declare -A med
for id in "${ids[@]}"; do
  med[$id]=$(values "$id" 3 | median)
done

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
ram=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
# The converter's own version: the last commit that changed its code, or that
# of the embedding functions and their build step.
commit=$(git -C "$root" log -1 --format=%h -- src CMakeLists.txt cmake embed 2>/dev/null || true)
commit=${commit:-unknown}
git -C "$root" diff --quiet HEAD -- src CMakeLists.txt cmake embed 2>/dev/null || commit="$commit + local changes"
mp=$(awk -v n="$pixel_count" 'BEGIN { printf "%.1f", n / 1e6 }')
png_mb=$(awk -v n="$(wc -c <"$png")" 'BEGIN { printf "%.1f", n / 1048576 }')
bmp_mb=$(awk -v n="$(wc -c <"$bmp")" 'BEGIN { printf "%.1f", n / 1048576 }')

echo "Picture: ${width} × ${height} (${mp} MP), PNG ${png_mb} MiB, BMP ${bmp_mb} MiB;" \
  "${rounds} interleaved rounds after one untimed round; pixfold at ${commit}."
echo "Machine: $(cpu_count) cores, ${cpu_model}, ${ram} RAM; $(date -u +%Y-%m-%d)."
echo
echo "| Command | Input | Median wall (s) | Min–max (s) | × floor | × pixfold | CPU (s) | Peak RSS (MiB) | RSS bytes/pixel |"
echo "|---|---|--:|--:|--:|--:|--:|--:|--:|"
# Each input's floor and pixfold row.
declare -A floor_of=([PNG]=floor_png [BMP]=floor_bmp ["UI PNG"]=floor_ui ["noisy PNG"]=floor_noisy)
declare -A pixfold_of=([PNG]=pixfold_png [BMP]=pixfold_bmp ["UI PNG"]=pixfold_ui ["noisy PNG"]=pixfold_noisy)
for id in "${ids[@]}"; do
  [ -z "${target[$id]:-}" ] || continue
  floor=0 base=0
  if [ -n "${floor_of[${input[$id]}]:-}" ]; then
    floor=${med[${floor_of[${input[$id]}]}]} base=${med[${pixfold_of[${input[$id]}]}]}
  fi
  rss=$(extreme "$id" 4 max)
  awk -v label="${label[$id]}" -v inp="${input[$id]}" -v m="${med[$id]}" \
    -v lo="$(extreme "$id" 3 min)" -v hi="$(extreme "$id" 3 max)" -v f="$floor" -v b="$base" \
    -v cpu="$(values "$id" 5 | median)" -v rss="$rss" -v n="$pixel_count" 'BEGIN {
      ratio_f = f > 0 ? sprintf("%.2f", m / f) : "—"
      ratio_b = b > 0 ? sprintf("%.2f", m / b) : "—"
      printf "| %s | %s | %.3f | %.3f–%.3f | %s | %s | %.2f | %.1f | %.2f |\n",
        label, inp, m, lo, hi, ratio_f, ratio_b, cpu, rss / 1024, rss * 1024 / n
    }'
done
echo
echo "Wall time and CPU (user + system) are medians over the rounds; peak RSS is"
echo "the largest over the rounds. × floor divides by the floor of the same input"
echo "(Debian's libpng and zlib decoding it, for a PNG; the dd copy for the BMP);"
echo "× pixfold divides by pixfold on the same input. PNG is the ${width} × ${height}"
echo "photo, UI PNG the 2400 × 1600 flat user interface, noisy PNG the 4000 × 3000"
echo "noisy picture."
if [ -n "$release" ]; then
  echo
  echo "| Release x86-64 binary | × floor | Target |"
  echo "|---|--:|--:|"
  for kind_target in "png PNG 0.70" "ui UI_PNG 0.30" "noisy noisy_PNG 0.75"; do
    read -r kind inp limit <<<"$kind_target"
    inp=${inp//_/ }
    awk -v inp="$inp" -v m="${med[release_$kind]}" -v f="${med[${floor_of[$inp]}]}" -v t="$limit" 'BEGIN {
      printf "| %s | %.2f | ≤ %s |\n", inp, m / f, t }'
  done
fi
echo
echo "| Build | Input | Median wall (s) | Min–max (s) | Target (s) | CPU (s) | Peak RSS (MiB) |"
echo "|---|---|--:|--:|--:|--:|--:|"
for id in "${ids[@]}"; do
  [ -n "${target[$id]:-}" ] || continue
  awk -v label="${label[$id]}" -v inp="${input[$id]}" -v m="${med[$id]}" \
    -v lo="$(extreme "$id" 3 min)" -v hi="$(extreme "$id" 3 max)" -v t="${target[$id]}" \
    -v cpu="$(values "$id" 5 | median)" -v rss="$(extreme "$id" 4 max)" 'BEGIN {
      printf "| %s | %s | %.3f | %.3f–%.3f | ≤ %s | %.2f | %.1f |\n", label, inp, m, lo, hi, t, cpu, rss / 1024
    }'
done
awk -v a="${med[embed_icons]}" -v b="${med[embed_floor]}" 'BEGIN {
  printf "\nThe icon build takes %.2f × its floor (target: ≤ 1.15 ×).\n", a / b }'
echo
echo "A build row is \`cmake --build -j2\` after an untimed clean: every image is"
echo "converted by pixfold, turned into a C source and compiled. CPU counts every"
echo "process of the build; peak RSS is the largest single one. The floor row compiles"
echo "the icon build's own array sources, with no conversion step."
echo
for line in "${notes[@]}" "${checks[@]}"; do echo "- $line"; done
log "Raw runs: $build/bench-last-runs.tsv"

# Small images, where process start-up is the cost: the default build against
# the static one (bench/small_images.sh, which also runs alone).
echo
bash "$root/bench/small_images.sh" "$build"

# The web page in headless Chromium against the native command line on the
# same pictures (bench/web.sh, which also runs alone).
echo
bash "$root/bench/web.sh" "$build"
