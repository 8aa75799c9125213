#!/usr/bin/env bash
# Checks the CMake package that embeds images, from a consumer project: a copy
# of examples/embed with extra images of awkward names and sizes.
#   installed  find_package() on an installed tree, moved after installing,
#              built with Ninja (Make without it); also the configure errors;
#   subdir     add_subdirectory() of the source tree, built with Make;
#   cross      a Cortex-M0+ static library built with arm-none-eabi-gcc, once
#              against the installed tree and once through add_subdirectory
#              with a linker section: sections, alignment and bytes, and a
#              refused image (cross builds convert through the CMake script).
# The host modes compare every array, width and height with pixfold's output,
# and check what a touched, edited, refused or reconverted image rebuilds.
# Usage: embed_test.sh installed|subdir|cross BUILD_DIR SOURCE_DIR
# Exits 77 (reported by CTest as skipped) when a tool the check needs is missing.
set -euo pipefail

mode=$1
build=$2
src=$3
pixfold=$build/pixfold

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-embed-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
consumer=$tmp/src
cp -R "$src/examples/embed" "$consumer"
out=$tmp/out
mkdir -p "$out"

# Writes a 24-bit bottom-up BMP of W x H pixels whose colours depend on SEED,
# with rows padded to four bytes as the format requires.
make_bmp() {
    local file=$1 w=$2 h=$3 seed=$4 x y data="" pad
    local row=$(((w * 3 + 3) / 4 * 4))
    le() {  # value, bytes
        local i byte
        for ((i = 0; i < $2; i++)); do
            printf -v byte '\\%03o' $((($1 >> (8 * i)) & 255))
            data+=$byte
        done
    }
    data+='BM'
    le $((54 + row * h)) 4; le 0 4; le 54 4
    le 40 4; le "$w" 4; le "$h" 4; le 1 2; le 24 2; le 0 4; le $((row * h)) 4
    le 2835 4; le 2835 4; le 0 4; le 0 4
    for ((y = 0; y < h; y++)); do
        for ((x = 0; x < w; x++)); do
            le $(((x * 40 + y * 3 + seed * 101) & 255)) 1       # blue
            le $(((y * 50 + x * 7 + seed * 29) & 255)) 1        # green
            le $(((x * y * 13 + seed * 53 + 128) & 255)) 1      # red
        done
        for ((pad = w * 3; pad < row; pad++)); do le 0 1; done
    done
    mkdir -p "$(dirname "$file")"
    # shellcheck disable=SC2059  # the data is octal escapes for printf
    printf "$data" >"$file"
}

# A BMP pixfold refuses: 16 bits per pixel.
make_refused_bmp() {
    make_bmp "$1" 2 2 0
    printf '\020' | dd of="$1" bs=1 seek=28 conv=notrunc status=none
}

# The images embedded, relative to the consumer's folder, and the identifier
# each one must get. The first two are the example's own.
images=("assets/splash.png" "assets/icon-ok.bmp" "assets/2nd splash.v2.bmp" "assets/ñandú-icon.bmp"
        "assets/with space/x-y.z.bmp" "assets/icon日本.bmp" "../shared art/UPPER-Case.bmp")
ids=(splash icon_ok _2nd_splash_v2 _and__icon x_y_z icon__ UPPER_Case)
extra_images() {
    local IFS=';'
    echo "${images[*]:2}"
}
make_bmp "$consumer/${images[2]}" 7 5 1
make_bmp "$consumer/${images[3]}" 3 3 2
make_bmp "$consumer/${images[4]}" 5 1 3
make_bmp "$consumer/${images[5]}" 1 4 4
make_bmp "$consumer/${images[6]}" 4 4 5

# Strict C99 for the example and the generated sources.
c_flags="-std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror"

# Builds the consumer in $bdir; the log is in $tmp/build.log.
build() {
    cmake --build "$bdir" -j2 >"$tmp/build.log" 2>&1
}

# Fails unless the last build log has exactly N lines matching the pattern.
expect_lines() {
    local n=$1 pattern=$2 what=$3 got
    got=$(grep -c -E -e "$pattern" "$tmp/build.log" || true)
    [ "$got" -eq "$n" ] || fail "$what: expected $n lines matching '$pattern', got $got:"$'\n'"$(cat "$tmp/build.log")"
}

# Prints "W x H" from the header of a PNG (IHDR, big-endian) or a BMP (DIB
# header, little-endian, height negative when top-down).
image_size() {
    local b
    read -r -a b < <(od -An -v -tu1 -N26 "$1" | tr -s ' \n' '  ')
    if [ "${b[1]}" -eq 80 ] && [ "${b[2]}" -eq 78 ] && [ "${b[3]}" -eq 71 ]; then
        echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19])) x $(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
    else
        local h=$(((b[25] << 24) | (b[24] << 16) | (b[23] << 8) | b[22]))
        ((h < 2147483648)) || h=$((4294967296 - h))
        echo "$(((b[21] << 24) | (b[20] << 16) | (b[19] << 8) | b[18])) x $h"
    fi
}

# Runs pixfold on image k into $out/k.bin and sets ref_line to what the
# example must print for it. The size is read from the file itself.
reference() {
    local k=$1 size sum
    size=$(image_size "$consumer/${images[$k]}")
    [ "$("$pixfold" "$consumer/${images[$k]}" "$out/$k.bin")" = "Loaded image, $size pixels." ] ||
        fail "pixfold does not convert ${images[$k]} as a $size image"
    read -r sum _ < <(cksum <"$out/$k.bin")
    ref_line="${ids[$k]} $size, $(wc -c <"$out/$k.bin" | tr -d " ") bytes, cksum $sum"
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

# The host checks, through the package ($1 = configure arguments) and a
# generator; $2 is how to make pixfold look rebuilt.
check_host() {
    local generator=$1 rebuilt=$2
    shift 2
    bdir=$tmp/build
    cmake -S "$consumer" -B "$bdir" -G "$generator" -DCMAKE_C_FLAGS="$c_flags" \
        "-DEXAMPLE_EXTRA_IMAGES=$(extra_images)" "$@" >"$tmp/configure.log" 2>&1 ||
        fail "configure failed: $(cat "$tmp/configure.log")"
    build || fail "first build failed: $(cat "$tmp/build.log")"
    expect_lines 7 'Embedding ' "first build"
    verify_example
    # The header is C++ as well as C.
    c++ -std=c++11 -Wall -Wextra -pedantic -Werror -fsyntax-only -x c++ "$bdir/images.h" ||
        fail "images.h is not valid C++"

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
    expect_lines 1 'Embedding assets/icon-ok\.bmp ' "after touching one image"
    expect_lines 0 'Building |Linking ' "after touching one image"

    # New pixels, same size: that image's array recompiles, nothing else.
    sleep 1
    make_bmp "$consumer/${images[2]}" 7 5 9
    build || fail "build after edit failed"
    expect_lines 1 'Embedding assets/2nd splash\.v2\.bmp ' "after editing one image"
    expect_lines 1 'Embedding ' "after editing one image"
    expect_lines 1 'Building C object' "after editing one image"
    expect_lines 1 'Building C object .*/_2nd_splash_v2\.c\.o' "after editing one image"
    verify_example

    # A new size changes the header too, so the program's source recompiles.
    sleep 1
    make_bmp "$consumer/${images[2]}" 6 2 9
    build || fail "build after resize failed"
    expect_lines 1 'Embedding ' "after resizing one image"
    expect_lines 2 'Building C object' "after resizing one image"
    expect_lines 1 'Building C object .*/main\.c\.o' "after resizing one image"
    verify_example

    # A rebuilt pixfold reconverts every image.
    sleep 1
    touch "$rebuilt"
    build || fail "build after a new pixfold failed"
    expect_lines 7 'Embedding ' "after a new pixfold"
    expect_lines 1 'Converting ' "after a new pixfold"
    expect_lines 0 'Building ' "after a new pixfold"

    check_refused 3
    verify_example
}

# Configure errors, each with the words its message must hold.
check_configure_errors() {
    make_bmp "$consumer/assets/a-b.bmp" 1 1 0
    make_bmp "$consumer/assets/a b.bmp" 1 1 0
    make_bmp "$consumer/assets/Logo.bmp" 1 1 0
    make_bmp "$consumer/assets/logo.bmp" 1 1 0
    make_bmp "$consumer/assets/int.bmp" 1 1 0
    local cases=(
        'assets/a-b.bmp;assets/a b.bmp|"assets/a-b.bmp" and "assets/a b.bmp" both give the identifier a_b'
        'assets/Logo.bmp;assets/logo.bmp|"assets/Logo.bmp" and "assets/logo.bmp" both give the macros LOGO_WIDTH'
        'assets/int.bmp|"assets/int.bmp" gives the identifier int, a C keyword'
        'assets/missing.bmp|image "assets/missing.bmp" not found'
    )
    local entry extra message
    for entry in "${cases[@]}"; do
        extra=${entry%%|*}
        message=${entry#*|}
        if cmake -S "$consumer" -B "$tmp/errors" "-DEXAMPLE_EXTRA_IMAGES=$extra" "$@" >"$tmp/configure.log" 2>&1; then
            fail "configure with $extra succeeded"
        fi
        # CMake wraps long messages; compare with the line breaks undone.
        tr -s ' \n' ' ' <"$tmp/configure.log" | grep -q -F "$message" ||
            fail "configure with $extra does not say: $message"$'\n'"$(cat "$tmp/configure.log")"
    done
}

# The two build steps, the program and the CMake script that cross builds
# run, write the same sources for every image.
check_script_step() {
    local k script_dir=$tmp/script-step
    mkdir -p "$script_dir"
    for k in "${!images[@]}"; do
        cmake "-DPIXFOLD=$pixfold" "-DIMAGE=$consumer/${images[$k]}" "-DDIR=$script_dir" "-DNAME=${ids[$k]}" \
            -DSECTION= -P "$src/cmake/pixfoldEmbed.cmake" || fail "the script step failed on ${images[$k]}"
        for ext in c h; do
            cmp -s "$script_dir/${ids[$k]}.$ext" "$bdir/pixfold/embed_example/${ids[$k]}.$ext" ||
                fail "the script step and the program write different ${ids[$k]}.$ext"
        done
    done
}

# A refused image fails the build with pixfold's own lines, and keeps failing:
# no array of the old picture is left to link. Image k is restored after.
check_refused() {
    local k=$1 round
    make_refused_bmp "$tmp/refused.bmp"
    cp "$consumer/${images[$k]}" "$tmp/good.bmp"
    sleep 1
    cp "$tmp/refused.bmp" "$consumer/${images[$k]}"
    for round in 1 2; do
        ! build || fail "build $round with a refused image succeeded"
        grep -q -F "Error loading image: Unsupported color depth (must be 24 bpp)" "$tmp/build.log" ||
            fail "build $round with a refused image does not show pixfold's reason: $(cat "$tmp/build.log")"
        grep -q -F "Failed to read input file: $consumer/${images[$k]}" "$tmp/build.log" ||
            fail "build $round with a refused image does not show pixfold's closing line: $(cat "$tmp/build.log")"
    done
    cp "$tmp/good.bmp" "$consumer/${images[$k]}"
    build || fail "build after fixing the refused image failed: $(cat "$tmp/build.log")"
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

case $mode in
installed)
    install_moved
    check_host "$(generator)" "$prefix/bin/pixfold" "-DCMAKE_PREFIX_PATH=$prefix"
    check_script_step
    check_configure_errors "-DCMAKE_PREFIX_PATH=$prefix"
    ;;

subdir)
    bdir=$tmp/build
    check_host "Unix Makefiles" "$bdir/pixfold/pixfold" "-DPIXFOLD_SOURCE_DIR=$src"
    # pixfold's own tests are not built and its default build type is not forced.
    [ ! -e "$bdir/pixfold/tests" ] || fail "pixfold's tests were configured in the consumer"
    grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$bdir/CMakeCache.txt" || fail "the consumer's build type was changed"
    ;;

cross)
    for tool in arm-none-eabi-gcc arm-none-eabi-g++ arm-none-eabi-objdump arm-none-eabi-objcopy arm-none-eabi-ar; do
        command -v "$tool" >/dev/null || skip "$tool not found (Debian: gcc-arm-none-eabi, libnewlib-arm-none-eabi)"
    done
    install_moved
    for k in "${!images[@]}"; do reference "$k"; done
    # Default placement through the installed package (found with the
    # host's pixfold on CMAKE_PREFIX_PATH), then a section of our own through
    # add_subdirectory, with the host's pixfold named.
    for variant in installed subdir; do
        bdir=$tmp/cross-$variant
        if [ "$variant" = installed ]; then
            args=("-DCMAKE_PREFIX_PATH=$prefix")
            section=""
        else
            args=("-DPIXFOLD_SOURCE_DIR=$src" "-DPIXFOLD_EXECUTABLE=$pixfold" "-DEXAMPLE_SECTION=.flash_rodata")
            section=.flash_rodata
        fi
        # No CMAKE_C_FLAGS here: it would replace the toolchain's -mcpu.
        cmake -S "$consumer" -B "$bdir" -G "$(generator)" -DCMAKE_TOOLCHAIN_FILE="$consumer/cortex-m0plus.cmake" \
            "-DEXAMPLE_EXTRA_IMAGES=$(extra_images)" "${args[@]}" \
            >"$tmp/configure.log" 2>&1 || fail "$variant: cross configure failed: $(cat "$tmp/configure.log")"
        build || fail "$variant: cross build failed: $(cat "$tmp/build.log")"
        # Under add_subdirectory, pixfold itself is not cross-compiled.
        [ ! -e "$bdir/pixfold/pixfold" ] || fail "$variant: pixfold was built for the target"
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
            read -r align flags < <(arm-none-eabi-objdump -h "$object" |
                awk -v s="$where" 'found { print a, $0; exit } $2 == s { a = $NF; found = 1 }')
            [[ $flags == *ALLOC* && $flags == *READONLY* ]] || fail "$variant: $where of $id is not read-only data: $flags"
            [ "${align#2\*\*}" -ge 2 ] || fail "$variant: $where of $id is aligned to $align, less than 4 bytes"
            arm-none-eabi-objcopy -O binary --only-section="$where" "$object" "$out/section.bin"
            cmp -s "$out/section.bin" "$out/$k.bin" || fail "$variant: $id differs from pixfold's output for ${images[$k]}"
        done
    done
    # Cross builds convert through the CMake script: its failures too.
    check_refused 4
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
