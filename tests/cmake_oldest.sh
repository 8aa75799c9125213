#!/usr/bin/env bash
# The oldest CMake pixfold claims (embed/pixfoldEmbed.cmake refuses anything
# older), run for real rather than assumed: PyPI's cmake of that version,
# pinned in tests/requirements/cmake-oldest.txt, installed into
# BUILD_DIR/tests/pypi-cmake-oldest, then
#   - the embedding package's consumer projects (tests/embed/cases/, the
#     literal PREFIX "" among them) and its configure-error rows, configured
#     and built by that cmake against the package BUILD_DIR installs;
#   - pixfold itself with the vendored libpng and zlib, as pip's build of
#     the sdist does with a cmake found on PATH.
# Usage: cmake_oldest.sh BUILD_DIR
# BUILD_DIR is a native build with the tests, configured by any newer CMake.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$src/scripts/lib.sh"
log_tag=cmake-oldest

venv=$build/tests/pypi-cmake-oldest
pypi_venv "$venv" "$src/tests/requirements/cmake-oldest.txt" || die "cmake could not be installed from PyPI"
claimed=$(sed -n 's/^if(CMAKE_VERSION VERSION_LESS \([0-9.]*\))$/\1/p' "$src/embed/pixfoldEmbed.cmake")
old=$("$venv/bin/cmake" --version | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
[ -n "$claimed" ] && [ "$old" = "$claimed" ] ||
  die "tests/requirements/cmake-oldest.txt gives CMake $old, but the package claims $claimed"

# The tests run whatever cmake is first on PATH; ctest itself stays the
# build's own, which reads the build folder it wrote. The package the cases
# use is installed by the build's CMake first.
ctest=$(command -v ctest)
"$ctest" --test-dir "$build" -R '^embed_package$' --output-on-failure >/dev/null || die "embed_package failed"
PATH=$venv/bin:$PATH
[ "$(command -v cmake)" = "$venv/bin/cmake" ] || die "the old cmake is not the first on PATH"
log "consumer cases and configure errors with CMake $("$venv/bin/cmake" --version | head -n 1)"
"$ctest" --test-dir "$build" -R '^embed_(case|error)_' --fixture-exclude-setup pixfold_embed_package \
  -j"$(cpu_count)" --output-on-failure

log "pixfold with the vendored libraries"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-cmake-oldest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
quiet "$tmp/configure.log" cmake -S "$src" -B "$tmp/build" -DPIXFOLD_TESTS=OFF -DPIXFOLD_VENDORED_PNG=ON
quiet "$tmp/build.log" cmake --build "$tmp/build" -j"$(cpu_count)"
"$tmp/build/pixfold" "$src/samples/gradient.png" "$tmp/old.bin" >/dev/null
"$build/pixfold" "$src/samples/gradient.png" "$tmp/new.bin" >/dev/null
cmp -s "$tmp/old.bin" "$tmp/new.bin" || die "pixfold built by CMake $old converts samples/gradient.png differently"
log "CMake $old: OK"
