#!/usr/bin/env python3
"""Checks macOS programs by reading them, since no machine here runs macOS.

    python3 tests/check_macos.py --arch x86_64|arm64 [--rcodesign PATH] PROGRAM...

Each PROGRAM must be a 64-bit Mach-O executable of that architecture,
position-independent, for macOS 11.0 at the lowest (what the targets of
scripts/targets.tsv claim, and what the macosx_11_0 wheels promise), that
loads nothing but the system's own libraries. An arm64 one must carry an
ad-hoc code signature, without which arm64 macOS kills it at start: the
signature's code directory is read here, and rcodesign verifies its hashes.
Exits non-zero with one line per fault.
"""

import argparse
import struct
import subprocess
import sys
from pathlib import Path

CPU_TYPES = {"x86_64": 0x01000007, "arm64": 0x0100000C}
MH_MAGIC_64 = 0xFEEDFACF
MH_EXECUTE = 2
MH_PIE = 0x200000
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB = 0xC, 0x80000018, 0x8000001F, 0x20
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1
MINIMUM_MACOS = (11, 0)
# libSystem is the C library and the kernel's interface; libc++ would be the
# system's C++ library, if the compiler did not link its own in.
SYSTEM_LIBRARIES = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libc++.1.dylib", "/usr/lib/libc++abi.dylib"}
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2


def version(packed):
    return (packed >> 16, (packed >> 8) & 0xFF)


def code_directory_flags(data, offset, size):
    """The flags of the signature's code directory, or None if there is none."""
    magic, _, count = struct.unpack_from(">III", data, offset)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or offset + size > len(data):
        return None
    for k in range(count):
        _, blob = struct.unpack_from(">II", data, offset + 12 + 8 * k)
        if struct.unpack_from(">I", data, offset + blob)[0] == CSMAGIC_CODEDIRECTORY:
            return struct.unpack_from(">I", data, offset + blob + 12)[0]
    return None


def faults(path, arch, rcodesign):
    data = Path(path).read_bytes()
    if len(data) < 32 or struct.unpack_from("<I", data)[0] != MH_MAGIC_64:
        return [f"{path}: not a 64-bit little-endian Mach-O file"]
    cpu, _, filetype, ncmds, _, flags = struct.unpack_from("<IIIIII", data, 4)
    found = []
    if cpu != CPU_TYPES[arch]:
        found.append(f"{path}: CPU type {cpu:#x}, not {arch}")
    if filetype != MH_EXECUTE:
        found.append(f"{path}: file type {filetype}, not an executable")
    if not flags & MH_PIE:
        found.append(f"{path}: not position-independent")
    minimum, libraries, signature = None, [], None
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", data, at + 8)
            if platform != PLATFORM_MACOS:
                found.append(f"{path}: built for platform {platform}, not macOS")
            minimum = version(minos)
        elif cmd == LC_VERSION_MIN_MACOSX:
            minimum = version(struct.unpack_from("<I", data, at + 8)[0])
        elif cmd in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB):
            (name,) = struct.unpack_from("<I", data, at + 8)
            libraries.append(data[at + name:at + size].split(b"\0")[0].decode("utf-8", "replace"))
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", data, at + 8)
        at += size
    if minimum != MINIMUM_MACOS:
        found.append(f"{path}: minimum macOS {minimum}, not {MINIMUM_MACOS}")
    for library in libraries:
        if library not in SYSTEM_LIBRARIES:
            found.append(f"{path}: loads {library}, which macOS does not ship")
    if "/usr/lib/libSystem.B.dylib" not in libraries:
        found.append(f"{path}: does not load libSystem")
    if arch == "arm64":
        cd_flags = code_directory_flags(data, *signature) if signature else None
        if cd_flags is None:
            found.append(f"{path}: no code signature, which arm64 macOS needs to run it")
        elif not cd_flags & CS_ADHOC:
            found.append(f"{path}: the code signature is not ad-hoc (flags {cd_flags:#x})")
        else:
            # rcodesign checks every page's hash against the code directory.
            # Its verify always reports an ad-hoc signature as lacking a
            # cryptographic one (a developer's certificate), which is what
            # ad hoc means; every other line it prints is a fault.
            result = subprocess.run([rcodesign, "verify", str(path)], capture_output=True, text=True)
            problems = [line for line in (result.stdout + result.stderr).splitlines()
                        if line.strip() and not line.startswith("(the verify command")
                        and line not in ("no cryptographic signature present",
                                         "Error: problems reported during verification")]
            if problems:
                found.append(f"{path}: rcodesign verify: {'; '.join(problems)}")
    return found


def main():
    parser = argparse.ArgumentParser(description="Checks macOS programs by reading them.")
    parser.add_argument("--arch", required=True, choices=sorted(CPU_TYPES))
    parser.add_argument("--rcodesign", help="rcodesign, which verifies an arm64 program's signature (needed for arm64)")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if args.arch == "arm64" and not args.rcodesign:
        parser.error("an arm64 program's signature is verified with --rcodesign")
    found = [fault for path in args.programs for fault in faults(path, args.arch, args.rcodesign)]
    for fault in found:
        print(f"check_macos: {fault}", file=sys.stderr)
    if found:
        sys.exit(1)
    print(f"check_macos: {len(args.programs)} {args.arch} programs for macOS 11.0 and later, "
          f"system libraries only{', signed ad hoc and verified' if args.arch == 'arm64' else ''}")


if __name__ == "__main__":
    main()
