#!/usr/bin/env python3
"""Draws the notepad's frame pieces and button images into res/bitmaps/notepad_*.bmp."""
import os

from make_bitmaps import MAGENTA, mix, write_bmp

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bitmaps")
BLUE = (18, 35, 179)
INK = (40, 50, 90)

# 7x7 glyphs for the letters of the edit bar.
GLYPHS = {
    "B": ["######.", "##...##", "##...##", "######.", "##...##", "##...##", "######."],
    "I": ["..####.", "...##..", "...##..", "..##...", "..##...", ".##....", "####..."],
    "U": ["##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
}


def glyph(name, ox, oy):
    rows = GLYPHS[name]
    def at(x, y):
        gx, gy = x - ox, y - oy
        return 0 <= gy < 7 and 0 <= gx < 7 and rows[gy][gx] == "#"
    return at


def lines(x, y, spans, color, left=3):
    for row, width in spans:
        if y == row and left <= x < left + width:
            return color
    return None


def page(x, y, fill=(255, 255, 255)):
    if 3 <= x <= 12 and 1 <= y <= 14:
        if x in (3, 12) or y in (1, 14):
            return (90, 90, 110)
        return fill
    return None


def system_icon(i, x, y):
    if i == 0:  # new: a blank page
        return page(x, y) or MAGENTA
    if i == 1:  # save: a disk
        if 2 <= x <= 13 and 2 <= y <= 13:
            if 5 <= x <= 10 and 2 <= y <= 6:
                return (230, 230, 240)
            if 4 <= x <= 11 and 9 <= y <= 13:
                return (255, 255, 255)
            return (40, 70, 160)
        return MAGENTA
    if i == 2:  # open: a folder
        if 1 <= x <= 14 and 5 <= y <= 13:
            return (230, 190, 60) if y > 6 or x < 7 else MAGENTA
        return MAGENTA
    if i == 3:  # cut: two rings and blades
        for cx in (5, 10):
            if (x - cx) ** 2 + (y - 11) ** 2 in range(3, 8):
                return INK
        if abs((x - 5) - (8 - y) * 0.6) < 0.8 and 1 <= y <= 8 or abs((x - 10) + (8 - y) * 0.6) < 0.8 and 1 <= y <= 8:
            return INK
        return MAGENTA
    if i == 4:  # copy: two pages
        front = (6 <= x <= 14 and 5 <= y <= 14)
        back = (1 <= x <= 9 and 1 <= y <= 10)
        if front:
            return (90, 90, 110) if x in (6, 14) or y in (5, 14) else (255, 255, 255)
        if back:
            return (90, 90, 110) if x in (1, 9) or y in (1, 10) else (235, 235, 245)
        return MAGENTA
    if i == 5:  # paste: a board with a page
        if 6 <= x <= 14 and 6 <= y <= 14:
            return (90, 90, 110) if x in (6, 14) or y in (6, 14) else (255, 255, 255)
        if 2 <= x <= 11 and 2 <= y <= 13:
            return (170, 120, 60)
        return MAGENTA
    # settings: a gear-like ring
    d = (x - 7.5) ** 2 + (y - 7.5) ** 2
    if 6 <= d <= 36:
        return (80, 90, 120)
    return MAGENTA


def edit_icon(i, x, y):
    if i == 0:  # colour: an A over a red bar
        if 12 <= y <= 14 and 2 <= x <= 13:
            return (220, 30, 30)
        if 2 <= y <= 10 and abs(x - 7.5) <= (y - 1) * 0.45 + 0.6 and abs(x - 7.5) >= (y - 1) * 0.45 - 0.9:
            return INK
        if y == 7 and 5 <= x <= 10:
            return INK
        return MAGENTA
    if i in (1, 2, 3):
        return INK if glyph("BIU"[i - 1], 4, 4)(x, y) else MAGENTA
    if i == 4:  # numbered list
        c = lines(x, y, [(3, 8), (7, 8), (11, 8)], INK, 6)
        if c:
            return c
        return (40, 70, 160) if x in (2, 3) and y in (2, 3, 4, 6, 7, 8, 10, 11, 12) else MAGENTA
    if i == 5:  # bullets
        c = lines(x, y, [(3, 8), (7, 8), (11, 8)], INK, 6)
        if c:
            return c
        return (40, 70, 160) if 2 <= x <= 3 and y in (3, 4, 7, 8, 11, 12) else MAGENTA
    if i in (6, 7, 8):  # left, centre, right
        widths = [12, 8, 12, 8, 12]
        for k, w in enumerate(widths):
            row = 3 + 2 * k
            left = {6: 2, 7: 2 + (12 - w) // 2, 8: 14 - w}[i]
            if y == row and left <= x < left + w:
                return INK
        return MAGENTA
    if i == 9:  # link: two chain rings
        for cx in (5, 10):
            if 4 <= (x - cx) ** 2 + (y - 8) ** 2 * 2 <= 12:
                return (40, 70, 160)
        return MAGENTA
    # picture: a frame with a hill and a sun
    if 1 <= x <= 14 and 2 <= y <= 13:
        if x in (1, 14) or y in (2, 13):
            return (90, 90, 110)
        if (x - 10) ** 2 + (y - 5) ** 2 <= 3:
            return (240, 200, 40)
        if y >= 12 - (x % 7) // 2 - 2:
            return (60, 150, 70)
        return (190, 220, 250)
    return MAGENTA


def strip(count, draw):
    return lambda x, y: draw(x // 16, x % 16, y)


def main():
    write_bmp(os.path.join(OUT, "notepad_system_259.bmp"), 16 * 7, 16, strip(7, system_icon))
    write_bmp(os.path.join(OUT, "notepad_edit_253.bmp"), 16 * 11, 16, strip(11, edit_icon))
    top, bottom = (214, 226, 250), (150, 175, 235)
    write_bmp(os.path.join(OUT, "notepad_caption_257.bmp"), 8, 22, lambda x, y: mix(top, bottom, y / 21))
    write_bmp(os.path.join(OUT, "notepad_captionend_269.bmp"), 70, 22,
              lambda x, y: mix(mix(top, bottom, y / 21), (120, 150, 225), x / 69))
    write_bmp(os.path.join(OUT, "notepad_barback_261.bmp"), 8, 26,
              lambda x, y: mix((246, 248, 255), (214, 222, 244), y / 25))
    side = lambda x, y: mix((150, 175, 235), (110, 135, 210), x / 6)
    write_bmp(os.path.join(OUT, "notepad_edge_272.bmp"), 7, 8, side)
    write_bmp(os.path.join(OUT, "notepad_edge_273.bmp"), 7, 8, lambda x, y: side(6 - x, y))
    write_bmp(os.path.join(OUT, "notepad_edge_262.bmp"), 8, 7, lambda x, y: side(y, x))


if __name__ == "__main__":
    main()
