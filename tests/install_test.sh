#!/usr/bin/env bash
# Checks what pixfold ships, from the outside:
#   tree  `cmake --install` lays out exactly the binary, the manual page, the
#         CMake package (which names no path of the build) with its build-step
#         program, and the README with every page it links to (no relative
#         link dead), and the installed binary converts the sample correctly;
#   deb   `cpack -G DEB` builds a package with those files and a libpng
#         dependency (none for a static build), and the binary unpacked from
#         it works;
#   man   the manual page renders without a single groff warning and its
#         DIAGNOSTICS list every console line of docs/cli.md, on the right stream;
#   zip   (Windows builds) `cpack -G ZIP` packs exactly pixfold.exe, the README,
#         the licences and the manual as text; the exe imports only KERNEL32
#         and msvcrt, and the one unpacked from the ZIP works.
# Usage: install_test.sh tree|deb|man|zip BUILD_DIR SOURCE_DIR VERSION [RUNNER...]
# RUNNER (Wine, for a Windows build) runs the binary under test.
# Exits 77 (reported by CTest as skipped) when a check cannot run here.
set -euo pipefail

mode=$1
build=$2
src=$3
version=$4
shift 4
runner=("$@")

# SHA-256 of the RGB565 of samples/gradient.png (and .bmp), worked out without
# pixfold or libpng:  python3 tests/corpus/derive.py samples
gradient_sha256=17ae7ce67157a1e7fae41cefc0c8d62c93f2d99e401e56c673cc2b0e2cae5056

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixfold-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# sha256sum is GNU's; macOS has shasum.
sha256_of() {
    if command -v sha256sum >/dev/null; then sha256sum; else shasum -a 256; fi
}

# Runs the binary $1 on the shipped sample and checks status, streams and bytes.
# A Windows binary ends its line in CRLF, the platform's convention.
check_conversion() {
    local bin=$1 status=0 line=$'Loaded image, 64 x 48 pixels.'
    ! windows_build || line+=$'\r'
    # (The + form: bash before 4.4 calls an empty array unbound under set -u.)
    ${runner[@]+"${runner[@]}"} "$bin" "$src/samples/gradient.png" "$tmp/gradient.bin" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
    [ "$status" -eq 0 ] || fail "$bin exited with $status: $(cat "$tmp/stdout" "$tmp/stderr")"
    [ "$(cat "$tmp/stdout")" = "$line" ] || fail "$bin stdout: $(cat "$tmp/stdout")"
    [ ! -s "$tmp/stderr" ] || fail "$bin stderr: $(cat "$tmp/stderr")"
    local sum
    sum=$(sha256_of <"$tmp/gradient.bin")
    [ "${sum%% *}" = "$gradient_sha256" ] || fail "$bin wrote the wrong bytes for samples/gradient.png"
    rm -f "$tmp/gradient.bin" "$tmp/stdout" "$tmp/stderr"
}

# The CMake package's files, relative to the prefix.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libexecdir=$(sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:PATH=//p' "$build/CMakeCache.txt")
# The naming rules' data (embed/*.txt) are installed beside pixfoldEmbed.cmake.
rule_data=$(cd "$src/embed" && echo *.txt)
# shellcheck disable=SC2086  # the data files are words
cmake_files=$(printf "./${libdir:-lib}/cmake/pixfold/%s\n" pixfoldConfig.cmake pixfoldConfigVersion.cmake pixfoldEmbed.cmake \
                  $rule_data
              echo "./${libexecdir:-libexec}/pixfold/pixfold-embed-image")

# The licence's notice and the README with the pages it links to, where
# Debian looks for them, and the licences of the libpng and zlib linked in, as
# CMakeLists.txt lists them.
guide_files=$(cd "$src" && printf '%s\n' README.md CONTRIBUTING.md && find docs embed/example -type f)
doc_files="./share/doc/pixfold/copyright $(echo "$guide_files" | sed 's|^|./share/doc/pixfold/|' | tr '\n' ' ')"
for licence in $(sed -n 's/^PIXFOLD_LINKED_LICENSES:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' '); do
    doc_files+=" ./share/doc/pixfold/${licence##*/}"
done

# Prints the regular files and links under $1, relative and sorted.
list_files() {
    (cd "$1" && find . \( -type f -o -type l \) | sort)
}

windows_build() {
    [ -f "$build/pixfold.exe" ]
}

# Every relative link of every Markdown page under $1 leads to a file or
# folder there, so the README and the pages it links to read as they do in
# the source tree (anchors are not followed; web addresses are left alone).
check_links() {
    local page target checked=0
    while IFS= read -r page; do
        while IFS= read -r target; do
            target=${target%%#*}
            [ -n "$target" ] || continue
            [ -e "$(dirname "$page")/$target" ] || fail "${page#"$1"/} links to $target, which is not shipped beside it"
            checked=$((checked + 1))
        done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](//; s/)$//; s/ .*//' | grep -v '^[A-Za-z][A-Za-z0-9+.-]*:' | sort -u)
    done < <(find "$1" -name '*.md')
    [ -f "$1/README.md" ] || fail "no README.md in $1"
    [ "$checked" -gt 0 ] || fail "no relative link was checked in $1"
}

static_build() {
    grep -q '^PIXFOLD_STATIC:BOOL=ON$' "$build/CMakeCache.txt"
}

# A static binary loads nothing: no NEEDED entry and no program interpreter
# (readelf reads any processor's ELF). Where the toolchain can link a static
# PIE, it is one (ELF type DYN), so that it loads at a random address.
check_static() {
    local needed type
    needed=$(readelf -d "$1" | grep '(NEEDED)' || true)
    [ -z "$needed" ] || fail "$1 is not static:"$'\n'"$needed"
    ! readelf -l "$1" | grep -q 'program interpreter' || fail "$1 names a program interpreter"
    type=$(readelf -h "$1" | sed -n 's/^ *Type: *//p')
    if grep -q '^PIXFOLD_HAVE_STATIC_PIE:INTERNAL=1$' "$build/CMakeCache.txt"; then
        [[ $type == DYN* ]] || fail "$1 is not a static PIE: $type"
    fi
}

case $mode in
tree)
    windows_build && skip "a Windows build installs the ZIP's layout; install_zip checks it"
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$tmp/install.log")"
    expected=$(printf '%s\n' ./bin/pixfold "$cmake_files" ./share/man/man1/pixfold.1 $doc_files | sort)
    [ "$(list_files "$prefix")" = "$expected" ] ||
        fail "installed tree differs, got:"$'\n'"$(list_files "$prefix")"
    [ -x "$prefix/bin/pixfold" ] || fail "bin/pixfold is not executable"
    cmp -s "$prefix/share/man/man1/pixfold.1" "$build/man/pixfold.1" || fail "installed manual page differs from the build's man/pixfold.1"
    # The package finds everything relative to itself, so the prefix can move.
    for path in "$build" "$src" "$prefix"; do
        ! grep -r -l -F "$path" "$prefix/${libdir:-lib}/cmake" || fail "the installed CMake package names $path"
    done
    cmp -s "$prefix/share/doc/pixfold/copyright" "$src/LICENSE" || fail "share/doc/pixfold/copyright is not LICENSE"
    check_links "$prefix/share/doc/pixfold"
    check_conversion "$prefix/bin/pixfold"
    if static_build; then
        check_static "$prefix/bin/pixfold"
        check_static "$prefix/${libexecdir:-libexec}/pixfold/pixfold-embed-image"
    fi
    ;;

deb)
    windows_build && skip "a Windows build makes no .deb; install_zip checks its package"
    command -v dpkg-deb >/dev/null || skip "dpkg-deb not found"
    # -B keeps the staging area and the package out of the build folder.
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$tmp/cpack.log")"
    debs=("$tmp/out/pixfold_${version}"_*.deb)
    if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        fail "expected one pixfold_${version}_*.deb, got: $(ls "$tmp/out")"
    fi
    deb=${debs[0]}
    files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $NF }' | sort)
    # The changelog and, for a static build, lintian's overrides are the
    # package's own (cmake/deb-package.cmake).
    deb_files="./usr/share/doc/pixfold/changelog.gz"
    static_build && deb_files+=" ./usr/share/lintian/overrides/pixfold"
    expected=$(printf '%s\n' ./usr/bin/pixfold "${cmake_files//.\//./usr/}" ./usr/share/man/man1/pixfold.1.gz \
        ${doc_files//.\//./usr/} $deb_files | sort)
    [ "$files" = "$expected" ] || fail "package files differ, got:"$'\n'"$files"
    [ "$(dpkg-deb -f "$deb" Package)" = pixfold ] || fail "wrong package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
    [ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "package section is not graphics"
    ar t "$deb" | grep -qx data.tar.xz || fail "the package's data is not xz-compressed: $(ar t "$deb" | paste -sd' ')"
    # The release's packages (static builds): every tag lintian knows, the
    # pedantic and experimental ones too, but those the overrides explain.
    # Whether lintian finds bytes that read as a misspelt word depends on the
    # processor's code, so that override left unused there is no fault. (A
    # package of a dynamic build gets its compiler's hardening flags from
    # whoever builds it, as Debian's own builds do.)
    if static_build && command -v lintian >/dev/null; then
        lintian -I -E --pedantic "$deb" 2>&1 | grep -v -e 'root privileges' -e '^N: ' \
            -e 'unused-override spelling-error-in-binary' >"$tmp/lintian.log" || true
        [ ! -s "$tmp/lintian.log" ] || fail "lintian:"$'\n'"$(cat "$tmp/lintian.log")"
    fi
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no maintainer"
    depends=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb -x "$deb" "$tmp/root"
    if static_build; then
        [ -z "$depends" ] || fail "the package of a static build depends on: $depends"
        check_static "$tmp/root/usr/bin/pixfold"
    else
        [[ "$depends" =~ (^|,\ )libpng[0-9a-z.+-]*(\ |,|$) ]] || fail "Depends does not name libpng: $depends"
    fi
    # The architecture is the binary's, also when it was cross-built.
    machine=$(readelf -h "$tmp/root/usr/bin/pixfold" | sed -n 's/^ *Machine: *//p')
    case $machine in
    AArch64) deb_arch=arm64 ;;
    ARM) deb_arch=armhf ;;
    *X86-64) deb_arch=amd64 ;;
    *) deb_arch=$(dpkg --print-architecture) ;;
    esac
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$deb_arch" ] || fail "a $machine binary in a package for $(dpkg-deb -f "$deb" Architecture)"
    check_conversion "$tmp/root/usr/bin/pixfold"
    cmp -s "$tmp/root/usr/share/doc/pixfold/copyright" "$src/LICENSE" || fail "the package's copyright file is not LICENSE"
    check_links "$tmp/root/usr/share/doc/pixfold"
    gzip -dc "$tmp/root/usr/share/man/man1/pixfold.1.gz" | cmp -s - "$build/man/pixfold.1" ||
        fail "packaged manual page differs from the build's man/pixfold.1"
    ;;

man)
    command -v groff >/dev/null || skip "groff not found"
    # The page as the build writes it from man/pixfold.1.in.
    page=$build/man/pixfold.1
    [ -f "$page" ] || fail "the build wrote no man/pixfold.1"
    # The default device, the one man(1) uses on a UTF-8 terminal, and ASCII,
    # the only one that reports glyphs it cannot draw.
    for device in "" -Tutf8 -Tascii; do
        # shellcheck disable=SC2086  # an empty device means groff's default
        warnings=$(groff -man -ww -z $device "$page" 2>&1) || fail "groff ${device:-(default device)} failed: $warnings"
        [ -z "$warnings" ] || fail "groff ${device:-(default device)} warns:"$'\n'"$warnings"
    done
    grep -q "^\.TH PIXFOLD 1 .*\"pixfold $version\"" "$page" || fail ".TH does not name pixfold $version"
    ! grep -n '@[A-Za-z_]*@' "$page" || fail "the page keeps a placeholder of man/pixfold.1.in"

    # Plain text, wide enough that no message is broken across lines.
    groff -man -Tascii -P-cbu -rLL=250n "$page" >"$tmp/page.txt"
    # Each row of docs/cli.md's table: the message(s) in backquotes, then the
    # stream and status columns. Its ellipsis is three dots in the page.
    checked=0
    while IFS='|' read -r _ line stream status _; do
        stream=$(echo "$stream" | awk '{ sub(/,$/, "", $1); print $1 }')
        status=$(echo "$status" | awk '{ print $1 }')
        # shellcheck disable=SC2016  # the backquotes are the table's, not the shell's
        while read -r message; do
            [ -n "$message" ] || continue
            awk -v message="$message" -v stream="$stream" -v status="$status" '
                found && /^              [^ ]/ {
                    body = $0
                    sub(/^ +/, "", body)
                    gsub(/  +/, " ", body)  # spaces added by justification
                    ok = index(body, stream) == 1 && (status !~ /^[0-9]$/ || index(body, "status " status) > 0)
                    exit
                }
                $0 == "       " message { found = 1 }
                END {
                    if (!found) { print "DIAGNOSTICS lacks: " message; exit 1 }
                    if (!ok) { print "DIAGNOSTICS: \"" message "\" should say " stream ", status " status; exit 1 }
                }' "$tmp/page.txt" || fail "manual page and docs/cli.md disagree"
            checked=$((checked + 1))
        done < <(echo "$line" | grep -o '`[^`]*`' | tr -d '`' | sed 's/…/.../g')
    done < <(sed -n '/^| Line | Stream | Status | When |$/,/^$/p' "$src/docs/cli.md" | grep '^| `')
    [ "$checked" -ge 20 ] || fail "read only $checked console lines from the table of docs/cli.md"
    ;;

zip)
    windows_build || skip "not a Windows build"
    cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$tmp/cpack.log")"
    name=pixfold-$version-win64
    [ -f "$tmp/out/$name.zip" ] || fail "expected $name.zip, got: $(ls "$tmp/out")"
    files=$(cmake -E tar tf "$tmp/out/$name.zip" | grep -v '/$' | sort)
    expected=$({
        printf "$name/%s\n" LICENSE-libpng.txt LICENSE-zlib.txt LICENSE.txt pixfold.exe \
            pixfold.txt libexec/pixfold/pixfold-embed-image.exe \
            lib/cmake/pixfold/{pixfoldConfig.cmake,pixfoldConfigVersion.cmake,pixfoldEmbed.cmake}
        echo "$guide_files" | sed "s|^|$name/|"
        # shellcheck disable=SC2086  # the data files are words
        printf "$name/lib/cmake/pixfold/%s\n" $rule_data
    } | sort)
    [ "$files" = "$expected" ] || fail "ZIP contents differ, got:"$'\n'"$files"
    mkdir "$tmp/unzipped"
    (cd "$tmp/unzipped" && cmake -E tar xf "$tmp/out/$name.zip")
    dir=$tmp/unzipped/$name
    cmp -s "$dir/README.md" "$src/README.md" || fail "README.md differs"
    check_links "$dir"
    # The package's config finds both programs where the ZIP puts them.
    for program in pixfold.exe libexec/pixfold/pixfold-embed-image.exe; do
        grep -q "{PACKAGE_PREFIX_DIR}/\(\./\)\?$program\"" "$dir/lib/cmake/pixfold/pixfoldConfig.cmake" ||
            fail "lib/cmake/pixfold/pixfoldConfig.cmake does not name $program"
    done
    cmp -s "$dir/LICENSE.txt" "$src/LICENSE" || fail "LICENSE.txt differs from LICENSE"
    cmp -s "$dir/LICENSE-libpng.txt" "$src/third_party/libpng-LICENSE" || fail "LICENSE-libpng.txt differs"
    grep -q "Jean-loup Gailly and Mark Adler" "$dir/LICENSE-zlib.txt" || fail "LICENSE-zlib.txt is not zlib's licence"
    grep -q "Permission is granted" "$dir/LICENSE-zlib.txt" || fail "LICENSE-zlib.txt lacks the permission notice"
    # Plain text: the sections are there, and no escape or backspace is.
    grep -q "^DIAGNOSTICS" "$dir/pixfold.txt" || fail "pixfold.txt lacks DIAGNOSTICS"
    ! LC_ALL=C grep -q $'[\x08\x1b]' "$dir/pixfold.txt" || fail "pixfold.txt holds terminal control characters"
    # Static: nothing but the system's own DLLs.
    objdump=x86_64-w64-mingw32-objdump
    command -v "$objdump" >/dev/null || objdump=objdump
    dlls=$("$objdump" -p "$dir/pixfold.exe" | awk '/DLL Name:/ { print toupper($3) }' | sort -u | tr '\n' ' ')
    [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL " ] || fail "pixfold.exe imports: $dlls"
    case $(uname -s) in
    MINGW* | MSYS* | CYGWIN*) ;;
    *) [ "${#runner[@]}" -gt 0 ] || skip "package checked, but nothing here can run pixfold.exe" ;;
    esac
    check_conversion "$dir/pixfold.exe"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
