// Pictures for tool bars in tests and screenshots: 16 x 16 coloured tiles with a white mark.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace kx {

// The caller receives the new image list; the bitmaps, brushes and DCs used to draw it are
// released here. Picture i takes colour i modulo 11, so a larger count repeats the colours.
inline HIMAGELIST TileImages(int count, bool hot) {
  static const COLORREF colours[] = {RGB(52, 120, 200), RGB(52, 120, 200), RGB(52, 120, 200), RGB(40, 160, 80),
                                     RGB(30, 130, 60),  RGB(200, 120, 30), RGB(120, 80, 180), RGB(90, 90, 90),
                                     RGB(200, 60, 60),  RGB(30, 150, 170), RGB(170, 40, 120)};
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, count, 0);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (int i = 0; i < count; ++i) {
    // Made from the screen DC, because a fresh memory DC would give a monochrome bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));  // black is the mask
    COLORREF c = colours[i % 11];
    // Halving and adding 120 lightens the colour without overflow: 200 becomes 220, and 255 would
    // give 247.
    if (hot) c = RGB(GetRValue(c) / 2 + 120, GetGValue(c) / 2 + 120, GetBValue(c) / 2 + 120);
    HBRUSH brush = CreateSolidBrush(c);
    RECT tile = {1, 1, 15, 15};
    FillRect(dc, &tile, brush);
    DeleteObject(brush);
    // The top moves through 4, 5 and 6, which tells the first three tiles apart although they
    // share one colour.
    RECT mark = {5, 4 + i % 3, 11, 12};
    FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The bitmap must leave the DC before the image list reads it and before it is deleted.
    SelectObject(dc, old);
    ImageList_AddMasked(list, bitmap, RGB(0, 0, 0));
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

}  // namespace kx
