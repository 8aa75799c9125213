#!/usr/bin/env bash
# Builds the static Linux pixfold, for this machine's x86-64 or cross-compiled
# for ARM with Debian's cross compilers, all in one go:
#
#   bash scripts/build-linux.sh ARCH [BUILD_DIR] [CMAKE_ARGS...]
#
# ARCH is a Linux target of scripts/targets.tsv: x86_64 (the build machine
# itself), aarch64 or armhf (ARMv6 and later), whose row gives the compiler,
# its flags and the qemu-user CPU the tests run on. Installs what is missing
# (the cross compilers, qemu-user and GoogleTest's source for ARM); for ARM
# builds GoogleTest into BUILD_DIR/deps, once; configures and builds pixfold
# with PIXFOLD_STATIC=ON and PIXFOLD_VENDORED_PNG=ON (CMake builds libpng and
# zlib from third_party/) and its tests, which run under qemu-user on ARM; prints
# the path of pixfold last. BUILD_DIR defaults to build-linux-ARCH. Further
# arguments go to CMake. Run the tests with:  bash scripts/test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=build-linux
root=$(pwd)
[ "$#" -ge 1 ] || die "usage: bash scripts/build-linux.sh $(targets_of linux | paste -sd'|') [BUILD_DIR] [CMAKE_ARGS...]"
arch=$1
build=${2:-build-linux-$arch}
shift $(($# >= 2 ? 2 : 1))
read_target "$arch"
[ "$target_system" = linux ] || die "$arch is a $target_system target, not a Linux one"
triple=$target_compiler
[ -n "$triple" ] || [ "$(uname -m)" = x86_64 ] || die "x86_64 is built natively, on an x86-64 machine"
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
prefix=$deps/prefix

# --- Packages -------------------------------------------------------------
if [ -n "$triple" ]; then
  bash scripts/deps.sh arm >&2
else
  bash scripts/deps.sh build >&2
fi
jobs=$(cpu_count)

# --- GoogleTest for ARM, built once per build folder ----------------------------
# For the target, by the same compiler, with no trace of this folder in the
# objects. A stamp names what it was built from; a changed toolchain file
# builds it again.
dep_args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$deps=deps" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$deps=deps")
pixfold_args=()
if [ -n "$triple" ]; then
  toolchain=$root/cmake/cross.cmake
  toolchain_sum=$( (cat "$toolchain" && read_target "$arch" && declare -p "${!target_@}") | cksum | cut -d' ' -f1)
  dep_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPIXFOLD_TARGET="$arch" -DPIXFOLD_CROSS_DEPS="$prefix")
  # The tests are not static; -L points qemu at the target's loader and
  # libraries. They run on the table's first CPU, the oldest the target claims.
  pixfold_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPIXFOLD_TARGET="$arch" -DPIXFOLD_CROSS_DEPS="$prefix"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v "$target_qemu");-cpu;${target_cpus%%,*};-L;/usr/$triple")
fi
mkdir -p "$prefix"

# Builds the CMake project in $2 as dependency $1 and installs it into the prefix.
build_dep() {
  local name=$1 source_dir=$2
  shift 2
  rm -rf "$deps/$name-build"
  quiet "$deps/$name.log" cmake -S "$source_dir" -B "$deps/$name-build" "${dep_args[@]}" "$@"
  quiet "$deps/$name-build.log" cmake --build "$deps/$name-build" -j"$jobs"
  quiet "$deps/$name-install.log" cmake --install "$deps/$name-build"
}

# The tests on ARM link a GoogleTest built for it; x86-64 uses the system's.
# A build without tests (-DPIXFOLD_TESTS=OFF, as for a release) needs neither.
tests=yes
[[ " $* " != *" -DPIXFOLD_TESTS=OFF "* ]] || tests=""
if [ -n "$triple" ] && [ -n "$tests" ]; then
  gtest_version=$(dpkg-query -W -f='${Version}' googletest)
  gtest_stamp="$prefix/.googletest-$gtest_version-$toolchain_sum"
  if [ ! -f "$gtest_stamp" ]; then
    log "building GoogleTest $gtest_version for $arch"
    build_dep googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    touch "$gtest_stamp"
  fi
fi

# --- pixfold -------------------------------------------------------------------
log "configuring and building pixfold for $arch in $build"
quiet "$build/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIXFOLD_STATIC=ON \
  -DPIXFOLD_VENDORED_PNG=ON ${pixfold_args[@]+"${pixfold_args[@]}"} "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"
echo "$build/pixfold"
