#!/usr/bin/env bash
# Tries the README's commands where nothing else was installed: a minimal
# Debian 12 root made with mmdebstrap (what a `debian:12` container holds),
# into which the commit checked out is cloned; there, as root, the quick start,
# then `bash scripts/deps.sh build test` and the native test suite
# (`bash scripts/test.sh build`), whose summary names every skipped test and
# why. A program a test needs that deps.sh does not install shows up there as
# a failure or a skip. The web page's suite is left out unless --web is
# given (it runs `bash scripts/test.sh`, which adds it).
#
#   bash scripts/check-pristine.sh [--web] [ROOT]
#
# ROOT is the folder for the Debian root (a temporary one by default, removed
# after); a ROOT that already holds one is used again, with the tree copied
# anew. Needs root (chroot, mounts), the `pristine` group of deps.sh and
# Debian's mirrors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=check-pristine
web=""
if [ "${1:-}" = --web ]; then
  web=1
  shift
fi
[ "$(id -u)" -eq 0 ] || die "run as root: it makes a chroot"
bash scripts/deps.sh pristine >&2
root=${1:-}
keep=1
if [ -z "$root" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-pristine.XXXXXX")
  keep=""
fi
mounted=()
cleanup() {
  local k
  for ((k = ${#mounted[@]} - 1; k >= 0; k--)); do umount -l "${mounted[$k]}" || true; done
  [ -n "$keep" ] || rm -rf "$root"
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/apt-get" ]; then
  log "making a minimal Debian 12 in $root"
  rmdir "$root" 2>/dev/null || true
  # The sources a Debian 12 installation has: the release, its updates, its
  # security updates.
  mmdebstrap --variant=minbase bookworm "$root" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" >&2
fi
for fs in proc:proc sys:sysfs dev:; do
  mkdir -p "$root/${fs%%:*}"
  if [ -n "${fs#*:}" ]; then
    mount -t "${fs#*:}" "${fs#*:}" "$root/${fs%%:*}"
  else
    mount --rbind "/${fs%%:*}" "$root/${fs%%:*}"
  fi
  mounted+=("$root/${fs%%:*}")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A clone of the commit, as a user's checkout (the sdist is made from git's
# HEAD), in a folder whose name the tests could not mistake for an installed
# path.
rm -rf "$root/root/pixfold"
git clone -q --no-hardlinks . "$root/root/pixfold"
git -C "$root/root/pixfold" checkout -q --detach "$(git rev-parse HEAD)"
# The corpus and the vendored LVGL, beside the tree as in a checkout.
rm -rf "$root/root/shared"
mkdir -p "$root/root/shared"
for part in corpus vendor; do
  [ ! -d "../shared/$part" ] || cp -a "../shared/$part" "$root/root/shared/"
done

suite="bash scripts/test.sh build"
[ -z "$web" ] || suite="bash scripts/test.sh"
log "the quick start, then: bash scripts/deps.sh build test && $suite"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 bash -c "cd /root/pixfold && bash scripts/quickstart.sh && bash scripts/deps.sh build test && $suite"
