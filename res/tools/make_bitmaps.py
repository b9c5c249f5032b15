#!/usr/bin/env python3
"""Draws the dialog pictures of res/bitmaps/ (24-bit BMP). Run again after changing a drawing."""
import math
import os
import struct

MAGENTA = (255, 0, 255)


def write_bmp(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def replace_icon(x, y):
    # Two pages, the back one grey, the front one white, and a green turning arrow.
    def page(px, py, fill):
        if px <= x <= px + 17 and py <= y <= py + 21:
            if x in (px, px + 17) or y in (py, py + 21):
                return (90, 90, 110)
            if y in (py + 6, py + 10, py + 14) and px + 3 <= x <= px + 13:
                return (150, 160, 190)
            return fill
        return None
    front = page(12, 8, (255, 255, 255))
    if front:
        return front
    back = page(3, 2, (220, 224, 232))
    if back:
        return back
    d = math.hypot(x - 22.5, y - 24.5)
    ang = math.degrees(math.atan2(y - 24.5, x - 22.5))
    if 5.0 <= d <= 7.5 and not (-60 <= ang <= 0):
        return (40, 160, 60)
    if 0 <= x - 26 <= 5 and 0 <= 18 + (x - 26) - y <= 5 - (x - 26):
        return (40, 160, 60)
    return MAGENTA


def error_icon(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 14.5:
        return MAGENTA
    if d > 13.2:
        return (150, 20, 20)
    body = mix((240, 80, 70), (190, 20, 20), y / 31.0)
    if 14 <= x <= 17 and (6 <= y <= 19 or 22 <= y <= 25):
        return (255, 255, 255)
    return body


TIP_W, TIP_H = 200, 120


def tip_background(x, y):
    if x in (0, TIP_W - 1) or y in (0, TIP_H - 1):
        return (60, 100, 170)
    if y < 12:
        return mix((90, 140, 210), (60, 110, 190), y / 12.0)
    if 170 <= x < 186 and 20 <= y < 36:
        if x in (170, 185) or y in (20, 35):
            return (110, 130, 170)
        if abs((x - 170) - (y - 20)) <= 0 or abs((x - 170) + (y - 20) - 15) <= 0:
            if 4 <= x - 170 <= 11:
                return (70, 80, 110)
        return (236, 242, 252)
    return mix((214, 230, 250), (255, 255, 255), (y - 12) / float(TIP_H - 12))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bitmaps")
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "replace_1086.bmp"), 32, 32, replace_icon)
    write_bmp(os.path.join(out, "download_error_1120.bmp"), 32, 32, error_icon)
    write_bmp(os.path.join(out, "upgrade_tip_1116.bmp"), TIP_W, TIP_H, tip_background)


if __name__ == "__main__":
    main()
