#!/usr/bin/env python3
"""Draws the search bar's pictures into res/bitmaps/ (24-bit BMP): the search and stop strips
(four 41x18 frames: normal, hover, pressed, disabled) and the moving band of the progress box."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from make_bitmaps import write_bmp  # noqa: E402

W, H = 41, 18
BAR = (224, 236, 250)
FRAMES = [((90, 150, 220), (255, 255, 255)), ((120, 180, 240), (255, 255, 255)),
          ((40, 100, 180), (230, 240, 255)), ((200, 205, 215), (160, 160, 170))]


def button(glyph):
    def pixel(x, y):
        frame, fx = divmod(x, W)
        face, ink = FRAMES[frame]
        corner = (fx in (0, W - 1)) and (y in (0, H - 1))
        if corner:
            return BAR
        if fx in (0, W - 1) or y in (0, H - 1):
            return tuple(max(0, c - 50) for c in face)
        if glyph(fx, y):
            return ink
        shade = (y * 18) // H
        return tuple(min(255, c + 30 - shade * 2) for c in face)
    return pixel


def magnifier(x, y):
    cx, cy, r = 18, 8, 4.5
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    ring = r - 1.2 <= d <= r + 0.6
    handle = 0 <= x - cx - 3 == y - cy - 3 <= 5 or 0 <= x - cx - 4 == y - cy - 3 <= 5
    return ring or handle


def stop(x, y):
    return 15 <= x <= 25 and 4 <= y <= 13


def band(x, y):
    # Blue blocks with gaps, repeated every 10 pixels, so an offset that wraps looks continuous.
    return (48, 128, 200) if x % 10 < 7 else (255, 255, 255)


here = os.path.join(os.path.dirname(__file__), "..", "bitmaps")
write_bmp(os.path.join(here, "search_329.bmp"), 4 * W, H, button(magnifier))
write_bmp(os.path.join(here, "search_stop_330.bmp"), 4 * W, H, button(stop))
write_bmp(os.path.join(here, "search_progress_326.bmp"), 80, 12, band)
