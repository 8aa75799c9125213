#!/usr/bin/env bash
# Checks that another build of pixfold (cross-built for ARM, run under
# qemu-user) gives exactly what a reference build gives: for the samples and
# every file of ../shared/corpus, pixfold's status, both streams and output
# bytes, and pixfold-embed-image's .c and .h (and its lines and status), for
# the samples in both byte orders.
#
#   bash tests/compare_builds.sh REFERENCE_BUILD OTHER_BUILD [RUNNER...]
#
# A build is a build folder or an install prefix (an unpacked release
# tarball). RUNNER (qemu-aarch64, qemu-arm) runs the other build's programs. Compare
# builds linked to the same libpng release: libpng's own lines can be worded
# differently between releases.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$src/scripts/lib.sh"
[ "$#" -ge 2 ] || { echo "usage: bash tests/compare_builds.sh REFERENCE_BUILD OTHER_BUILD [RUNNER...]" >&2; exit 2; }
# Absolute, since each program runs in a folder of its own.
reference=$(cd "$1" && pwd)
other=$(cd "$2" && pwd)
shift 2
runner=("$@")
corpus=${PIXFOLD_CORPUS:-$src/../shared/corpus}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-compare.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

inputs=("$src"/samples/*)
if [ -d "$corpus" ]; then
  while IFS= read -r file; do inputs+=("$file"); done < <(find "$corpus" -type f \( -name '*.png' -o -name '*.bmp' \) | sort)
else
  echo "SKIP: no corpus at $corpus; comparing the samples only"
fi

# The two programs of a build folder or an install prefix.
programs_of() {
  if [ -x "$1/bin/pixfold" ]; then
    echo "$1/bin/pixfold" "$1/libexec/pixfold/pixfold-embed-image"
  else
    echo "$1/pixfold" "$1/pixfold-embed-image"
  fi
}
read -r reference_pixfold reference_embed < <(programs_of "$reference")
read -r other_pixfold other_embed < <(programs_of "$other")

# Runs one program of a build into $tmp/SIDE: the outputs, the streams and the status.
run_side() {
  local side=$1
  shift
  rm -rf "${tmp:?}/$side"
  mkdir -p "$tmp/$side/out"
  local status=0
  (cd "$tmp/$side" && "$@" >stdout 2>stderr) || status=$?
  echo "$status" >"$tmp/$side/status"
}

compared=0
for input in "${inputs[@]}"; do
  # The little-endian option is a byte swap, the same for every picture:
  # tried on the samples only, which keeps the run short under an emulator.
  commands=(pixfold embed-big)
  [[ $input != "$src"/samples/* ]] || commands+=(embed-little)
  for command in "${commands[@]}"; do
    for side in reference other; do
      if [ $side = reference ]; then
        pixfold=$reference_pixfold embed=$reference_embed prefix=()
      else
        pixfold=$other_pixfold embed=$other_embed prefix=(${runner[@]+"${runner[@]}"})
      fi
      case $command in
      pixfold) run_side $side ${prefix[@]+"${prefix[@]}"} "$pixfold" "$input" out/image.bin ;;
      embed-big) run_side $side ${prefix[@]+"${prefix[@]}"} "$embed" "$input" out image ;;
      embed-little) run_side $side ${prefix[@]+"${prefix[@]}"} "$embed" --byte-order LITTLE_ENDIAN --align 32 \
        "$input" out image ;;
      esac
    done
    # Both ran in folders of the same depth and name, so the lines match too.
    diff -r "$tmp/reference" "$tmp/other" >"$tmp/diff" ||
      fail "$command ${input#"$src"/../} differs:"$'\n'"$(head -n 20 "$tmp/diff")"
    compared=$((compared + 1))
  done
done
echo "PASS: $compared runs on ${#inputs[@]} files give the same bytes, lines and statuses"
