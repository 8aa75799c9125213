# Compiling generated sources under strict warnings (tests/strict-flags.txt),
# with every C and C++ compiler at hand; sourced by tests/embed_test.sh and
# tests/embed_step_test.sh, after scripts/lib.sh. Run as
#   bash tests/strict.sh flags COMPILER LANGUAGE
# it prints the flags, one a line, for tests/display_lines.py.

strict_data=$(dirname "${BASH_SOURCE[0]}")/strict-flags.txt

# Prints the flags of tests/strict-flags.txt for compiler (c or c++), one a
# line.
strict_flags() {
    local cc=$1 language=$2 line glob lang flags flag
    while IFS= read -r line; do
        [[ -z $line || $line == '#'* ]] && continue
        IFS=$'\t' read -r glob lang flags <<<"$line"
        # shellcheck disable=SC2053  # the first field is a glob
        [[ $cc == $glob && ($lang == '*' || $lang == "$language") ]] || continue
        for flag in $flags; do
            if [[ $flag == '?'* ]]; then
                flag=${flag#\?}
                "$cc" "$flag" -Werror -x "$language" -c /dev/null -o /dev/null 2>/dev/null || continue
            fi
            echo "$flag"
        done
    done <"$strict_data"
}

# Compiles every .c file of dir (which is on the include path) as C99, C11
# and C2x, and the C++ file cxx (a header, or a program that uses the
# headers) as C++11 and C++17, with each compiler at hand: the host's, clang,
# the newest clang Debian offers here, and arm-none-eabi's.
check_strict() {
    local dir=$1 cxx=$2 cc std file checked="" flags
    local log=${TMPDIR:-/tmp}/pixfold-strict.$$.log
    for cc in gcc clang clang-19 clang-22 arm-none-eabi-gcc; do
        command -v "$cc" >/dev/null || continue
        mapfile -t flags < <(strict_flags "$cc" c)
        for std in c99 c11 c2x; do
            for file in "$dir"/*.c; do
                "$cc" "-std=$std" "${flags[@]}" -I "$dir" -c "$file" -o /dev/null 2>"$log" ||
                    fail "$cc -std=$std ${flags[*]}: $(basename "$file"): $(cat "$log")"
            done
        done
        checked+=" $cc"
    done
    for cc in g++ clang++ clang++-19 clang++-22 arm-none-eabi-g++; do
        command -v "$cc" >/dev/null || continue
        mapfile -t flags < <(strict_flags "$cc" c++)
        for std in c++11 c++17; do
            "$cc" "-std=$std" "${flags[@]}" -fsyntax-only -x c++ -I "$dir" -I "$(dirname "$cxx")" "$cxx" 2>"$log" ||
                fail "$cc -std=$std ${flags[*]}: $(basename "$cxx") is not clean C++: $(cat "$log")"
        done
        checked+=" $cc"
    done
    rm -f "$log"
    echo "strict flags checked with:$checked"
}

if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == flags ]]; then
    strict_flags "$2" "$3"
fi
