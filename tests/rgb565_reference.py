#!/usr/bin/env python3
"""Independent RGB565 reference for an 8-bit RGB, non-interlaced PNG.

Decodes with zlib alone (no libpng, no pixfold code) and applies the scaling
rule, so the digest it prints can check pixfold's output from the outside:

    python3 tests/rgb565_reference.py samples/gradient.png | sha256sum
"""
import struct
import sys
import zlib


def decode_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        sys.exit("only 8-bit RGB, non-interlaced")
    raw, stride, bpp = zlib.decompress(idat), width * 3, 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 0xFF
        rows.append(row)
        prev = row
    return width, height, rows


def main():
    with open(sys.argv[1], "rb") as f:
        width, height, rows = decode_png(f.read())
    out = bytearray()
    for row in rows:
        for x in range(width):
            r, g, b = row[3 * x:3 * x + 3]
            value = (r * 31 // 255) << 11 | (g * 63 // 255) << 5 | (b * 31 // 255)
            out += struct.pack(">H", value)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
