#!/usr/bin/env python3
"""Derives the expected outcome of every corpus file from its bytes and the
converter's rules, without running the converter. Run by hand when the corpus
or the rules change:  python3 tests/corpus/derive.py ../shared/corpus > tests/corpus/expected.tsv

Columns: path, outcome, detail, and for libpng rows libpng's own lines.
  ok          WxH sha256      the size line and the SHA-256 of the output
  bmp-load    text            stdout "Error loading image: text"
  bmp-read    text            stdout "Error reading image: text"
  png-format  -               stderr "Unsupported PNG bit depth or color type, must be RGB-8"
  png-range   -               stderr "Image dimensions out of range"
  libpng      reason  words   a libpng error line (reason is ours); words are the lines
                              libpng LIBPNG_RELEASE prints, joined by a literal \\n, or -
                              where this script does not know them. Other releases
                              word some errors differently, so the test compares the
                              words only when it runs against LIBPNG_RELEASE.
  empty       -               an image without pixels: only the closing line
The first line, "#libpng<TAB>release", names that release.
"""
import hashlib
import os
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
INT32_MAX = 2**31 - 1
# The libpng release whose messages libpng_words() reproduces (Debian 12's).
LIBPNG_RELEASE = "1.6.39"


def rgb565(bgr):
    out = bytearray()
    for i in range(0, len(bgr), 3):
        b, g, r = bgr[i], bgr[i + 1], bgr[i + 2]
        value = (r * 31 // 255) << 11 | (g * 63 // 255) << 5 | (b * 31 // 255)
        out += bytes((value >> 8, value & 0xFF))
    return bytes(out)


def ok(width, height, bgr):
    return "ok", "%dx%d %s" % (width, height, hashlib.sha256(rgb565(bgr)).hexdigest())


def derive_bmp(data):
    if len(data) < 14:
        return "bmp-load", "Strange BMP header"
    if data[0:2] != b"BM":
        return "bmp-load", "Not a BMP file"
    if len(data) < 54:
        return "bmp-load", "Strange DIB header"
    dib_size, width, height, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    colours_used = struct.unpack_from("<I", data, 46)[0]
    if dib_size < 40:
        return "bmp-load", "Strange DIB header"
    if planes != 1:
        return "bmp-load", "nplanes not 1"
    if bpp != 24:
        return "bmp-load", "Unsupported color depth (must be 24 bpp)"
    if compression != 0:
        return "bmp-load", "Unsupported compression"
    if colours_used != 0:
        return "bmp-load", "Palette not supported"
    if width < 0 or height == -(2**31) or width * abs(height) > INT32_MAX:
        return "bmp-load", "Image dimensions out of range"
    rows = abs(height)
    if width == 0 or rows == 0:
        return "empty", "-"
    start = max(14 + dib_size, struct.unpack_from("<I", data, 10)[0])
    row_bytes = width * 3
    stride = (row_bytes + 3) // 4 * 4
    # Padding after the last stored row may be missing.
    if len(data) < start + stride * (rows - 1) + row_bytes:
        return "bmp-read", "Unexpected EOF"
    stored = [data[start + k * stride:start + k * stride + row_bytes] for k in range(rows)]
    top_first = stored if height < 0 else stored[::-1]
    return ok(width, rows, b"".join(top_first))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp=3):
    """Returns the rows of one (sub)image, or None for a bad filter type."""
    row_bytes = width * bpp
    rows, previous, pos = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + row_bytes])
        pos += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                return None
        rows.append(bytes(line))
        previous = line
    return rows


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pass_sizes(width, height, interlaced):
    if not interlaced:
        return [(0, 0, 1, 1, width, height)]
    sizes = []
    for x0, y0, dx, dy in ADAM7:
        w = (width - x0 + dx - 1) // dx if width > x0 else 0
        h = (height - y0 + dy - 1) // dy if height > y0 else 0
        sizes.append((x0, y0, dx, dy, w, h))
    return sizes


def derive_png(data):
    pos, ihdr, idat, seen_idat = 8, None, b"", False
    while True:
        if pos + 8 > len(data):
            return "libpng", "file ends before the image data ends"
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc_bytes = data[pos + 8 + length:pos + 12 + length]
        if len(body) < length or len(crc_bytes) < 4:
            return "libpng", "truncated chunk"
        crc_ok = struct.unpack(">I", crc_bytes)[0] == zlib.crc32(kind + body) & 0xFFFFFFFF
        critical = not (kind[0] & 0x20)
        if ihdr is None:
            if kind != b"IHDR":
                return "libpng", "missing IHDR"
            if not crc_ok:
                return "libpng", "IHDR CRC"
            width, height, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", body)
            allowed = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
            if (depth not in allowed.get(colour, ()) or comp or filt or interlace > 1
                    or not 0 < width <= 1000000 or not 0 < height <= 1000000):
                return "libpng", "invalid IHDR"
            ihdr = (width, height, depth, colour, interlace)
        elif kind == b"IDAT":
            if not seen_idat:
                # The header chunks end here: the format test comes first.
                seen_idat = True
                if (depth, colour) != (8, 2):
                    return "png-format", "-"
                if width * height > INT32_MAX:
                    return "png-range", "-"
            if not crc_ok:
                return "libpng", "IDAT CRC"
            idat += body
        elif seen_idat:
            break  # the first chunk after the image data is never read
        elif kind == b"IEND":
            return "libpng", "no image data"
        elif critical and kind != b"PLTE":
            return "libpng", "unknown critical chunk"
        elif critical and not crc_ok:
            return "libpng", "critical CRC"
        pos += 12 + length

    width, height, _, _, interlace = ihdr
    sizes = pass_sizes(width, height, interlace)
    needed = sum(h * (1 + w * 3) for _, _, _, _, w, h in sizes if w and h)
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(idat)
    except zlib.error:
        return "libpng", "bad compressed data"
    if len(raw) < needed:
        return "libpng", "not enough image data"
    if len(raw) > needed or inflater.unused_data:
        return "libpng", "too much image data"
    # A stream that delivers every row but lacks its end is taken by libpng only
    # when nothing more follows; treat a missing end as an error.
    if not inflater.eof:
        return "libpng", "image stream not ended"
    image = [bytearray(width * 3) for _ in range(height)]
    pos = 0
    for x0, y0, dx, dy, w, h in sizes:
        if not w or not h:
            continue
        rows = unfilter(raw[pos:pos + h * (1 + w * 3)], w, h)
        if rows is None:
            return "libpng", "bad filter type"
        pos += h * (1 + w * 3)
        for j, row in enumerate(rows):
            for i in range(w):
                x = x0 + i * dx
                image[y0 + j * dy][x * 3:x * 3 + 3] = row[i * 3:i * 3 + 3]
    bgr = bytearray()
    for row in image:
        for i in range(0, len(row), 3):
            bgr += bytes((row[i + 2], row[i + 1], row[i]))
    return ok(width, height, bytes(bgr))


def ihdr_warnings(body):
    """libpng's png_check_IHDR warnings for the fields it rejects, in its order."""
    width, height, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", body)
    warnings = []
    if width == 0:
        warnings.append("Image width is zero in IHDR")
    if width > 1000000:
        warnings.append("Image width exceeds user limit in IHDR")
    if height == 0:
        warnings.append("Image height is zero in IHDR")
    if height > 1000000:
        warnings.append("Image height exceeds user limit in IHDR")
    if depth not in (1, 2, 4, 8, 16):
        warnings.append("Invalid bit depth in IHDR")
    if colour not in (0, 2, 3, 4, 6):
        warnings.append("Invalid color type in IHDR")
    if (colour == 3 and depth > 8) or (colour in (2, 4, 6) and depth < 8):
        warnings.append("Invalid color type/bit depth combination in IHDR")
    if interlace > 1:
        warnings.append("Unknown interlace method in IHDR")
    if comp != 0:
        warnings.append("Unknown compression method in IHDR")
    if filt != 0:
        warnings.append("Unknown filter method in IHDR")
    return warnings


def libpng_words(data, reason):
    """The lines libpng LIBPNG_RELEASE prints for a file refused for reason, or
    None where they are not modelled here."""
    if reason == "IHDR CRC":
        lines = ["libpng error: IHDR: CRC error"]
    elif reason == "invalid IHDR":
        lines = ["libpng warning: " + w for w in ihdr_warnings(data[16:29])]
        lines.append("libpng error: Invalid IHDR data")
    elif reason == "no image data":
        lines = ["libpng error: IEND: out of place"]
    else:
        return None
    return "\\n".join(lines)


def derive(data):
    if len(data) >= 8 and data[:8] == PNG_SIGNATURE:
        return derive_png(data)
    return derive_bmp(data)


def main():
    root = sys.argv[1]
    print("#libpng\t%s" % LIBPNG_RELEASE)
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if not name.endswith((".png", ".bmp")):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                outcome, detail = derive(f.read())
            row = [os.path.relpath(path, root), outcome, detail]
            if outcome == "libpng":
                with open(path, "rb") as f:
                    row.append(libpng_words(f.read(), detail) or "-")
            print("\t".join(row))


if __name__ == "__main__":
    main()
