#!/usr/bin/env bash
# Builds every release artifact of the current commit:
#
#   bash scripts/release.sh --repository-url URL [DIST_DIR]
#   bash scripts/release.sh --local [DIST_DIR]
#
# URL (or PIXFOLD_REPOSITORY_URL) is the http(s) address the release's files
# are browsed at, such as a URL ending in its tag: the Python packages'
# metadata names it (PyPI takes no other kind of URL). --local makes the
# artifacts of a build that is not published: the Python packages then name
# no URL. One of the two is needed.
# into DIST_DIR (dist/ in the project folder by default), from a clean tree
# of the commit (git archive HEAD, so uncommitted files never leak in), built
# in a temporary folder:
#   pixfold-VERSION.tar.gz                  the source, vendored libraries included
#   pixfold-VERSION-linux-ARCH.tar.gz       static builds for x86_64, aarch64, armhf (ARMv6)
#   pixfold_VERSION_ARCH.deb                the same for amd64, arm64, armhf
#   pixfold-VERSION-macos-ARCH.tar.gz       macOS 11 and later, x86_64 and arm64 (built, not run)
#   pixfold-VERSION-win64.zip               the Windows build (what cpack -G ZIP packs)
#   pixfold-VERSION.html                    the web page
#   pixfold-VERSION-*.whl                   the Python wheels (python/make_wheel.py)
#   SHA256SUMS                              over all of them
# and prints their paths last. The targets, their archives' names and their
# wheels' tags are those of scripts/targets.tsv. Every artifact is
# reproducible: the times in the archives are the commit's (SOURCE_DATE_EPOCH),
# entries are sorted and owned by root, and no build path reaches a binary, so
# two runs on the same commit give the same bytes. docs/releasing.md says what it needs.
# PIXFOLD_RELEASE_KEEP=1 keeps the temporary folder and says where it is;
# PIXFOLD_MAINTAINER ("Name <address>") and PIXFOLD_REPOSITORY_URL (https://...)
# name the .debs' maintainer and homepage (docs/releasing.md).
set -euo pipefail
umask 022
caller=$(pwd)
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
log_tag=release
repo=$(pwd)
repository_url=${PIXFOLD_REPOSITORY_URL:-} local_build=""
while [ "$#" -gt 0 ]; do
  case $1 in
    --repository-url) repository_url=${2:-} && shift 2 ;;
    --local) local_build=1 && shift ;;
    -*) die "unknown option $1 (--repository-url URL, --local)" ;;
    *) break ;;
  esac
done
dist=${1:-$repo/dist}
[[ $dist == /* ]] || dist=$caller/$dist
# Refused now rather than after the builds.
if [ -n "$repository_url" ]; then
  python3 -B -c 'import sys; sys.path.insert(0, "python"); import make_wheel; make_wheel.check_url(sys.argv[1])' \
    "$repository_url"
  url_args=(--repository-url "$repository_url")
elif [ -n "$local_build" ]; then
  url_args=()
else
  die "no repository URL: give the release's with --repository-url URL, or say --local for a build that is not published"
fi

git rev-parse --verify -q HEAD >/dev/null || die "$repo is not a git checkout with a commit"
commit=$(git rev-parse HEAD)
version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(pixfold VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || die "no version in project() of CMakeLists.txt"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  log "note: uncommitted changes are left out; building commit ${commit:0:12} as it is"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
jobs=$(cpu_count)
# Who maintains the .debs (their Maintainer field): PIXFOLD_MAINTAINER, else
# the author of the commit as git records it; and the repository's address
# for their Homepage field (and the wheels' project URLs), when it has one.
maintainer=${PIXFOLD_MAINTAINER:-$(git log -1 --format='%an <%ae>' HEAD)}
package_args=("-DCPACK_PACKAGE_CONTACT=$maintainer" "-DPIXFOLD_REPOSITORY_URL=$repository_url")
bash scripts/deps.sh build windows web arm release macos >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-release.XXXXXX")
if [ -n "${PIXFOLD_RELEASE_KEEP:-}" ]; then
  trap 'log "kept $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
src=$work/pixfold-$version
mkdir -p "$src" "$work/stage" "$work/out"
git archive --format=tar HEAD | tar -x -C "$src"
out=$work/out

# A gzip-compressed tar of DIR/NAME as OUT, the same bytes for the same files.
tar_gz() {
  local out_file=$1 dir=$2 name=$3
  tar --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=go-w -C "$dir" -cf - "$name" | gzip -9n >"$out_file"
}

# --- Source ------------------------------------------------------------------
# The Python sdist is the source tarball where the tree knows how to make one.
log "source tarball"
if [ -f "$src/python/make_sdist.py" ]; then
  # It archives HEAD itself, so it runs in the checkout rather than the copy.
  python3 python/make_sdist.py --out "$out" "${url_args[@]}" >&2
else
  tar_gz "$out/pixfold-$version.tar.gz" "$work" "pixfold-$version"
fi
[ -f "$out/pixfold-$version.tar.gz" ] || die "no pixfold-$version.tar.gz made"

# --- Linux, static -------------------------------------------------------------
# One build per Linux target of scripts/targets.tsv gives the tarball (the
# install tree) and the .deb; the table names both.
trees=()
for arch in $(targets_of linux); do
  read_target "$arch"
  log "static Linux build for $arch"
  build=$work/build-$arch
  bash "$src/scripts/build-linux.sh" "$arch" "$build" -DPIXFOLD_TESTS=OFF "${package_args[@]}" >/dev/null
  name=${target_archive//VERSION/$version}
  name=${name%.tar.gz}
  quiet "$build/install.log" cmake --install "$build" --prefix "$work/stage/$name" --strip
  tar_gz "$out/$name.tar.gz" "$work/stage" "$name"
  quiet "$build/cpack.log" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/deb"
  mv "$build/deb/pixfold_${version}_$target_deb.deb" "$out/"
  [ -z "$target_wheel" ] || trees+=("$work/stage/$name $target_wheel")
done

# --- macOS ------------------------------------------------------------------------
# Cross-built with Zig and checked by reading (scripts/build-macos.sh), since
# nothing here runs macOS. Installed without --strip: the host's strip knows
# no Mach-O, and stripping would break the arm64 programs' signatures.
for target in $(targets_of macos); do
  read_target "$target"
  log "macOS build for $target"
  build=$work/build-$target
  bash "$src/scripts/build-macos.sh" "$target" "$build" >/dev/null
  name=${target_archive//VERSION/$version}
  name=${name%.tar.gz}
  quiet "$build/install.log" cmake --install "$build" --prefix "$work/stage/$name"
  tar_gz "$out/$name.tar.gz" "$work/stage" "$name"
  trees+=("$work/stage/$name $target_wheel")
done

# --- Windows -------------------------------------------------------------------
log "Windows build"
build=$work/build-win64
bash "$src/scripts/build-windows.sh" "$build" -DPIXFOLD_TESTS=OFF >/dev/null
# The ZIP's layout, as `cpack -G ZIP` packs it, but with its entries sorted
# and every time the commit's.
read_target win64
name=${target_archive//VERSION/$version}
name=${name%.zip}
quiet "$build/install-zip.log" cmake --install "$build" --prefix "$work/stage/$name" --strip
find "$work/stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work/stage" && find "$name" | sort | zip -X -9 -q -@ "$out/$name.zip")
# The usual prefix layout too, for the wheel.
quiet "$build/install-prefix.log" cmake --install "$build" --component prefix --prefix "$work/stage/win64" --strip
trees+=("$work/stage/win64 $target_wheel")

# --- The web page ----------------------------------------------------------------
log "web page"
page=$(bash "$src/scripts/build-web.sh" "$work/build-web" -DPIXFOLD_TESTS=OFF | tail -n 1)
cp "$page" "$out/pixfold-$version.html"

# --- Python wheels ------------------------------------------------------------------
# Made from the trees above, with the table's tags; the static Linux binaries
# need nothing from the system (no NEEDED entry), so they claim the oldest
# manylinux of their processor.
if [ -f "$src/python/make_wheel.py" ]; then
  log "Python wheels"
  for tree_plat in "${trees[@]}"; do
    read -r tree plat <<<"$tree_plat"
    (cd "$src" && python3 python/make_wheel.py --tree "$tree" --plat "$plat" --out "$out" "${url_args[@]}") >&2
  done
else
  log "no python/make_wheel.py in this commit: no wheels"
fi

# --- Checksums, and into DIST_DIR --------------------------------------------------
(cd "$out" && find . -maxdepth 1 -type f -printf '%f\n' | sort | xargs sha256sum >"$work/SHA256SUMS")
mv "$work/SHA256SUMS" "$out/"
mkdir -p "$dist"
# What an earlier run left there would be listed with the new files.
rm -f "$dist"/pixfold-* "$dist"/pixfold_* "$dist/SHA256SUMS"
mv "$out"/* "$dist/"
log "commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
awk -v dist="$dist" '{ print dist "/" $2 }' "$dist/SHA256SUMS"
echo "$dist/SHA256SUMS"
