#!/usr/bin/env bash
# LVGL itself draws the image descriptors of pixfold-embed-image --lvgl.
#   build CONFIG TARBALL          configures and builds tests/lvgl (a minimal
#                                 LVGL for the build host, the generated
#                                 sources of its images, the render programs;
#                                 CONFIG as in tests/lvgl/CMakeLists.txt) in
#                                 $PIXFOLD_LVGL_WORK/CONFIG; later runs rebuild
#                                 only what changed
#   render CONFIG ORDER TARBALL   runs that build's render program for ORDER
#                                 (LITTLE_ENDIAN or BIG_ENDIAN): every pixel
#                                 LVGL draws must be pixfold's
#   refuse CONFIG ORDER SETTING TARBALL NAME=VALUE...
#                                 the source generated for ORDER, compiled
#                                 against that build's LVGL headers with
#                                 tests/lvgl's lv_conf.h and these settings,
#                                 must stop at an #error of the generated files
#                                 that names SETTING
#   compile CONFIG ORDER TARBALL NAME=VALUE...
#                                 ... must compile, warning-free
# From the environment (tests/CMakeLists.txt sets it): PIXFOLD_LVGL_WORK,
# PIXFOLD, PIXFOLD_EMBED_IMAGE, PIXFOLD_MAKE_FIXTURE, PIXFOLD_SOURCE_DIR, CC,
# PIXFOLD_LVGL_SANITIZE (ON to build with ASan and UBSan).
# Exits 77 (reported by CTest as skipped) without the LVGL tarball.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib.sh
. "$here/../../scripts/lib.sh"

mode=$1
config=$2
work=$PIXFOLD_LVGL_WORK/$config
version=${config%%_*}

need_tarball() {
    [ -f "$1" ] || skip "LVGL $version is not at $1 (the tests read LVGL from ../shared/vendor)"
}

case $mode in
build)
    need_tarball "$3"
    generator="Unix Makefiles"
    if command -v ninja >/dev/null; then generator=Ninja; fi
    mkdir -p "$work"
    quiet "$work.configure.log" cmake -S "$here" -B "$work" -G "$generator" -DCMAKE_C_COMPILER="$CC" \
        -DPIXFOLD_LVGL_CONFIG="$config" -DPIXFOLD_LVGL_TARBALL="$3" -DPIXFOLD="$PIXFOLD" \
        -DPIXFOLD_EMBED_IMAGE="$PIXFOLD_EMBED_IMAGE" -DPIXFOLD_MAKE_FIXTURE="$PIXFOLD_MAKE_FIXTURE" \
        -DPIXFOLD_SOURCE_DIR="$PIXFOLD_SOURCE_DIR" -DPIXFOLD_LVGL_SANITIZE="${PIXFOLD_LVGL_SANITIZE:-OFF}"
    quiet "$work.build.log" cmake --build "$work" -j2
    echo "LVGL $version, build $config, and its render programs are up to date in $work"
    ;;
render)
    need_tarball "$4"
    "$work/render_$3" "$work/images"
    ;;
refuse | compile)
    order=$3
    shift 3
    if [ "$mode" = refuse ]; then
        setting=$1
        shift
    fi
    need_tarball "$1"
    shift
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-lvgl.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    "$PIXFOLD_EMBED_IMAGE" --lvgl "$version" --byte-order "$order" "$PIXFOLD_SOURCE_DIR/samples/gradient.png" \
        "$tmp" logo || fail "pixfold-embed-image --lvgl $version --byte-order $order failed"
    flags=(-c -o /dev/null -Wall -Wextra -Wpedantic -Werror -DLV_CONF_INCLUDE_SIMPLE
           -isystem "$here/conf$version" -isystem "$work/include/lvgl")
    for define in "$@"; do flags+=("-D$define"); done
    what="LVGL $version, $order array, $*"
    if "$CC" "${flags[@]}" "$tmp/logo.c" >"$tmp/compile.log" 2>&1; then
        [ "$mode" = compile ] || fail "$what: the generated source compiles; it must stop at an #error naming $setting"
        echo "$what: the generated source compiles"
        exit 0
    fi
    [ "$mode" = refuse ] || fail "$what: the generated source does not compile:"$'\n'"$(cat "$tmp/compile.log")"
    # The first error is what the user sees: it must be one of the generated
    # files' #error lines, naming the setting.
    first=$(grep -m 1 -E '^[^ ]+:[0-9]+:[0-9]+: (fatal )?error: ' "$tmp/compile.log" || true)
    file=${first%%:*}
    line=$(echo "$first" | cut -d: -f2)
    text=""
    case $file in
    "$tmp"/logo.[ch]) text=$(sed -n "${line}p" "$file") ;;
    esac
    [[ $text =~ ^[[:space:]]*#[[:space:]]*error.*$setting ]] ||
        fail "$what: the first error is not an #error of the generated source naming $setting:"$'\n'"$(cat "$tmp/compile.log")"
    echo "$what: the build stops at ${file##*/}:$line: $text"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
