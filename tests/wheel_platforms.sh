#!/usr/bin/env bash
# Checks that pip picks each Linux wheel of a release for every platform tag
# it claims (scripts/targets.tsv), and that the program it installs converts
# a sample right there (under qemu-user for another processor):
#
#   bash tests/wheel_platforms.sh DIST_DIR
#
# pip installs with --platform TAG --only-binary=:all: into a folder of its
# own, from DIST_DIR only, so a tag pip would not match for that platform
# (a musllinux tag on a wheel pip reads as glibc-only, say) fails here.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$src/scripts/lib.sh"
[ "$#" -eq 1 ] || { echo "usage: bash tests/wheel_platforms.sh DIST_DIR" >&2; exit 2; }
dist=$(cd "$1" && pwd)
version=$(sed -n 's/^project(pixfold VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
# The RGB565 of samples/gradient.png, as tests/install_test.sh knows it.
gradient_sha256=17ae7ce67157a1e7fae41cefc0c8d62c93f2d99e401e56c673cc2b0e2cae5056
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-wheels.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

checked=0
for target in $(targets_of linux); do
  read_target "$target"
  [ -n "$target_wheel" ] || continue
  [ -f "$dist/pixfold-$version-py3-none-$target_wheel.whl" ] || fail "no wheel for $target in $dist"
  runner=()
  [ -z "$target_qemu" ] || runner=("$target_qemu" -cpu "${target_cpus%%,*}")
  IFS=. read -r -a tags <<<"$target_wheel"
  for tag in "${tags[@]}"; do
    rm -rf "$tmp/target"
    python3 -m pip install -q --disable-pip-version-check --no-index --find-links "$dist" --platform "$tag" \
      --only-binary=:all: --target "$tmp/target" "pixfold==$version" 2>"$tmp/pip.log" ||
      fail "pip does not install pixfold for $tag: $(grep -v 'root' "$tmp/pip.log")"
    (cd "$tmp" && ${runner[@]+"${runner[@]}"} "$tmp/target/bin/pixfold" "$src/samples/gradient.png" out.bin >/dev/null) ||
      fail "the pixfold pip installed for $tag does not run"
    [ "$(sha256sum <"$tmp/out.bin" | cut -d' ' -f1)" = "$gradient_sha256" ] ||
      fail "the pixfold pip installed for $tag converts samples/gradient.png wrong"
    checked=$((checked + 1))
  done
done
echo "PASS: pip installs and runs the Linux wheels for $checked platform tags"
