/*
 * Implements the shared drawing steps: solid fills and frames, the tick, and stretched bitmaps
 * with or without a transparent colour. The frame and the tick are built from FillSolid, and both
 * bitmap functions measure with BitmapSize and draw nothing when it reports an empty size.
 */
#include "ui/gdi.h"

namespace kx {

// When the metrics cannot be read font_ stays empty and get() returns null.
MenuFont::MenuFont() {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font_.reset(CreateFontIndirectA(&metrics.lfMenuFont));
  }
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  const COLORREF old = SetBkColor(dc, color);
  // An opaque text call without text paints the rectangle in the background colour, so no brush
  // has to be made.
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// The line lies inside `rect`, as right and bottom are exclusive: for a height of 5 from top 0 the
// bottom edge is row 4.
void FrameSolid(HDC dc, const RECT& rect, COLORREF color) {
  const RECT edges[4] = {{rect.left, rect.top, rect.right, rect.top + 1},
                         {rect.left, rect.bottom - 1, rect.right, rect.bottom},
                         {rect.left, rect.top, rect.left + 1, rect.bottom},
                         {rect.right - 1, rect.top, rect.right, rect.bottom}};
  for (const RECT& e : edges) FillSolid(dc, e, color);
}

void DrawCheckMark(HDC dc, int x, int y, COLORREF color) {
  // Two strokes, each two pixels thick: down to the right, then up to the right.
  for (int i = 0; i < 3; ++i) {
    const RECT a = {x + i, y + 2 + i, x + i + 1, y + 5 + i};
    FillSolid(dc, a, color);
  }
  for (int i = 0; i < 6; ++i) {
    const RECT b = {x + 3 + i, y + 4 - i, x + 4 + i, y + 7 - i};
    FillSolid(dc, b, color);
  }
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  SIZE size = {0, 0};
  if (bitmap && GetObjectA(bitmap, sizeof info, &info)) size = {info.bmWidth, info.bmHeight};
  return size;
}

void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT& rect, COLORREF transparent) {
  const SIZE size = BitmapSize(bitmap);
  if (!size.cx || !size.cy) return;
  HDC image = CreateCompatibleDC(dc);
  {
    // The inner scope puts the DC's old bitmap back before DeleteDC, so the caller's bitmap is no
    // longer selected anywhere by this function.
    SelectedObject keep(image, bitmap);
    TransparentBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, image, 0, 0, size.cx,
                   size.cy, transparent);
  }
  DeleteDC(image);
}

void DrawStretchedBitmap(HDC dc, HBITMAP bitmap, const RECT& rect) {
  const SIZE size = BitmapSize(bitmap);
  if (!size.cx || !size.cy) return;
  HDC image = CreateCompatibleDC(dc);
  {
    SelectedObject keep(image, bitmap);
    // HALFTONE averages source pixels, which keeps a shrunken picture smoother than dropping rows
    // and columns.
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, image, 0, 0, size.cx, size.cy,
               SRCCOPY);
  }
  DeleteDC(image);
}

}  // namespace kx
