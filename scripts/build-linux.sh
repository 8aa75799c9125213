#!/usr/bin/env bash
# Builds the static Linux pixfold, for this machine's x86-64 or cross-compiled
# for ARM with Debian's cross compilers, all in one go:
#
#   bash scripts/build-linux.sh ARCH [BUILD_DIR] [CMAKE_ARGS...]
#
# ARCH is a Linux target of scripts/targets.tsv: x86_64 (the build machine
# itself), aarch64 or armhf (ARMv6 and later), whose row gives the compiler,
# its flags and the qemu-user CPU the tests run on. Installs what is missing
# (the cross compilers, qemu-user and GoogleTest's source for ARM);
# builds the vendored zlib and libpng (static) for ARCH into BUILD_DIR/deps,
# once, and for ARM GoogleTest too; configures and builds pixfold with
# PIXFOLD_STATIC=ON and its tests, which run under qemu-user on ARM; prints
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

# --- Dependencies, built once per build folder -----------------------------
# For the target, by the same compiler, with no trace of this folder in the
# objects. A stamp names what a dependency was built from; a changed tarball
# or toolchain file builds it again.
dep_args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$deps=deps" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$deps=deps")
toolchain_sum=native
pixfold_args=(-DCMAKE_PREFIX_PATH="$prefix")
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

zlib_sum=$(grep ' zlib-' third_party/SHA256SUMS | cut -d' ' -f1)
libpng_sum=$(grep ' libpng-' third_party/SHA256SUMS | cut -d' ' -f1)
libs_stamp="$prefix/.zlib-$zlib_sum-libpng-$libpng_sum-$toolchain_sum"
if [ ! -f "$libs_stamp" ]; then
  log "building the vendored zlib and libpng (static) for $arch"
  for name in zlib libpng; do
    source_dir=$(cmake -DNAME=$name -DDEST="$deps" -P cmake/vendored-source.cmake 2>&1 | tail -n 1)
    [ -d "$source_dir" ] || die "unpacking $name failed: $source_dir"
    if [ $name = zlib ]; then
      build_dep zlib "$source_dir"
      # zlib's build makes a shared library too; only the static one is wanted.
      rm -f "$prefix"/lib/libz.so*
    else
      build_dep libpng "$source_dir" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF \
        -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
    fi
  done
  touch "$libs_stamp"
fi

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
  "${pixfold_args[@]}" "$@"
quiet "$build/build.log" cmake --build "$build" -j"$jobs"
echo "$build/pixfold"
