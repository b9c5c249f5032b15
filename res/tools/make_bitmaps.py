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


# Tool bar strips: 16 x 16 images side by side on magenta, which is the mask.
def strip(icons, light=False):
    def pixel(x, y):
        c = icons[x // 16](x % 16, y)
        if c is None:
            return MAGENTA
        return mix(c, (255, 255, 255), 0.35) if light else c
    return pixel


BLUE, DARK, GREEN, ORANGE = (40, 100, 200), (40, 50, 80), (30, 150, 60), (230, 140, 20)
RED, PURPLE, PAPER, GREY = (200, 50, 40), (120, 70, 170), (250, 250, 245), (120, 120, 130)


def arrow(direction):
    # A thick arrow pointing left, right or up.
    def icon(x, y):
        u, v = {"left": (x, y), "right": (15 - x, y), "up": (y, x)}[direction]
        if 2 <= u <= 8 and abs(v - 7.5) <= u - 1.5:
            return BLUE if abs(v - 7.5) < u - 2.5 and u > 2 else DARK
        if 8 < u <= 13 and 5 <= v <= 10:
            return BLUE if 5 < v < 10 and u < 13 else DARK
        return None
    return icon


def refresh(x, y):
    d = math.hypot(x - 7.5, y - 7.5)
    ang = math.degrees(math.atan2(y - 7.5, x - 7.5))
    if 4 <= d <= 6.6 and not (-80 <= ang <= -20):
        return GREEN
    if 9 <= x <= 14 and 0 <= y <= 5 and (x - 9) + (5 - y) >= 4 and x - 9 <= 5 and y <= 5:
        return GREEN if (x - 9) + (5 - y) <= 8 else None
    return None


def updown(down, colour):
    def icon(x, y):
        yy = y if down else 15 - y
        if 12 <= yy <= 14 and 1 <= x <= 14:
            return DARK
        if 1 <= yy <= 5 and 6 <= x <= 9:
            return colour
        if 5 < yy <= 10 and abs(x - 7.5) <= 10.5 - yy:
            return colour
        return None
    return icon


def search(x, y):
    d = math.hypot(x - 6, y - 6)
    if d <= 3.5:
        return (200, 225, 250)
    if d <= 5.2:
        return DARK
    if 9 <= x <= 14 and 9 <= y <= 14 and abs(x - y) <= 1:
        return ORANGE
    return None


def view(x, y):
    for ox, oy in ((1, 1), (9, 1), (1, 9), (9, 9)):
        if ox <= x < ox + 6 and oy <= y < oy + 6:
            return DARK if x in (ox, ox + 5) or y in (oy, oy + 5) else (120, 170, 230)
    return None


def help_icon(x, y):
    d = math.hypot(x - 7.5, y - 7.5)
    if d > 7.4:
        return None
    if d > 6.4:
        return (20, 70, 160)
    q = [(6, 4), (7, 3), (8, 3), (9, 4), (10, 5), (9, 6), (8, 7), (8, 8), (7, 8), (8, 9)]
    if (x, y) in q or (7 <= x <= 8 and 11 <= y <= 12):
        return (255, 255, 255)
    return BLUE


def folder(x, y):
    if 1 <= x <= 6 and 2 <= y <= 3:
        return ORANGE
    if 1 <= x <= 14 and 4 <= y <= 13:
        return DARK if x in (1, 14) or y in (4, 13) else (250, 200, 80)
    return None


def cross(x, y):
    if 2 <= x <= 13 and 2 <= y <= 13 and (abs(x - y) <= 1 or abs(x + y - 15) <= 1):
        return RED
    return None


def play(x, y):
    d = math.hypot(x - 7.5, y - 7.5)
    if d > 7.4:
        return None
    if 5 <= x <= 11 and abs(y - 7.5) <= (11 - x) * 0.6 + 0.5:
        return (255, 255, 255)
    return GREEN if d < 6.5 else DARK


def share(x, y):
    if math.hypot(x - 5, y - 4) <= 2.6:
        return ORANGE
    if math.hypot(x - 11, y - 5) <= 2.3:
        return BLUE
    if 1 <= x <= 9 and 8 <= y <= 14 and abs(x - 5) <= (y - 7):
        return ORANGE
    if 8 <= x <= 14 and 9 <= y <= 14 and abs(x - 11) <= (y - 8) * 0.8:
        return BLUE
    return None


def note(x, y):
    if 3 <= x <= 12 and 1 <= y <= 14:
        if x in (3, 12) or y in (1, 14):
            return DARK
        if y in (4, 7, 10) and 5 <= x <= 10:
            return GREY
        return (255, 250, 190)
    return None


def star(x, y):
    ang = math.atan2(y - 8, x - 7.5)
    r = math.hypot(x - 7.5, y - 8)
    k = (math.cos(5 * (ang + math.pi / 2)) + 1) / 2
    if r <= 3 + 4.3 * k:
        return ORANGE if r <= 2 + 4.3 * k else (180, 100, 10)
    return None


def mail(x, y):
    # An envelope: its border and the fold of its flap.
    if 1 <= x <= 14 and 3 <= y <= 12:
        if x in (1, 14) or y in (3, 12) or y - 3 == 7 - abs(int(x - 7.5)):
            return DARK
        return PAPER
    return None


def lock(x, y):
    if 4 <= x <= 11 and 1 <= y <= 7 and (x in (4, 5, 10, 11) or y in (1, 2)):
        return GREY if y > 2 or 5 <= x <= 10 else None
    if 2 <= x <= 13 and 7 <= y <= 14:
        if 7 <= x <= 8 and 9 <= y <= 12:
            return DARK
        return ORANGE
    return None


def upgrade(x, y):
    if 5 <= x <= 10 and 8 <= y <= 14:
        return RED
    if 1 <= y <= 8 and abs(x - 7.5) <= y - 0.5:
        return RED if abs(x - 7.5) <= y - 1.5 else (150, 20, 20)
    return None


UPPER = [arrow("left"), arrow("right"), arrow("up"), refresh, updown(True, GREEN), updown(False, ORANGE), search,
         view, help_icon, folder, cross]
LOWER = [play, share, note, star, mail, lock]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bitmaps")
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "replace_1086.bmp"), 32, 32, replace_icon)
    write_bmp(os.path.join(out, "download_error_1120.bmp"), 32, 32, error_icon)
    write_bmp(os.path.join(out, "upgrade_tip_1116.bmp"), TIP_W, TIP_H, tip_background)
    write_bmp(os.path.join(out, "upper_1058.bmp"), 16 * len(UPPER), 16, strip(UPPER))
    write_bmp(os.path.join(out, "upper_hot_1087.bmp"), 16 * len(UPPER), 16, strip(UPPER, light=True))
    write_bmp(os.path.join(out, "lower_212.bmp"), 16 * len(LOWER), 16, strip(LOWER))
    write_bmp(os.path.join(out, "lower_hot_213.bmp"), 16 * len(LOWER), 16, strip(LOWER, light=True))
    write_bmp(os.path.join(out, "upgrade_1118.bmp"), 16, 16, strip([upgrade]))
    write_bmp(os.path.join(out, "menu_327.bmp"), 32, 16, strip([folder, cross]))
    write_bmp(os.path.join(out, "menu_328.bmp"), 32, 16, strip([folder, cross], light=True))


if __name__ == "__main__":
    main()
