#!/usr/bin/env python3
"""Reads 8-bit RGB or RGBA PNG files without any image library.

  png_info.py size FILE           prints "WIDTHxHEIGHT"
  png_info.py differ A B X Y W H  exits 0 when the two images differ inside the rectangle
"""
import struct
import sys
import zlib


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return header, idat


def pixels(path):
    (width, height, depth, color, _, _, interlace), idat = read(path)
    if depth != 8 or color not in (2, 6) or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    bpp = 3 if color == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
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
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


if sys.argv[1] == "size":
    (width, height, *_), _ = read(sys.argv[2])
    print(f"{width}x{height}")
elif sys.argv[1] == "differ":
    x, y, w, h = map(int, sys.argv[4:8])
    _, _, bpp_a, a = pixels(sys.argv[2])
    _, _, bpp_b, b = pixels(sys.argv[3])
    for row in range(y, y + h):
        for col in range(x, x + w):
            if a[row][col * bpp_a:col * bpp_a + 3] != b[row][col * bpp_b:col * bpp_b + 3]:
                sys.exit(0)
    sys.exit(1)
