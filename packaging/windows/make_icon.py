#!/usr/bin/env python3
"""Draws the desk's program icon (a car on the dark card of the application) and writes it as
a Windows .ico holding PNG images of 16, 24, 32, 48, 64 and 256 pixels: make_icon.py OUT.ico"""
import struct
import sys
import zlib

BG = (0x0F, 0x17, 0x2A)
BORDER = (0x33, 0x41, 0x55)
CAR = (0x38, 0xBD, 0xF8)
GLASS = (0x1E, 0x29, 0x3B)
WHEEL = (0x0B, 0x11, 0x20)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_cabin(x, y):
    # A trapezoid: narrower at the roof.
    if y < 0.30 or y > 0.47:
        return False
    t = (y - 0.30) / 0.17
    left = 0.36 - 0.12 * t
    right = 0.64 + 0.12 * t
    return left <= x <= right


def colour_at(x, y):
    """The colour of one point of the unit square, or None outside the card."""
    if not inside_round_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    if not inside_round_rect(x, y, 0.05, 0.05, 0.95, 0.95, 0.17):
        return BORDER
    for cx in (0.31, 0.69):
        if inside_circle(x, y, cx, 0.66, 0.095):
            return CAR if inside_circle(x, y, cx, 0.66, 0.04) else WHEEL
    if inside_cabin(x, y):
        glass = 0.33 <= y <= 0.455 and abs(x - 0.5) > 0.02
        if glass and inside_cabin(x, y - 0.02) and inside_cabin(x + 0.03, y) and inside_cabin(x - 0.03, y):
            return GLASS
        return CAR
    if inside_round_rect(x, y, 0.14, 0.46, 0.86, 0.68, 0.06):
        return CAR
    return BG


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 255
            n = samples * samples
            covered = a // 255
            if covered:
                row += bytes((r // covered, g // covered, b // covered, a // n))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(size), 9))
            + chunk(b"IEND", b""))


def main():
    sizes = [16, 24, 32, 48, 64, 256]
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
