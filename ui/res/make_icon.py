#!/usr/bin/env python3
"""Draws QuelmErase.ico: a sheet of paper whose lower half is wiped away by an eraser.

Eight images, 16/24/32/48 pixels square, each at 32 bits (alpha) and 8 bits (palette with
an AND mask). Pure Python, no imaging library. Run it from anywhere; it writes the icon
next to itself.
"""
import math
import os
import struct

SAMPLES = 4  # supersampling per axis for smooth edges


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def shade(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v (0..1, y down)."""
    # The eraser: a rotated block, red sleeve over a pale tip, lying across the sheet.
    cx, cy, ang = 0.60, 0.64, math.radians(-40)
    du, dv = u - cx, v - cy
    ru = du * math.cos(ang) + dv * math.sin(ang)
    rv = -du * math.sin(ang) + dv * math.cos(ang)
    if abs(ru) <= 0.34 and abs(rv) <= 0.14:
        edge = abs(ru) > 0.31 or abs(rv) > 0.11
        if ru < -0.05:
            return (150, 30, 40, 255) if edge else (220, 50, 60, 255)
        return (170, 150, 150, 255) if edge else (245, 225, 225, 255)
    # The sheet with a folded corner.
    sheet = [(0.16, 0.06), (0.64, 0.06), (0.84, 0.26), (0.84, 0.94), (0.16, 0.94)]
    if inside_polygon(u, v, sheet):
        border = u < 0.20 or u > 0.80 or v < 0.10 or v > 0.90
        if inside_polygon(u, v, [(0.64, 0.06), (0.64, 0.26), (0.84, 0.26)]):
            return (190, 200, 215, 255)
        if border:
            return (95, 110, 135, 255)
        # Text lines in the upper part; below the eraser's path the sheet is wiped blank.
        if v < 0.52 and 0.26 < u < 0.72 and int((v - 0.16) * 100) % 10 < 4 and v > 0.16:
            return (70, 120, 200, 255)
        return (255, 255, 255, 255)
    return (0, 0, 0, 0)


def render(size):
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)))
        px.append(row)
    return px


def palette():
    pal = [(0, 0, 0)]
    for r in range(6):
        for g in range(6):
            for b in range(6):
                pal.append((r * 51, g * 51, b * 51))
    while len(pal) < 256:
        k = (len(pal) - 217) * 6
        pal.append((k, k, k))
    return pal


def mask_rows(px, size):
    stride = ((size + 31) // 32) * 4
    out = b""
    for y in reversed(range(size)):
        bits = bytearray(stride)
        for x in range(size):
            if px[y][x][3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def bmp32(px, size):
    head = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    data = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(px) for (r, g, b, a) in row)
    return head + data + mask_rows(px, size)


def bmp8(px, size):
    pal = palette()
    head = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal)
    stride = (size + 3) // 4 * 4
    data = b""
    for row in reversed(px):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            if a < 128:
                line[x] = 0
                continue
            line[x] = min(range(256), key=lambda i: (pal[i][0] - r) ** 2 + (pal[i][1] - g) ** 2 + (pal[i][2] - b) ** 2)
        data += bytes(line)
    return head + table + data + mask_rows(px, size)


def main():
    images = []
    for size in (16, 24, 32, 48):
        px = render(size)
        images.append((size, 256, 8, bmp8(px, size)))
        images.append((size, 0, 32, bmp32(px, size)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, colours, bpp, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0 if colours == 256 else colours, 0, 1, bpp, len(data), offset + len(body))
        body += data
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "QuelmErase.ico")
    with open(path, "wb") as f:
        f.write(out + body)
    print(path)


if __name__ == "__main__":
    main()
