#!/usr/bin/env python3
"""Draws the program logo (an amber rounded square with a dark "Z") into apps/capture/icons/.

The icon set is committed; run this again only to change the logo. Plain standard library: each
pixel's colour is the share of 8 x 8 sample points that fall inside each shape.
"""
import math
import os
import struct
import sys
import zlib

AMBER = (232, 146, 58)
INK = (58, 42, 28)


def inside_square(x, y):
    """The rounded square, in unit coordinates (0..1), corner radius 0.22, a small margin."""
    m, r = 0.03, 0.22
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def inside_z(x, y):
    left, right, top, bottom, bar = 0.27, 0.73, 0.27, 0.73, 0.11
    if left <= x <= right and (top <= y <= top + bar or bottom - bar <= y <= bottom):
        return True
    if not (top + bar * 0.5 <= y <= bottom - bar * 0.5 and left <= x <= right):
        return False
    # The diagonal from the top bar's right end to the bottom bar's left end.
    ax, ay, bx, by = right, top + bar, left, bottom - bar
    length = math.hypot(bx - ax, by - ay)
    distance = abs((by - ay) * x - (bx - ax) * y + bx * ay - by * ax) / length
    return distance <= bar * 0.62


def draw(size):
    n = 8
    rows = bytearray()
    for py in range(size):
        rows.append(0)
        for px in range(size):
            square = z = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if inside_square(x, y):
                        square += 1
                        if inside_z(x, y):
                            z += 1
            alpha = square / (n * n)
            mix = z / square if square else 0
            colour = [round(a * (1 - mix) + b * mix) for a, b in zip(AMBER, INK)]
            rows += bytes(colour) + bytes([round(alpha * 255)])
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(draw(size)), 9)) + chunk(b"IEND", b""))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps", "capture", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
