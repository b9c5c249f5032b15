#!/usr/bin/env python3
"""Draws the browse dialog's skin pieces and hand cursor in res/bitmaps/. Magenta is cut out of
the window. Run again after changing a drawing."""
import os
import struct

from make_bitmaps import MAGENTA, mix, write_bmp

EDGE = (64, 112, 190)
# Light, so that the title's dark blue reads on it.
CAPTION_TOP = (236, 243, 253)
CAPTION_BOTTOM = (176, 204, 242)
BAND_TOP = (232, 240, 252)
BAND_BOTTOM = (200, 218, 245)
LEFT_END_W = 8
# Wide enough to hold both buttons, so that a long title never runs under them.
RIGHT_END_W = 48




def caption(width, left_round, right_round):
    def pixel(x, y):
        if left_round and x < 5 and y < 5 and (x - 5) ** 2 + (y - 5) ** 2 > 25:
            return MAGENTA
        if right_round and x > width - 6 and y < 5 and (x - (width - 6)) ** 2 + (y - 5) ** 2 > 25:
            return MAGENTA
        if y == 0 or (left_round and x == 0) or (right_round and x == width - 1):
            return EDGE
        return mix(CAPTION_TOP, CAPTION_BOTTOM, y / 21.0)
    return pixel


def band(width, left_round, right_round):
    h = 45

    def pixel(x, y):
        if left_round and x < 5 and y > h - 6 and (x - 5) ** 2 + (y - (h - 6)) ** 2 > 25:
            return MAGENTA
        if right_round and x > width - 6 and y > h - 6 and (x - (width - 6)) ** 2 + (y - (h - 6)) ** 2 > 25:
            return MAGENTA
        if y == h - 1 or (left_round and x == 0) or (right_round and x == width - 1):
            return EDGE
        return mix(BAND_TOP, BAND_BOTTOM, y / 44.0)
    return pixel


def side(x, y, left):
    outer = 0 if left else 4
    if x == outer:
        return EDGE
    return mix(CAPTION_BOTTOM, EDGE, 0.3)


def strip(x, y):
    return BAND_TOP


def button(glyph):
    """Three states side by side: normal, hover, pressed."""
    def pixel(x, y):
        state, px = divmod(x, 16)
        face = [(90, 140, 220), (140, 190, 250), (40, 80, 160)][state]
        if px in (0, 15) or y in (0, 15):
            return (240, 245, 255) if state else (200, 215, 240)
        if glyph(px, y):
            return (255, 255, 255)
        return face
    return pixel


def minimize_glyph(x, y):
    return 4 <= x <= 11 and 10 <= y <= 11


def close_glyph(x, y):
    return 4 <= x <= 11 and 4 <= y <= 11 and (x == y or x + y == 15 or x == y + 1 or x + y == 16)


def write_hand_cursor(path):
    """A 32 x 32 monochrome cursor: a pointing hand, hot spot at the finger tip."""
    shape = [
        "      XX        ",
        "     X..X       ",
        "     X..X       ",
        "     X..X       ",
        "     X..XXX     ",
        "     X..X..XXX  ",
        "  XX X..X..X..XX",
        " X..XX..X..X..X.X",
        " X...X........X.X",
        "  X...........X.X",
        "   X............X",
        "   X...........X ",
        "    X..........X ",
        "    X.........X  ",
        "     X........X  ",
        "     XXXXXXXXXX  ",
    ]
    size = 32
    xor_rows = []
    and_rows = []
    for y in range(size - 1, -1, -1):
        xor_bits = 0
        and_bits = (1 << 32) - 1
        line = shape[y] if y < len(shape) else ""
        for x in range(size):
            c = line[x] if x < len(line) else " "
            bit = 1 << (31 - x)
            if c == "X":
                and_bits &= ~bit
            elif c == ".":
                and_bits &= ~bit
                xor_bits |= bit
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 6, 0, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bitmaps")
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "browse_caption_left_1100.bmp"), LEFT_END_W, 22, caption(LEFT_END_W, True, False))
    write_bmp(os.path.join(out, "browse_caption_right_1101.bmp"), RIGHT_END_W, 22, caption(RIGHT_END_W, False, True))
    write_bmp(os.path.join(out, "browse_caption_mid_1102.bmp"), 1, 22, caption(1, False, False))
    write_bmp(os.path.join(out, "browse_left_1103.bmp"), 5, 1, lambda x, y: side(x, y, True))
    write_bmp(os.path.join(out, "browse_band_right_1104.bmp"), LEFT_END_W, 45, band(LEFT_END_W, False, True))
    write_bmp(os.path.join(out, "browse_band_mid_1105.bmp"), 1, 45, band(1, False, False))
    write_bmp(os.path.join(out, "browse_right_1106.bmp"), 5, 1, lambda x, y: side(x, y, False))
    write_bmp(os.path.join(out, "browse_above_1107.bmp"), 1, 3, strip)
    write_bmp(os.path.join(out, "browse_band_left_1108.bmp"), LEFT_END_W, 45, band(LEFT_END_W, True, False))
    write_bmp(os.path.join(out, "browse_below_1109.bmp"), 1, 3, strip)
    write_bmp(os.path.join(out, "browse_minimize_1110.bmp"), 48, 16, button(minimize_glyph))
    write_bmp(os.path.join(out, "browse_close_1111.bmp"), 48, 16, button(close_glyph))
    write_hand_cursor(os.path.join(out, "browse_hand_156.cur"))


if __name__ == "__main__":
    main()
