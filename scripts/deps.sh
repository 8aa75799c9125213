#!/usr/bin/env bash
# Installs the Debian packages pixfold builds and tests with, plus any named on
# the command line, if any is missing. With --only, just the named ones.
set -euo pipefail
packages=()
if [ "${1:-}" = --only ]; then
  shift
else
  # groff-base checks the manual page; clang and its runtime build the fuzz target.
  packages+=(cmake make g++ libpng-dev libgtest-dev groff-base clang libclang-rt-dev)
  # ninja-build and the Cortex-M0+ toolchain build the embedding example in the tests.
  packages+=(ninja-build gcc-arm-none-eabi libnewlib-arm-none-eabi)
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
