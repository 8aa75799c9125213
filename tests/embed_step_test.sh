#!/usr/bin/env bash
# Checks the step program pixfold-embed-image by itself, as a build system
# other than CMake (or the web page) runs it:
#   cli     a table of command lines, each with its status and its exact
#           lines: usage errors (status 2 and the usage), invalid option
#           values and names (status 2 and one line), C++ keywords (a
#           warning), refused images (status 1 and pixfold's own lines, no
#           output left), the LVGL 8 size limit, --version; --check of a
#           batch's names (each refusal, and every clash of the names the
#           sources define); then the umbrella header as written, that it is rewritten only when it
#           changes, and that its include guard and the per-image ones
#           never collide;
#   strict  the generated sources, with a program that uses every name
#           they give (sizeof of the arrays, NAME_PIXELS), under strict
#           flags with -Wcast-align=strict, with every compiler at hand;
#   avr     a splash screen for an ATmega328P with avr-gcc: it links, and
#           the array is in flash, not RAM (avr-size).
# Usage: embed_step_test.sh cli|strict|avr BUILD_DIR SOURCE_DIR MAKE_FIXTURE VERSION
# MAKE_FIXTURE is tests/make_fixture.cpp built: it writes the test images.
# Exits 77 (reported by CTest as skipped) when a tool the check needs is missing.
set -euo pipefail

mode=$1
build=$2
src=$3
fixture=$4
version=$5
pixfold=$build/pixfold
step=$build/pixfold-embed-image

# shellcheck source=scripts/lib.sh
. "$src/scripts/lib.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-step-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# The test images, in the working folder.
"$fixture" png in.png 5 3 1
"$fixture" bmp in2.bmp 2 2 2
cp in.png int.png
cp in.png new.png
"$fixture" png wide.png 2048 1 3
"$fixture" png edge.png 2047 2 4
"$fixture" png bad.png 4 4 5
"$fixture" refused bad.png

usage_text=$("$step" 2>&1 >/dev/null) && fail "no arguments: status 0"
[[ $usage_text == "Usage: pixfold-embed-image "* ]] || fail "no arguments: no usage: $usage_text"

# Runs the step program with the arguments; sets status, out and err.
run() {
    set +e
    "$step" "$@" >"$tmp/stdout" 2>"$tmp/stderr"
    status=$?
    set -e
    out=$(cat "$tmp/stdout")
    err=$(cat "$tmp/stderr")
}

# Fails unless folder out holds exactly the files named.
expect_files() {
    local want got
    want=$(printf '%s\n' "$@" | sort)
    got=$(cd out && ls -A | sort)
    [ "$got" = "$want" ] || fail "$what: out/ holds: $(echo $got), expected: $(echo $want)"
}

# --- cli ------------------------------------------------------------------------

check_cli() {
    # Usage errors: status 2, the usage on standard error, nothing written.
    # Arguments are separated by ';' (empty ones kept).
    local usage_rows=(
        ''
        '--bogus;in.png;out'
        '--raw;--prefix;zz;in.png;o.bin'
        '--raw;--prefix;zz;--section;.x;--align;64;in.png;o.bin'
        '--raw;--lvgl;9;in.png;o.bin'
        '--raw;--stamp;s;in.png;o.bin'
        '--identifier;--byte-order;BIG_ENDIAN;in.png'
        '--identifier;--align;8;in.png'
        '--umbrella;h.h;--align;8;in.png;x'
        '--umbrella;h.h;--section;.x;in.png;x'
        '--umbrella;h.h;--prefix;p_;in.png;x'
        '--into;out;--prefix;p_;in.png;x'
        '--into;out;--include-dir;d;in.png;x'
        'in.png;out;--include-dir;d'
        '--prefix;p_;in.png;out;name'
        'in.png;out;--prefix'
        'in.png;out;--lvgl'
        '--into'
        '--umbrella'
        '--into;;in.png;x'
        '--into;out'
        '--into;out;in.png'
        '--umbrella;h.h'
        '--umbrella;h.h;in.png'
        'in.png'
        'in.png;out;name;extra'
        'in.png;;name'
        '--raw;in.png'
        '--raw;in.png;a;b'
        '--identifier'
        '--check'
        '--check;--prefix'
        '--check;--stamp;s;a.png'
        '--check;--include-dir;d;a.png'
        '--version;extra'
        '--version;--prefix;p'
        '--align;8;--align;16;in.png;out'
        'in.png;--into;out;x'
        'in.png;out;--raw'
        '--byte-order=BIG_ENDIAN;in.png;out'
    )
    local row args
    for row in "${usage_rows[@]}"; do
        IFS=';' read -r -a args <<<"$row"
        # read drops a trailing empty field; none of the rows ends with one.
        rm -rf out && mkdir out
        what="usage row '$row'"
        run "${args[@]}"
        [ "$status" -eq 2 ] || fail "$what: status $status, expected 2 (stderr: $err)"
        [ "$err" = "$usage_text" ] || fail "$what: stderr is not the usage: $err"
        [ -z "$out" ] || fail "$what: wrote to stdout: $out"
        expect_files
        [ ! -e o.bin ] && [ ! -e h.h ] || fail "$what: wrote a file"
    done

    # Invalid values and names: status 2 and exactly one line, nothing
    # written. Row: arguments|line.
    local p="pixfold-embed-image: "
    local value_rows=(
        "--byte-order;PDP_ENDIAN;in.png;out|${p}byte order \"PDP_ENDIAN\" is not BIG_ENDIAN or LITTLE_ENDIAN"
        "--raw;--byte-order;little;in.png;o.bin|${p}byte order \"little\" is not BIG_ENDIAN or LITTLE_ENDIAN"
        "--umbrella;h.h;--byte-order;;in.png;x|${p}byte order \"\" is not BIG_ENDIAN or LITTLE_ENDIAN"
        "--align;3;in.png;out|${p}alignment \"3\" is not a power of two from 4 to 4096"
        "--into;out;--align;8192;in.png;x|${p}alignment \"8192\" is not a power of two from 4 to 4096"
        "--align;0x10;in.png;out|${p}alignment \"0x10\" is not a power of two from 4 to 4096"
        "--align;12;in.png;out|${p}alignment \"12\" is not a power of two from 4 to 4096"
        "--lvgl;7;in.png;out|${p}LVGL version \"7\" is not 8 or 9"
        "--umbrella;h.h;--lvgl;v9;in.png;x|${p}LVGL version \"v9\" is not 8 or 9"
        "--section;a\"b;in.png;out|${p}section \"a\"b\" cannot be written in C (empty, or a quote, backslash or control character)"
        "--section;a\\b;in.png;out|${p}section \"a\\b\" cannot be written in C (empty, or a quote, backslash or control character)"
        "--section;;in.png;out|${p}section \"\" cannot be written in C (empty, or a quote, backslash or control character)"
        "--prefix;2d_;in.png;out|${p}prefix \"2d_\" cannot begin a C identifier; use letters, digits and '_', not a digit first"
        "--identifier;--prefix;a-b;in.png|${p}prefix \"a-b\" cannot begin a C identifier; use letters, digits and '_', not a digit first"
        "--umbrella;h.h;--include-dir;a\"b;in.png;x|${p}include folder \"a\"b\" cannot be written in #include (a quote, backslash or control character)"
        "--stamp;;in.png;out|${p}the stamp needs a file name"
        "--check;--umbrella;;a.png|${p}the umbrella header needs a file name"
        "--check;--align;3;a.png|${p}alignment \"3\" is not a power of two from 4 to 4096"
        "--check;--section;a\"b;a.png|${p}section \"a\"b\" cannot be written in C (empty, or a quote, backslash or control character)"
        "--check;--prefix;9;a.png|${p}prefix \"9\" cannot begin a C identifier; use letters, digits and '_', not a digit first"
        "in.png;out;a-b|${p}\"in.png\" gives \"a-b\", which is not a C identifier"
        "in.png;out;2x|${p}\"in.png\" gives \"2x\", which is not a C identifier"
        "in.png;out;int|${p}\"in.png\" gives the identifier int, a C keyword, which cannot name an array"
        "in.png;out;_Bool|${p}\"in.png\" gives the identifier _Bool, a C keyword, which cannot name an array"
        "in.png;out;typeof|${p}\"in.png\" gives the identifier typeof, a C keyword, which cannot name an array"
        "--prefix;;int.png;out|${p}\"int.png\" gives the identifier int, a C keyword, which cannot name an array"
        "--prefix;;dir/;out|${p}\"dir/\" gives \"\", which is not a C identifier"
        "--into;out;in.png;ok;int.png;int|${p}\"int.png\" gives the identifier int, a C keyword, which cannot name an array"
        "--into;out;in.png;a;in2.bmp;a|${p}\"in.png\" and \"in2.bmp\" both define a"
        "--into;out;in.png;a;in2.bmp;A|${p}\"in.png\" and \"in2.bmp\" both define A_WIDTH"
        "--into;out;--lvgl;9;in.png;a;in2.bmp;a_dsc|${p}\"in.png\" and \"in2.bmp\" both define a_dsc"
        "--umbrella;h.h;in.png;while|${p}\"in.png\" gives the identifier while, a C keyword, which cannot name an array"
    )
    local line
    for row in "${value_rows[@]}"; do
        IFS=';' read -r -a args <<<"${row%%|*}"
        line=${row#*|}
        rm -rf out && mkdir out
        what="value row '${row%%|*}'"
        run "${args[@]}"
        [ "$status" -eq 2 ] || fail "$what: status $status, expected 2 (stderr: $err)"
        [ "$err" = "$line" ] || fail "$what: stderr is:"$'\n'"$err"$'\n'"expected:"$'\n'"$line"
        [ -z "$out" ] || fail "$what: wrote to stdout: $out"
        expect_files
        [ ! -e o.bin ] && [ ! -e h.h ] || fail "$what: wrote a file"
    done

    # What works: status 0, no line but the warning for a C++ keyword, and
    # the files.
    local ok_rows=(
        "in.png;out|in.c in.h|"
        "--prefix;;in.png;out|in.c in.h|"
        "--prefix;px_;--byte-order;LITTLE_ENDIAN;--align;4096;--section;.ext_flash;--lvgl;9;in.png;out|px_in.c px_in.h|"
        "in.png;out;new|new.c new.h|${p}warning: \"in.png\" gives the identifier new, a C++ keyword: its header cannot be included from C++"
        "--prefix;;new.png;out|new.c new.h|${p}warning: \"new.png\" gives the identifier new, a C++ keyword: its header cannot be included from C++"
        "--into;out;in.png;a;in2.bmp;b|a.c a.h b.c b.h|"
        "--into;out;--stamp;out/s;in.png;a;in2.bmp;b|a.c a.h b.c b.h s|"
        "--lvgl;8;edge.png;out|edge.c edge.h|"
        "--lvgl;9;wide.png;out|wide.c wide.h|"
        "--;in.png;out|in.c in.h|"
    )
    local files
    for row in "${ok_rows[@]}"; do
        IFS=';' read -r -a args <<<"${row%%|*}"
        files=${row#*|}
        line=${files#*|}
        files=${files%%|*}
        rm -rf out && mkdir out
        what="row '${row%%|*}'"
        run "${args[@]}"
        [ "$status" -eq 0 ] || fail "$what: status $status (stderr: $err)"
        [ "$err" = "$line" ] || fail "$what: stderr is:"$'\n'"$err"$'\n'"expected:"$'\n'"$line"
        # Only --into with a stamp names the images it converts.
        [[ -z $out || $row == --into*--stamp* ]] || fail "$what: printed: $out"
        # shellcheck disable=SC2086  # the file names are words
        expect_files $files
    done
    # A C++ keyword is a warning in the umbrella header's run too.
    run --umbrella h.h in.png delete
    [ "$status" -eq 0 ] && [ "$err" = "${p}warning: \"in.png\" gives the identifier delete, a C++ keyword: its header cannot be included from C++" ] ||
        fail "--umbrella with a C++ keyword: status $status, stderr: $err"
    rm -f h.h

    # A refused image: status 1 and exactly pixfold's lines for it, on the
    # same streams; its outputs and the stamp are removed.
    "$pixfold" bad.png bad.bin >pixfold.out 2>pixfold.err && fail "pixfold converts bad.png"
    local refused_rows=(
        "bad.png;out|out/bad.c out/bad.h"
        "--into;out;--stamp;out/s;bad.png;bad|out/bad.c out/bad.h out/s"
        "--raw;bad.png;out/bad.bin|out/bad.bin"
    )
    local stale
    for row in "${refused_rows[@]}"; do
        IFS=';' read -r -a args <<<"${row%%|*}"
        rm -rf out && mkdir out
        for stale in ${row#*|}; do echo stale >"$stale"; done
        what="refused row '${row%%|*}'"
        run "${args[@]}"
        [ "$status" -eq 1 ] || fail "$what: status $status, expected 1"
        # (--into with --stamp names the image first.)
        grep -v '^Embedding bad.png with pixfold$' stdout >stdout.lines || true
        cmp -s stdout.lines pixfold.out && cmp -s stderr pixfold.err ||
            fail "$what: not pixfold's lines:"$'\n'"$out"$'\n'"$err"$'\n'"pixfold:"$'\n'"$(cat pixfold.out pixfold.err)"
        expect_files
    done
    # Every image of an --into run is converted, even after a refused one.
    rm -rf out && mkdir out
    run --into out bad.png bad in.png good
    [ "$status" -eq 1 ] && [ -f out/good.c ] && [ ! -e out/bad.c ] || fail "--into with a refused image first: status $status, $(ls out)"
    # An output that cannot be written: pixfold's line.
    run in.png "$tmp/missing/folder"
    [ "$status" -eq 1 ] && [ "$err" = "Failed to write output file: $tmp/missing/folder/in.c" ] ||
        fail "unwritable output: status $status, stderr: $err"

    # LVGL 8's descriptor holds 2047 pixels a side at most.
    rm -rf out && mkdir out
    echo stale >out/wide.c
    run --lvgl 8 --byte-order BIG_ENDIAN wide.png out
    [ "$status" -eq 1 ] || fail "a 2048-pixel-wide image for LVGL 8: status $status"
    [ "$err" = "${p}wide.png is 2048 x 1 pixels; an LVGL 8 image descriptor holds at most 2047 pixels in each direction" ] ||
        fail "a 2048-pixel-wide image for LVGL 8: stderr: $err"
    what="LVGL 8 size limit"
    expect_files

    # --version, and the version CMake's project() gives.
    run --version
    [ "$status" -eq 0 ] && [ "$out" = "pixfold-embed-image $version" ] && [ -z "$err" ] ||
        fail "--version: status $status, stdout: $out, stderr: $err"

    # --stamp in --into mode names the images written since the stamp: all
    # of them first, then the edited one alone.
    rm -rf out && mkdir out
    touch -d '1 hour ago' in.png in2.bmp
    run --into out --stamp out/s in.png a in2.bmp b
    [ "$out" = $'Embedding in.png with pixfold\nEmbedding in2.bmp with pixfold' ] || fail "first --into run printed: $out"
    touch -d '1 minute ago' out/s
    touch in2.bmp
    run --into out --stamp out/s in.png a in2.bmp b
    [ "$out" = 'Embedding in2.bmp with pixfold' ] || fail "--into run after an edit printed: $out"
    # Nothing newer (a new step program, say): all of them.
    touch -d '2 hours ago' in.png in2.bmp
    run --into out --stamp out/s in.png a in2.bmp b
    [ "$out" = $'Embedding in.png with pixfold\nEmbedding in2.bmp with pixfold' ] || fail "--into run with nothing newer printed: $out"

    check_batch
    check_umbrella
    check_guards
}

# --check: a line per image and for the umbrella header, from names alone
# (no image read, none written), and the status. Row: arguments|lines, "\t"
# and "\n" written so|status.
check_batch() {
    local rows=(
        '--check;a.png;dir/b c.png|a.png\ta\tok\ndir/b c.png\tb_c\tok|0'
        '--check;--prefix;px_;a.png|a.png\tpx_a\tok|0'
        '--check;--umbrella;gfx/ui.h;a.png|a.png\tui_a\tok\ngfx/ui.h\t-\tok|0'
        '--check;--umbrella;ui.h;--prefix;;a.png|a.png\ta\tok\nui.h\t-\tok|0'
        '--check;--;--x.png|--x.png\t__x\tok|0'
        '--check;int.png;x.png|int.png\tint\t"int.png" gives the identifier int, a C keyword, which cannot name an array\nx.png\tx\tok|1'
        '--check;.png;dir/|.png\t_png\tok\ndir/\t\t"dir/" gives "", which is not a C identifier|1'
        '--check;new.png|new.png\tnew\tok|0'
        '--check;a.png;a.png|a.png\ta\t"a.png" and "a.png" both define a\na.png\ta\t"a.png" and "a.png" both define a|1'
        '--check;x/Logo.png;logo.png;c.png|x/Logo.png\tLogo\t"x/Logo.png" and "logo.png" both define LOGO_WIDTH\nlogo.png\tlogo\t"x/Logo.png" and "logo.png" both define LOGO_WIDTH\nc.png\tc\tok|1'
        '--check;logo.png;logo_dsc.png|logo.png\tlogo\tok\nlogo_dsc.png\tlogo_dsc\tok|0'
        '--check;--lvgl;9;logo.png;logo_dsc.png|logo.png\tlogo\t"logo.png" and "logo_dsc.png" both define logo_dsc\nlogo_dsc.png\tlogo_dsc\t"logo.png" and "logo_dsc.png" both define logo_dsc|1'
        '--check;a.png;A_PIXELS.png|a.png\ta\tok\nA_PIXELS.png\tA_PIXELS\tok|0'
        '--check;--byte-order;LITTLE_ENDIAN;a.png;A_PIXELS.png|a.png\ta\t"a.png" and "A_PIXELS.png" both define A_PIXELS\nA_PIXELS.png\tA_PIXELS\t"a.png" and "A_PIXELS.png" both define A_PIXELS|1'
        '--check;--lvgl;8;a.png;A_PIXELS.png|a.png\ta\t"a.png" and "A_PIXELS.png" both define A_PIXELS\nA_PIXELS.png\tA_PIXELS\t"a.png" and "A_PIXELS.png" both define A_PIXELS|1'
        '--check;a.png;PIXFOLD_IMAGE_A_H.png|a.png\ta\t"a.png" and "PIXFOLD_IMAGE_A_H.png" both define PIXFOLD_IMAGE_A_H\nPIXFOLD_IMAGE_A_H.png\tPIXFOLD_IMAGE_A_H\t"a.png" and "PIXFOLD_IMAGE_A_H.png" both define PIXFOLD_IMAGE_A_H|1'
        '--check;--umbrella;ui.h;--prefix;;UI_FOREACH.png;ok.png|UI_FOREACH.png\tUI_FOREACH\t"ui.h" and "UI_FOREACH.png" both define UI_FOREACH\nok.png\tok\tok\nui.h\t-\t"ui.h" and "UI_FOREACH.png" both define UI_FOREACH|1'
        '--check;--umbrella;ui.h;--prefix;;PIXFOLD_HEADER_UI_H_H.png|PIXFOLD_HEADER_UI_H_H.png\tPIXFOLD_HEADER_UI_H_H\t"ui.h" and "PIXFOLD_HEADER_UI_H_H.png" both define PIXFOLD_HEADER_UI_H_H\nui.h\t-\t"ui.h" and "PIXFOLD_HEADER_UI_H_H.png" both define PIXFOLD_HEADER_UI_H_H|1'
        '--check;--umbrella;a"b.h;x.png|x.png\ta_b_x\tok\na"b.h\t-\theader "a"b.h" cannot be written in #include (no file name, or a quote, backslash or control character)|1'
    )
    local row args lines
    for row in "${rows[@]}"; do
        IFS=';' read -r -a args <<<"${row%%|*}"
        lines=${row#*|}
        lines=$(printf '%b' "${lines%|*}")
        rm -rf out && mkdir out
        what="--check row '${row%%|*}'"
        run "${args[@]}"
        [ "$status" -eq "${row##*|}" ] || fail "$what: status $status, expected ${row##*|} (stderr: $err)"
        [ "$out" = "$lines" ] || fail "$what: printed:"$'\n'"$out"$'\n'"expected:"$'\n'"$lines"
        expect_files
    done
    # A C++ keyword is a warning on standard error, the line ok.
    run --check new.png
    [ "$err" = "${p}warning: \"new.png\" gives the identifier new, a C++ keyword: its header cannot be included from C++" ] ||
        fail "--check new.png: stderr: $err"
    # --identifier takes many images, one line each.
    run --identifier --prefix px_ -- a.png "dir/2 b.png" --c.png
    [ "$status" -eq 0 ] && [ "$out" = $'px_a\npx_2_b\npx___c' ] || fail "--identifier of three images: $status: $out $err"
}

# The umbrella header as written, from images it does not read.
check_umbrella() {
    mkdir -p inc
    run --umbrella inc/ui.h --byte-order LITTLE_ENDIAN --lvgl 9 --include-dir ../gen --stamp ui.stamp \
        /nowhere/logo.png ui_logo "art/2nd splash.bmp" ui_2nd_splash
    [ "$status" -eq 0 ] && [ -z "$err$out" ] && [ -f ui.stamp ] || fail "--umbrella: status $status, $err$out"
    cat >expected.h <<'EOF'
/* ui.h: generated by pixfold. Do not edit.
 *
 * Each array holds an image as pixfold converts it: RGB565, two bytes a pixel,
 * low byte first (little-endian), so that each pixel reads as a uint16_t on a
 * little-endian CPU, top row first, no header. For an array NAME,
 * NAME_WIDTH and NAME_HEIGHT (in capitals) give the size in pixels,
 * NAME_SIZE its length in bytes, 2 x width x height, and NAME_BYTE_ORDER its
 * byte order: 4321 for big-endian, 1234 for little-endian.
 * NAME_PIXELS is the array as const uint16_t *, one native pixel each.
 * NAME_dsc is its LVGL 9 image descriptor, for lv_image_set_src(img, &NAME_dsc).
 * On AVR the arrays are in program memory: read them with pgm_read_byte()
 * or a display library's PROGMEM call.
 *
 *   ui_logo: logo.png
 *   ui_2nd_splash: 2nd splash.bmp
 */
#ifndef PIXFOLD_HEADER_UI_H_H
#define PIXFOLD_HEADER_UI_H_H

#include <stdint.h>

#include "../gen/ui_logo.h"
#include "../gen/ui_2nd_splash.h"

/* UI_FOREACH(X) expands to X(name, width, height, size) for each image. */
#define UI_FOREACH(X) \
  X(ui_logo, UI_LOGO_WIDTH, UI_LOGO_HEIGHT, UI_LOGO_SIZE) \
  X(ui_2nd_splash, UI_2ND_SPLASH_WIDTH, UI_2ND_SPLASH_HEIGHT, UI_2ND_SPLASH_SIZE)

#endif
EOF
    diff expected.h inc/ui.h >diff.txt || fail "--umbrella wrote:"$'\n'"$(cat diff.txt)"
    # Written only when it changes; the stamp every time.
    touch -d '1 hour ago' inc/ui.h ui.stamp
    run --umbrella inc/ui.h --byte-order LITTLE_ENDIAN --lvgl 9 --include-dir ../gen --stamp ui.stamp \
        /nowhere/logo.png ui_logo "art/2nd splash.bmp" ui_2nd_splash
    [ "$status" -eq 0 ] && [ inc/ui.h -ot ui.stamp ] || fail "--umbrella rewrote an unchanged header, or not the stamp"
    run --umbrella inc/ui.h --stamp ui.stamp /nowhere/logo.png ui_logo
    [ "$status" -eq 0 ] && grep -q 'high byte first (big-endian)' inc/ui.h && ! grep -q ui_2nd inc/ui.h ||
        fail "--umbrella did not rewrite a changed header"
}

# An umbrella header images.h and a per-image header of an image called
# "images" (another call, with HEADER fw.h and PREFIX "") are included
# together: their include guards differ, so both declare what they hold.
check_guards() {
    rm -rf guards && mkdir -p guards/a/img guards/b/img
    "$step" --umbrella guards/a/images.h --include-dir img in.png logo
    "$step" --into guards/a/img in.png logo
    "$step" --umbrella guards/b/fw.h --include-dir img in2.bmp images
    "$step" --into guards/b/img in2.bmp images
    # The header of an image named like the umbrella header's guard, too.
    "$step" --into guards/b in.png header_images_h
    cat >guards/main.c <<'EOF'
#include "images.h"
#include "fw.h"
#include "img/images.h"
#include "header_images_h.h"

#define SUM(name, width, height, size) +size
unsigned long total(void);
unsigned long total(void) {
    return 0 IMAGES_FOREACH(SUM) FW_FOREACH(SUM) + LOGO_WIDTH + IMAGES_WIDTH + HEADER_IMAGES_H_WIDTH
        + sizeof logo + sizeof images + sizeof header_images_h;
}
EOF
    gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -Iguards/a -Iguards/b -c guards/main.c -o guards/main.o 2>guards.log ||
        fail "headers with guards that collide: $(cat guards.log)"
}

# --- strict ----------------------------------------------------------------------

# The sources of each layout, and a program that uses their names: sizeof
# of the complete arrays and, little-endian, NAME_PIXELS, which must be
# clean under -Wcast-align=strict.
check_strict() {
    mkdir -p gen
    "$step" --prefix be_ in.png gen
    "$step" --prefix le_ --byte-order LITTLE_ENDIAN --align 32 --section .ext_flash in2.bmp gen
    cat >gen/use.c <<'EOF'
#include <stdint.h>

#include "be_in.h"
#include "le_in2.h"

/* The arrays have their complete type. */
typedef char be_size_is_known[sizeof be_in == BE_IN_SIZE + 1 ? 1 : -1];
typedef char le_size_is_known[sizeof le_in2 == LE_IN2_SIZE + 1 ? 1 : -1];

unsigned long first_pixel(void);
unsigned long first_pixel(void) {
    const uint16_t *pixels = LE_IN2_PIXELS;
    return pixels[0] + be_in[0] + LE_IN2_BYTE_ORDER + BE_IN_BYTE_ORDER;
}
EOF
    cp gen/use.c gen/use.cpp
    local strict="-Wall -Wextra -Wpedantic -Werror -Wcast-align" cc cxx std file flags checked=""
    for cc in gcc clang clang-19 clang-22 arm-none-eabi-gcc; do
        command -v "$cc" >/dev/null || continue
        flags=$strict
        [[ $cc == *gcc ]] && flags+=" -Wc++-compat -Wcast-align=strict"
        [[ $cc == arm-none-eabi-gcc ]] && flags+=" -mcpu=cortex-m0plus -mthumb"
        if "$cc" -Wunterminated-string-initialization -Werror -x c -c /dev/null -o /dev/null 2>/dev/null; then
            flags+=" -Wunterminated-string-initialization"
        fi
        for std in c99 c11 c2x; do
            for file in gen/*.c; do
                # shellcheck disable=SC2086  # flags are words
                "$cc" -std=$std $flags -Igen -c "$file" -o strict.o 2>strict.log ||
                    fail "$cc -std=$std $flags: $(basename "$file"): $(cat strict.log)"
            done
        done
        checked+=" $cc"
    done
    for cxx in g++ clang++ clang++-19 clang++-22 arm-none-eabi-g++; do
        command -v "$cxx" >/dev/null || continue
        flags="$strict -Wold-style-cast"
        [[ $cxx == g++ || $cxx == *-g++ ]] && flags+=" -Wcast-align=strict"
        [[ $cxx == arm-none-eabi-g++ ]] && flags+=" -mcpu=cortex-m0plus -mthumb"
        for std in c++11 c++17; do
            # shellcheck disable=SC2086  # flags are words
            "$cxx" -std=$std $flags -Igen -c gen/use.cpp -o strict.o 2>strict.log ||
                fail "$cxx -std=$std $flags: the headers are not clean C++: $(cat strict.log)"
        done
        checked+=" $cxx"
    done
    echo "strict flags checked with:$checked"
}

# --- avr -------------------------------------------------------------------------

# A 128 x 64 splash screen (16 KiB) on an ATmega328P (32 KiB of flash, 2 KiB
# of RAM), read with pgm_read_byte() as the header says.
check_avr() {
    local tool
    for tool in avr-gcc avr-g++ avr-size; do
        command -v "$tool" >/dev/null || skip "$tool not found (Debian: gcc-avr, avr-libc)"
    done
    [ -f /usr/lib/avr/include/avr/pgmspace.h ] || skip "avr-libc not found (Debian: avr-libc)"
    "$fixture" png splash.png 128 64 6
    mkdir -p avr
    "$step" --prefix images_ splash.png avr
    cat >avr/main.c <<'EOF'
#include <avr/pgmspace.h>
#include <stdint.h>

#include "images_splash.h"

volatile uint8_t sink;

int main(void) {
    uint16_t i;
    for (i = 0; i < IMAGES_SPLASH_SIZE; i++) {
        sink = pgm_read_byte(&images_splash[i]);
    }
    return 0;
}
EOF
    local std flags="-mmcu=atmega328p -Os -Wall -Wextra -Wpedantic -Wc++-compat -Werror"
    for std in c99 c11; do
        # shellcheck disable=SC2086  # flags are words
        avr-gcc -std=$std $flags -Iavr avr/main.c avr/images_splash.c -o avr/splash.elf 2>avr.log ||
            fail "avr-gcc -std=$std: $(cat avr.log)"
    done
    avr-g++ -std=c++17 -mmcu=atmega328p -Wall -Wextra -Wpedantic -Werror -Iavr -x c++ -c avr/images_splash.c \
        -o avr/cxx.o 2>avr.log || fail "avr-g++: $(cat avr.log)"
    # Berkeley format: text data bss dec hex filename.
    local text data bss
    read -r text data bss _ < <(avr-size avr/splash.elf | tail -n 1)
    echo "ATmega328P: text $text, data $data, bss $bss bytes"
    [ "$text" -ge 16384 ] && [ "$text" -le 32768 ] || fail "the splash screen is not in flash: text $text bytes"
    [ "$((data + bss))" -lt 256 ] || fail "the splash screen takes RAM: data $data, bss $bss bytes"
}

case $mode in
cli) check_cli ;;
strict) check_strict ;;
avr) check_avr ;;
*) fail "unknown mode $mode" ;;
esac
echo "PASS: $mode"
