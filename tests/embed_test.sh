#!/usr/bin/env bash
# Checks the CMake package that embeds images, from consumer projects.
#   installed  embed/example with extra images of awkward names and sizes,
#              through find_package() on an installed tree moved after
#              installing, built with Ninja (Make without it); also the
#              identifier rule of the step program against the CMake one;
#   subdir     the same through add_subdirectory() of the source tree, with Make;
#   cases      a table of small consumer projects, one behaviour each: image
#              sets of two libraries, images named like C library functions,
#              options, a target of another directory, a raw file in a
#              subfolder, a call of 20 images sharing 16 rules, configure
#              errors, and the generated sources under strict flags with
#              every compiler at hand;
#   cross      a Cortex-M0+ static library built with arm-none-eabi-gcc, once
#              against the installed tree and once through add_subdirectory
#              with no host step program anywhere (pixfold builds its own),
#              little-endian, aligned to 32, in a section of its own.
# Arrays are compared byte for byte with pixfold's own output (bytes swapped
# for LITTLE_ENDIAN).
# Usage: embed_test.sh installed|subdir|cases|cross BUILD_DIR SOURCE_DIR MAKE_FIXTURE
# MAKE_FIXTURE is tests/make_fixture.cpp built: it writes the test images.
# Exits 77 (reported by CTest as skipped) when a tool the check needs is missing.
set -euo pipefail

mode=$1
build=$2
src=$3
fixture=$4
pixfold=$build/pixfold
step=$build/pixfold-embed-image

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-embed-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out
mkdir -p "$out"

# make_image FILE KIND WIDTH HEIGHT [SEED]: a BMP or PNG of the test picture.
make_image() {
    mkdir -p "$(dirname "$1")"
    "$fixture" "$2" "$1" "$3" "$4" "${5:-0}"
}

# Prints what pixfold's output for image is, in byte order order, into file.
reference_bytes() {
    local image=$1 order=$2 file=$3
    "$pixfold" "$image" "$file.raw" >/dev/null || fail "pixfold refuses $image"
    if [ "$order" = LITTLE_ENDIAN ]; then
        dd if="$file.raw" of="$file" conv=swab status=none
    else
        mv "$file.raw" "$file"
    fi
    rm -f "$file.raw"
}

# Builds $bdir; the log is in $tmp/build.log.
build() {
    cmake --build "$bdir" -j2 >"$tmp/build.log" 2>&1
}

# Fails unless the last build log has exactly N lines matching the pattern.
expect_lines() {
    local n=$1 pattern=$2 what=$3 got
    got=$(grep -c -E -e "$pattern" "$tmp/build.log" || true)
    [ "$got" -eq "$n" ] || fail "$what: expected $n lines matching '$pattern', got $got:"$'\n'"$(cat "$tmp/build.log")"
}

# Configures $bdir from the folder $1 with the remaining arguments.
configure() {
    local from=$1
    shift
    cmake -S "$from" -B "$bdir" "$@" >"$tmp/configure.log" 2>&1 ||
        fail "configure of $from failed: $(cat "$tmp/configure.log")"
}

# Installs pixfold under $tmp/staging, then moves it to $prefix: the package
# must work where it lands.
install_moved() {
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$tmp/staging" >"$tmp/install.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$tmp/install.log")"
    mv "$tmp/staging" "$prefix"
}

generator() {
    if command -v ninja >/dev/null; then echo Ninja; else echo "Unix Makefiles"; fi
}

# A refused image fails the build with pixfold's own lines, and keeps failing:
# no array of the old picture is left to link. Image $1, whose identifier is
# $2, is restored after.
check_refused() {
    local image=$1 id=$2 round
    cp "$image" "$tmp/good"
    sleep 1
    "$fixture" refused "$image"
    "$pixfold" "$image" "$tmp/refused.bin" >"$tmp/refused.log" 2>&1 && fail "pixfold converts the refused image"
    for round in 1 2; do
        ! build || fail "build $round with a refused image succeeded"
        # Each of pixfold's lines for the file, once.
        [ "$(grep -c -F -x -f "$tmp/refused.log" "$tmp/build.log")" -eq "$(wc -l <"$tmp/refused.log")" ] ||
            fail "build $round with a refused image does not show pixfold's lines"$'\n'"$(cat "$tmp/refused.log")"$'\n'"in:"$'\n'"$(cat "$tmp/build.log")"
        [ -z "$(find "$bdir" -name "$id.[ch]")" ] || fail "build $round with a refused image left the sources of $id"
    done
    cp "$tmp/good" "$image"
    build || fail "build after fixing the refused image failed: $(cat "$tmp/build.log")"
}

# --- The example ----------------------------------------------------------------

# The images embedded, relative to the consumer's folder, and the identifier
# each one must get. The first two are the example's own.
images=("assets/splash.png" "assets/icon-ok.bmp" "assets/2nd splash.v2.bmp" "assets/ñandú-icon.bmp"
        "assets/with space/x-y.z.bmp" "assets/icon日本.bmp" "../shared art/UPPER-Case.bmp")
ids=(images_splash images_icon_ok images_2nd_splash_v2 images__and__icon images_x_y_z images_icon__
     images_UPPER_Case)

make_example() {
    consumer=$tmp/src
    cp -R "$src/embed/example" "$consumer"
    make_image "$consumer/${images[2]}" bmp 7 5 1
    make_image "$consumer/${images[3]}" bmp 3 3 2
    make_image "$consumer/${images[4]}" bmp 5 1 3
    make_image "$consumer/${images[5]}" png 1 4 4
    make_image "$consumer/${images[6]}" bmp 4 4 5
}

extra_images() {
    local IFS=';'
    echo "${images[*]:2}"
}

# Runs pixfold on image k into $out/k.bin and sets ref_line to what the
# example must print for it. The size is read from the file itself.
reference() {
    local k=$1 size sum
    size=$("$fixture" size "$consumer/${images[$k]}")
    [ "$("$pixfold" "$consumer/${images[$k]}" "$out/$k.bin")" = "Loaded image, $size pixels." ] ||
        fail "pixfold does not convert ${images[$k]} as a $size image"
    read -r sum _ < <(cksum <"$out/$k.bin")
    ref_line="${ids[$k]} $size, $(wc -c <"$out/$k.bin" | tr -d ' ') bytes, cksum $sum"
}

# Every array, size and checksum the example prints, against pixfold's output
# for the same file; the raw file of pixfold_convert() too.
verify_example() {
    local k expected="" actual
    for k in "${!images[@]}"; do
        reference "$k"
        expected+="$ref_line"$'\n'
        "$bdir/embed_example" --dump "${ids[$k]}" >"$out/dump" || fail "--dump ${ids[$k]} failed"
        cmp -s "$out/dump" "$out/$k.bin" || fail "array ${ids[$k]} differs from pixfold's output for ${images[$k]}"
    done
    actual=$("$bdir/embed_example") || fail "embed_example failed"
    [ "$actual"$'\n' = "$expected" ] || fail "embed_example printed:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
    cmp -s "$bdir/splash.bin" "$out/0.bin" || fail "pixfold_convert() output differs from pixfold's"
}

# The host checks, through the package and a generator; $2 is the step
# program to make look rebuilt; the rest are configure arguments.
check_host() {
    local generator=$1 rebuilt=$2
    shift 2
    bdir=$tmp/build
    configure "$consumer" -G "$generator" -DCMAKE_C_FLAGS="-std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror" \
        "-DEXAMPLE_EXTRA_IMAGES=$(extra_images)" "$@"
    build || fail "first build failed: $(cat "$tmp/build.log")"
    expect_lines 7 'Embedding ' "first build"
    verify_example

    # A no-op build does nothing.
    build || fail "no-op build failed"
    expect_lines 0 'Embedding |Converting |Building |Linking ' "no-op build"
    if [ "$generator" = Ninja ]; then
        [ "$(cd "$bdir" && ninja -n)" = "ninja: no work to do." ] || fail "ninja -n: $(cd "$bdir" && ninja -n)"
    fi

    # Touching an image reconverts it alone, and the same bytes compile nothing.
    sleep 1
    touch "$consumer/assets/icon-ok.bmp"
    build || fail "build after touch failed"
    expect_lines 1 'Embedding ' "after touching one image"
    expect_lines 1 'Embedding .*/assets/icon-ok\.bmp ' "after touching one image"
    expect_lines 0 'Building |Linking ' "after touching one image"

    # New pixels, same size: that image's array recompiles, nothing else.
    sleep 1
    make_image "$consumer/${images[2]}" bmp 7 5 9
    build || fail "build after edit failed"
    expect_lines 1 'Embedding .*/assets/2nd splash\.v2\.bmp ' "after editing one image"
    expect_lines 1 'Embedding ' "after editing one image"
    expect_lines 1 'Building C object' "after editing one image"
    expect_lines 1 'Building C object .*/images_2nd_splash_v2\.c\.o' "after editing one image"
    verify_example

    # A new size changes the header too, so the program's source recompiles.
    sleep 1
    make_image "$consumer/${images[2]}" bmp 6 2 9
    build || fail "build after resize failed"
    expect_lines 1 'Embedding ' "after resizing one image"
    expect_lines 2 'Building C object' "after resizing one image"
    expect_lines 1 'Building C object .*/main\.c\.o' "after resizing one image"
    verify_example

    # A rebuilt step program reconverts every image.
    sleep 1
    touch "$rebuilt"
    build || fail "build after a new step program failed"
    expect_lines 7 'Embedding ' "after a new step program"
    expect_lines 1 'Converting ' "after a new step program"
    expect_lines 0 'Building ' "after a new step program"

    check_refused "$consumer/${images[3]}" "${ids[3]}"
    verify_example
}

# The step program derives an identifier from a file name and a prefix by
# the rule the CMake functions apply at configure time (the web page relies
# on it): both, on names that test every branch of the rule.
check_identifiers() {
    local names=("${images[@]}" "icon.png" "a.b.c.png" ".png" "..png" "noext" "2-splash screen.png"
                 "dir.v2/x" "日本.png" "é.bmp" $'x\xffy.bmp' $'\xc3.png' "UPPER lower.BMP" "9.png" "_x.png")
    local prefixes=("" "px_" "fw" "_" "images_")
    local i name prefix ours theirs
    for i in "${!names[@]}"; do
        name=${names[$i]}
        prefix=${prefixes[$((i % ${#prefixes[@]}))]}
        ours=$("$step" --identifier --prefix "$prefix" "$name") || fail "--identifier failed on $name"
        theirs=$(cmake "-DNAME=$name" "-DPREFIX=$prefix" -P "$tmp/identifier.cmake" 2>&1) ||
            fail "the CMake rule failed on $name: $theirs"
        [ "$ours" = "$theirs" ] ||
            fail "\"$name\" with prefix \"$prefix\": the step program says $ours, the CMake functions $theirs"
    done
    # The page names files without folders; so does the rule.
    [ "$("$step" --identifier --prefix px_ "2-splash screen.png")" = px_2_splash_screen ] || fail "px_2_splash_screen"
    [ "$("$step" --identifier --prefix "" "2-splash screen.png")" = _2_splash_screen ] || fail "_2_splash_screen"
}

write_identifier_script() {
    cat >"$tmp/identifier.cmake" <<EOF
include("$src/embed/pixfoldEmbed.cmake")
_pixfold_identifier("\${NAME}" "\${PREFIX}" id)
message("\${id}")
EOF
}

# --- The table of consumer cases -------------------------------------------------

# A program that writes every array of its images to NAME.bin in the working
# folder and prints "NAME WIDTH x HEIGHT BYTE_ORDER", checking the size and
# the alignment. case.h, written per case, includes the headers and defines
# FOREACH(X) and ALIGNMENT.
write_dump_program() {
    cat >"$1/dump.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>

#include "case.h"

static int dump(const char *name, const uint8_t *data, long width, long height, unsigned long size, long order) {
    char path[256];
    FILE *file;
    if ((uintptr_t)data % ALIGNMENT != 0) {
        fprintf(stderr, "%s is not aligned to %d bytes\n", name, ALIGNMENT);
        return 1;
    }
    if (size != 2ul * (unsigned long)width * (unsigned long)height) {
        fprintf(stderr, "%s: size %lu for %ld x %ld\n", name, size, width, height);
        return 1;
    }
    snprintf(path, sizeof path, "%s.bin", name);
    file = fopen(path, "wb");
    if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    printf("%s %ld x %ld %ld\n", name, width, height, order);
    return 0;
}

int main(void) {
    int failed = 0;
#define DUMP(name, width, height, size) failed |= dump(#name, name, width, height, size, name##_ORDER);
    FOREACH(DUMP)
    return failed;
}
EOF
}

# Runs the dump program $bdir/$1 and checks each "ID IMAGE ORDER" argument:
# the array ID holds pixfold's bytes for IMAGE (relative to $case_dir) in
# that byte order, with its size and byte-order macro.
expect_arrays() {
    local program=$1 entry id image order expected="" got
    shift
    mkdir -p "$out/dump"
    (cd "$out/dump" && rm -f ./*.bin && "$bdir/$program" >"$out/dump.txt") || fail "$program failed"
    for entry in "$@"; do
        read -r id image order <<<"$entry"
        reference_bytes "$case_dir/$image" "$order" "$out/ref.bin"
        cmp -s "$out/dump/$id.bin" "$out/ref.bin" || fail "$case_name: $id differs from pixfold's $order bytes for $image"
        [ "$order" = LITTLE_ENDIAN ] && order=1234 || order=4321
        expected+="$id $("$fixture" size "$case_dir/$image") $order"$'\n'
    done
    got=$(cat "$out/dump.txt")
    [ "$got"$'\n' = "$expected" ] || fail "$case_name: $program printed:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
}

# Starts a case in a fresh folder: $case_dir, with dump.c and $bdir.
new_case() {
    case_name=$1
    case_dir=$tmp/cases/$case_name
    bdir=$tmp/cases/$case_name-build
    mkdir -p "$case_dir"
    write_dump_program "$case_dir"
}

# Every consumer states how it finds pixfold: through the installed package.
find_line() {
    echo "cmake_minimum_required(VERSION 3.20)"
    echo "project($case_name LANGUAGES C)"
    echo "find_package(pixfold 2 REQUIRED)"
}

# Case 1 of the issue: one file stem in two image sets, two libraries linked
# into one program. The default prefixes keep the arrays apart; bare names
# stop configuration, naming both images and both headers.
case_two_sets() {
    new_case two_sets
    make_image "$case_dir/ui/icon.bmp" bmp 16 16 1
    make_image "$case_dir/boot/icon.png" png 32 32 2
    cat >"$case_dir/case.h" <<'EOF'
#include "ui_images.h"
#include "boot_images.h"
#define FOREACH(X) UI_IMAGES_FOREACH(X) BOOT_IMAGES_FOREACH(X)
#define ALIGNMENT 4
#define ui_images_icon_ORDER UI_IMAGES_ICON_BYTE_ORDER
#define boot_images_icon_ORDER BOOT_IMAGES_ICON_BYTE_ORDER
EOF
    {
        find_line
        echo 'add_library(ui STATIC)'
        echo 'pixfold_add_images(ui HEADER ui_images.h IMAGES ui/icon.bmp ${UI_PREFIX})'
        echo 'add_library(boot STATIC)'
        echo 'pixfold_add_images(boot HEADER boot_images.h IMAGES boot/icon.png ${BOOT_PREFIX})'
        echo 'add_executable(dump dump.c)'
        echo 'target_link_libraries(dump PRIVATE ui boot)'
        echo 'target_include_directories(dump PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
    } >"$case_dir/CMakeLists.txt"
    configure "$case_dir" "$@"
    build || fail "two_sets: build failed: $(cat "$tmp/build.log")"
    expect_arrays dump "ui_images_icon ui/icon.bmp BIG_ENDIAN" "boot_images_icon boot/icon.png BIG_ENDIAN"
    expect_configure_error "$case_dir" \
        '"ui/icon.bmp" (HEADER ui_images.h) and "boot/icon.png" (HEADER boot_images.h) both give the identifier icon' \
        "-DUI_PREFIX=PREFIX;" "-DBOOT_PREFIX=PREFIX;" "$@"
}

# Case 2: images named like C library functions and C23's macros, in a
# program that calls them, as C2x with warnings as errors.
case_libc_names() {
    new_case libc_names
    local name
    for name in write open close exit send remove; do make_image "$case_dir/icons/$name.png" png 2 2 3; done
    make_image "$case_dir/icons/size.png" png 3 1 4
    cat >"$case_dir/case.h" <<'EOF'
#include "icons.h"
#define FOREACH(X) ICONS_FOREACH(X)
#define ALIGNMENT 4
#define icons_size_ORDER ICONS_SIZE_BYTE_ORDER
#define icons_write_ORDER ICONS_WRITE_BYTE_ORDER
EOF
    cat >"$case_dir/calls.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "icons.h"

/* Uses what the icons are named after; SIZE_WIDTH is C23's, from <stdint.h>. */
int main(void) {
    printf("%d %d\n", ICONS_SIZE_WIDTH, ICONS_SIZE_HEIGHT);
    fflush(stdout);
    if (write(1, "write works\n", 12) != 12) {
        return 1;
    }
    exit(0);
}
EOF
    {
        find_line
        echo 'add_executable(calls calls.c)'
        echo 'pixfold_add_images(calls HEADER icons.h IMAGES icons/write.png icons/open.png icons/close.png'
        echo '  icons/exit.png icons/send.png icons/remove.png icons/size.png)'
        echo 'add_executable(dump dump.c)'
        echo 'pixfold_add_images(dump HEADER dump_icons.h IMAGES icons/write.png icons/size.png PREFIX icons_)'
        echo 'target_include_directories(dump PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
    } >"$case_dir/CMakeLists.txt"
    # The second call takes the first's identifiers on purpose: that stops.
    expect_configure_error "$case_dir" \
        '"icons/write.png" (HEADER icons.h) and "icons/write.png" (HEADER dump_icons.h) both give the identifier icons_write' \
        -DCMAKE_C_FLAGS="-std=c2x -Wall -Wextra -Werror" "$@"
    sed -i.orig -e 's/PREFIX icons_/PREFIX dump_/' "$case_dir/CMakeLists.txt"
    sed -i.orig -e 's/icons\.h/dump_icons.h/; s/ICONS_FOREACH/DUMP_ICONS_FOREACH/; s/icons_\([a-z]*\)_ORDER ICONS_/dump_\1_ORDER DUMP_/' \
        "$case_dir/case.h"
    configure "$case_dir" -DCMAKE_C_FLAGS="-std=c2x -Wall -Wextra -Werror" "$@"
    build || fail "libc_names: build failed: $(cat "$tmp/build.log")"
    [ "$("$bdir/calls")" = $'3 1\nwrite works' ] || fail "libc_names: the program calling write() and exit() broke"
    expect_arrays dump "dump_write icons/write.png BIG_ENDIAN" "dump_size icons/size.png BIG_ENDIAN"
}

# PREFIX, BYTE_ORDER and ALIGN together, and each byte order of
# pixfold_convert(): case 3's output subfolder under Make, where it was
# missing.
case_options() {
    new_case options
    make_image "$case_dir/art/icon.bmp" bmp 5 3 6
    make_image "$case_dir/art/logo.png" png 4 2 7
    cat >"$case_dir/case.h" <<'EOF'
#include "gfx.h"
#define FOREACH(X) GFX_FOREACH(X)
#define ALIGNMENT 32
#define fw_icon_ORDER FW_ICON_BYTE_ORDER
#define fw_logo_ORDER FW_LOGO_BYTE_ORDER
EOF
    {
        find_line
        echo 'add_executable(dump dump.c)'
        echo 'target_include_directories(dump PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
        echo 'pixfold_add_images(dump HEADER gfx.h IMAGES art/icon.bmp art/logo.png'
        echo '                   PREFIX fw_ BYTE_ORDER LITTLE_ENDIAN ALIGN 32)'
        echo 'pixfold_convert(OUTPUT raw/icon.bin INPUT art/icon.bmp)'
        echo 'pixfold_convert(OUTPUT raw/le/icon.bin INPUT art/icon.bmp BYTE_ORDER LITTLE_ENDIAN)'
        echo 'add_custom_target(raw ALL DEPENDS raw/icon.bin raw/le/icon.bin)'
    } >"$case_dir/CMakeLists.txt"
    configure "$case_dir" -G "Unix Makefiles" "$@"
    build || fail "options: build failed: $(cat "$tmp/build.log")"
    expect_arrays dump "fw_icon art/icon.bmp LITTLE_ENDIAN" "fw_logo art/logo.png LITTLE_ENDIAN"
    reference_bytes "$case_dir/art/icon.bmp" BIG_ENDIAN "$out/ref.bin"
    cmp -s "$bdir/raw/icon.bin" "$out/ref.bin" || fail "options: raw/icon.bin differs from pixfold's output"
    reference_bytes "$case_dir/art/icon.bmp" LITTLE_ENDIAN "$out/ref.bin"
    cmp -s "$bdir/raw/le/icon.bin" "$out/ref.bin" || fail "options: raw/le/icon.bin is not pixfold's output swapped"
    # The generated sources, kept for the strict-flags case.
    generated=$bdir/pixfold/dump
}

# Case 4: the call in a subdirectory, on a target of the parent, under Make
# and Ninja.
case_parent_target() {
    local generator
    for generator in "Unix Makefiles" Ninja; do
        command -v ninja >/dev/null || [ "$generator" != Ninja ] || continue
        new_case parent_target
        make_image "$case_dir/images/art/splash.png" png 6 4 8
        cat >"$case_dir/case.h" <<'EOF'
#include "splash.h"
#define FOREACH(X) SPLASH_FOREACH(X)
#define ALIGNMENT 4
#define splash_splash_ORDER SPLASH_SPLASH_BYTE_ORDER
EOF
        {
            find_line
            echo 'add_executable(dump dump.c)'
            echo 'target_include_directories(dump PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
            echo 'add_subdirectory(images)'
        } >"$case_dir/CMakeLists.txt"
        echo 'pixfold_add_images(dump HEADER splash.h IMAGES art/splash.png)' >"$case_dir/images/CMakeLists.txt"
        configure "$case_dir" -G "$generator" "$@"
        build || fail "parent_target ($generator): build failed: $(cat "$tmp/build.log")"
        expect_arrays dump "splash_splash images/art/splash.png BIG_ENDIAN"
        rm -rf "$case_dir" "$bdir"
    done
}

# A call of 20 images makes 16 rules, neighbouring images sharing one: i4
# and i5 share the fourth. What a touched, edited or refused image rebuilds
# is still that image's array alone.
case_many_images() {
    new_case many
    local k list="" entries=()
    {
        echo '#include "many.h"'
        echo '#define FOREACH(X) MANY_FOREACH(X)'
        echo '#define ALIGNMENT 4'
    } >"$case_dir/case.h"
    for k in $(seq 1 20); do
        make_image "$case_dir/icons/i$k.png" png 2 "$((k % 3 + 1))" "$k"
        list+=" icons/i$k.png"
        entries+=("many_i$k icons/i$k.png BIG_ENDIAN")
        echo "#define many_i${k}_ORDER MANY_I${k}_BYTE_ORDER" >>"$case_dir/case.h"
    done
    {
        find_line
        echo 'add_executable(dump dump.c)'
        echo 'target_include_directories(dump PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
        echo "pixfold_add_images(dump HEADER many.h IMAGES$list)"
    } >"$case_dir/CMakeLists.txt"
    configure "$case_dir" "$@"
    build || fail "many: build failed: $(cat "$tmp/build.log")"
    expect_lines 20 'Embedding ' "many: first build"
    expect_arrays dump "${entries[@]}"

    sleep 1
    touch "$case_dir/icons/i5.png"
    build || fail "many: build after touch failed"
    # The rule of i4 and i5 runs, and names i5 alone.
    expect_lines 1 'Embedding .*/icons/i5\.png with pixfold' "many: after touching one image"
    expect_lines 1 'Embedding ' "many: after touching one image"
    expect_lines 0 'Building |Linking ' "many: after touching one image"

    sleep 1
    make_image "$case_dir/icons/i5.png" png 2 3 99
    build || fail "many: build after edit failed"
    expect_lines 1 'Embedding ' "many: after editing one image"
    expect_lines 1 'Building C object' "many: after editing one image"
    expect_lines 1 'Building C object .*/many_i5\.c\.o' "many: after editing one image"
    expect_arrays dump "${entries[@]}"

    check_refused "$case_dir/icons/i5.png" many_i5
}

# Configuration stops with the message; arguments after it go to cmake.
expect_configure_error() {
    local from=$1 message=$2
    shift 2
    if cmake -S "$from" -B "$tmp/errors" "$@" >"$tmp/configure.log" 2>&1; then
        fail "configure of $from with $* succeeded; expected: $message"
    fi
    # CMake wraps long messages; compare with the line breaks undone.
    tr -s ' \n' ' ' <"$tmp/configure.log" | grep -q -F "$message" ||
        fail "configure with $* does not say: $message"$'\n'"$(cat "$tmp/configure.log")"
    rm -rf "$tmp/errors"
}

# Configure errors, each with the words its message must hold: one project,
# its call's arguments given per case.
case_configure_errors() {
    new_case errors
    local name
    for name in a-b "a b" Logo logo int; do make_image "$case_dir/assets/$name.bmp" bmp 1 1 0; done
    {
        find_line
        echo 'add_executable(dump dump.c)'
        echo 'pixfold_add_images(dump HEADER images.h ${CALL})'
    } >"$case_dir/CMakeLists.txt"
    local cases=(
        'IMAGES;assets/a-b.bmp;assets/a b.bmp|"assets/a-b.bmp" (HEADER images.h) and "assets/a b.bmp" (HEADER images.h) both give the identifier images_a_b'
        'IMAGES;assets/Logo.bmp;assets/logo.bmp|"assets/Logo.bmp" (HEADER images.h) and "assets/logo.bmp" (HEADER images.h) both give the macros IMAGES_LOGO_WIDTH'
        'IMAGES;assets/int.bmp;PREFIX;|"assets/int.bmp" gives the identifier int, a C keyword'
        'IMAGES;assets/missing.bmp|image "assets/missing.bmp" not found'
        'IMAGES;assets/logo.bmp;assets/logo.bmp|image "assets/logo.bmp" is listed twice'
        'IMAGES;assets/logo.bmp;PREFIX;2d_|PREFIX "2d_" cannot begin a C identifier'
        'IMAGES;assets/logo.bmp;PREFIX;a-b|PREFIX "a-b" cannot begin a C identifier'
        'IMAGES;assets/logo.bmp;ALIGN;3|ALIGN must be a power of two from 4 to 4096, not "3"'
        'IMAGES;assets/logo.bmp;ALIGN;8192|ALIGN must be a power of two from 4 to 4096, not "8192"'
        'IMAGES;assets/logo.bmp;BYTE_ORDER;PDP_ENDIAN|BYTE_ORDER must be BIG_ENDIAN or LITTLE_ENDIAN'
    )
    local entry
    for entry in "${cases[@]}"; do
        expect_configure_error "$case_dir" "${entry#*|}" "-DCALL=${entry%%|*}" "$@"
    done
}

# Case 5: the generated sources compile without a warning under strict flags
# as C99, C11 and C2x (with -Wc++-compat where the compiler has it), and the
# headers as C++11 and C++17, with each compiler at hand: the host's cc,
# clang, the newest clang Debian offers here, arm-none-eabi-gcc.
check_strict() {
    local dir=$1 header=$2 cc cxx std file flags checked=""
    local strict="-Wall -Wextra -Wpedantic -Werror"
    for cc in gcc clang clang-19 clang-22 arm-none-eabi-gcc; do
        command -v "$cc" >/dev/null || continue
        flags=$strict
        # Clang warns about unknown options; -Wc++-compat is GCC's.
        [[ $cc == *gcc ]] && flags+=" -Wc++-compat"
        [[ $cc == arm-none-eabi-gcc ]] && flags+=" -mcpu=cortex-m0plus -mthumb"
        if "$cc" -Wunterminated-string-initialization -Werror -x c -c /dev/null -o /dev/null 2>/dev/null; then
            flags+=" -Wunterminated-string-initialization"
        fi
        for std in c99 c11 c2x; do
            for file in "$dir"/*.c; do
                # shellcheck disable=SC2086  # flags are words
                "$cc" -std=$std $flags -c "$file" -o "$tmp/strict.o" 2>"$tmp/strict.log" ||
                    fail "$cc -std=$std $flags: $(basename "$file"): $(cat "$tmp/strict.log")"
            done
        done
        checked+=" $cc"
    done
    for cxx in g++ clang++ clang++-19 clang++-22; do
        command -v "$cxx" >/dev/null || continue
        for std in c++11 c++17; do
            "$cxx" -std=$std $strict -fsyntax-only -x c++ -I "$(dirname "$header")" "$header" 2>"$tmp/strict.log" ||
                fail "$cxx -std=$std: $(basename "$header") is not clean C++: $(cat "$tmp/strict.log")"
        done
        checked+=" $cxx"
    done
    echo "strict flags checked with:$checked"
}

# --- Modes -------------------------------------------------------------------------

case $mode in
installed)
    install_moved
    make_example
    check_host "$(generator)" "$prefix/libexec/pixfold/pixfold-embed-image" "-DCMAKE_PREFIX_PATH=$prefix"
    write_identifier_script
    check_identifiers
    # The package works without a version asked for, and refuses the old one.
    bdir=$tmp/versions
    mkdir -p "$tmp/versions-src"
    for request in "" "2" "2.0" "1"; do
        printf 'cmake_minimum_required(VERSION 3.20)\nproject(v LANGUAGES C)\nfind_package(pixfold %s REQUIRED)\n' \
            "$request" >"$tmp/versions-src/CMakeLists.txt"
        if cmake -S "$tmp/versions-src" -B "$bdir" "-DCMAKE_PREFIX_PATH=$prefix" >"$tmp/configure.log" 2>&1; then
            [ "$request" != 1 ] || fail "find_package(pixfold 1) accepted version 2"
        else
            [ "$request" = 1 ] || fail "find_package(pixfold $request) failed: $(cat "$tmp/configure.log")"
        fi
        rm -rf "$bdir"
    done
    ;;

subdir)
    make_example
    bdir=$tmp/build
    check_host "Unix Makefiles" "$bdir/pixfold/pixfold-embed-image" "-DPIXFOLD_SOURCE_DIR=$src"
    # pixfold's own tests are not built and its default build type is not forced.
    [ ! -e "$bdir/pixfold/tests" ] || fail "pixfold's tests were configured in the consumer"
    grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$bdir/CMakeCache.txt" || fail "the consumer's build type was changed"
    ;;

cases)
    install_moved
    args=("-DCMAKE_PREFIX_PATH=$prefix")
    case_two_sets "${args[@]}" -G "$(generator)"
    case_libc_names "${args[@]}" -G "$(generator)"
    case_options "${args[@]}"
    check_strict "$generated" "$tmp/cases/options-build/gfx.h"
    case_parent_target "${args[@]}"
    case_many_images "${args[@]}" -G "$(generator)"
    case_configure_errors "${args[@]}"
    ;;

cross)
    for tool in arm-none-eabi-gcc arm-none-eabi-g++ arm-none-eabi-objdump arm-none-eabi-objcopy arm-none-eabi-ar; do
        command -v "$tool" >/dev/null || skip "$tool not found (Debian: gcc-arm-none-eabi, libnewlib-arm-none-eabi)"
    done
    install_moved
    make_example
    # Default placement through the installed package (found with the host's
    # pixfold on CMAKE_PREFIX_PATH); then through add_subdirectory, with no
    # host step program given: pixfold builds its own. That one also puts the
    # arrays in a section of their own, little-endian, aligned to 32.
    for variant in installed subdir; do
        bdir=$tmp/cross-$variant
        if [ "$variant" = installed ]; then
            args=("-DCMAKE_PREFIX_PATH=$prefix")
            section="" order=BIG_ENDIAN align=4
        else
            section=.flash_rodata order=LITTLE_ENDIAN align=32
            args=("-DPIXFOLD_SOURCE_DIR=$src" "-DEXAMPLE_SECTION=$section" "-DEXAMPLE_BYTE_ORDER=$order"
                  "-DEXAMPLE_ALIGN=$align")
        fi
        # No CMAKE_C_FLAGS here: it would replace the toolchain's -mcpu.
        configure "$consumer" -G "$(generator)" -DCMAKE_TOOLCHAIN_FILE="$consumer/cortex-m0plus.cmake" \
            "-DEXAMPLE_EXTRA_IMAGES=$(extra_images)" "${args[@]}"
        build || fail "$variant: cross build failed: $(cat "$tmp/build.log")"
        if [ "$variant" = subdir ]; then
            # Nothing for the host was installed or named: the step program
            # ran was built here, and pixfold itself not for the target.
            [ -x "$bdir/pixfold/host/pixfold-embed-image" ] ||
                fail "subdir: pixfold did not build its host step program: $(grep -i embed_executable "$bdir/CMakeCache.txt")"
            [ ! -e "$bdir/pixfold/pixfold" ] || fail "$variant: pixfold was built for the target"
        fi
        objects=$tmp/objects-$variant
        mkdir -p "$objects"
        (cd "$objects" && arm-none-eabi-ar x "$bdir/libembed_images.a")
        for k in "${!images[@]}"; do
            id=${ids[$k]}
            object=$objects/$id.c.obj
            [ -f "$object" ] || fail "$variant: no object for $id in libembed_images.a: $(ls "$objects")"
            where=$(arm-none-eabi-objdump -t "$object" | awk -v id="$id" '$NF == id { print $(NF - 2) }')
            [ -n "$where" ] || fail "$variant: no symbol $id in $object"
            if [ -n "$section" ]; then
                [ "$where" = "$section" ] || fail "$variant: $id is in $where, not $section"
            else
                [[ $where == .rodata* ]] || fail "$variant: $id is in $where, not .rodata"
            fi
            # The section's line (alignment last), then its flags.
            read -r alignment flags < <(arm-none-eabi-objdump -h "$object" |
                awk -v s="$where" 'found { print a, $0; exit } $2 == s { a = $NF; found = 1 }')
            [[ $flags == *ALLOC* && $flags == *READONLY* ]] || fail "$variant: $where of $id is not read-only data: $flags"
            [ "$((1 << ${alignment#2\*\*}))" -ge "$align" ] ||
                fail "$variant: $where of $id is aligned to $alignment, less than $align bytes"
            # The array is the image's bytes and the string's closing NUL.
            arm-none-eabi-objcopy -O binary --only-section="$where" "$object" "$out/section.bin"
            reference_bytes "$consumer/${images[$k]}" "$order" "$out/ref.bin"
            printf '\0' >>"$out/ref.bin"
            cmp -s "$out/section.bin" "$out/ref.bin" ||
                fail "$variant: $id differs from pixfold's $order output for ${images[$k]}"
        done
    done
    check_refused "$consumer/${images[4]}" "${ids[4]}"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
