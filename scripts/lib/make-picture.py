#!/usr/bin/env python3
"""Writes the Hello example's frame picture: a 24-bit BMP of 144x300 pixels with a blue
gradient, a sun and a few hills, the classic setup-side picture (no image library needed)."""
import math
import struct
import sys

W, H = 144, 300


def pixel(x, y):
    t = y / H
    r, g, b = int(20 + 40 * t), int(60 + 80 * t), int(160 + 80 * t)   # sky
    if math.hypot(x - 96, y - 70) < 26:                                  # sun
        r, g, b = 255, 220, 90
    hill = 210 + 18 * math.sin(x / 23.0) + 10 * math.sin(x / 9.0 + 1)
    if y > hill:                                                          # hills
        d = (y - hill) / (H - hill + 1)
        r, g, b = int(40 + 30 * d), int(130 - 50 * d), int(50 + 10 * d)
    return r, g, b


def main(path):
    stride = (W * 3 + 3) & ~3
    rows = []
    for y in range(H - 1, -1, -1):                                        # bottom-up rows
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - W * 3)
        rows.append(bytes(row))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + bits)


if __name__ == "__main__":
    main(sys.argv[1])
