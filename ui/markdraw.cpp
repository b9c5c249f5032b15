#include "ui/markdraw.h"


namespace kx {

namespace {

struct Pen {
  HPEN pen;
  explicit Pen(COLORREF c, int width = 1) : pen(CreatePen(PS_SOLID, width, c)) {}
  ~Pen() { DeleteObject(pen); }
};
struct Brush {
  HBRUSH brush;
  explicit Brush(COLORREF c) : brush(CreateSolidBrush(c)) {}
  ~Brush() { DeleteObject(brush); }
};

// Selects a pen and a brush for the drawing calls of its scope.
class Paint {
 public:
  Paint(HDC dc, COLORREF line, COLORREF fill) : dc_(dc), pen_(line), brush_(fill) {
    oldPen_ = SelectObject(dc, pen_.pen);
    oldBrush_ = SelectObject(dc, brush_.brush);
  }
  ~Paint() {
    SelectObject(dc_, oldPen_);
    SelectObject(dc_, oldBrush_);
  }

 private:
  HDC dc_;
  Pen pen_;
  Brush brush_;
  HGDIOBJ oldPen_, oldBrush_;
};

// An arrow up or down in the icon's right half; the frame moves it by a third of its way.
void DrawArrow(HDC dc, const RECT& icon, bool up, int frame, COLORREF fill) {
  const int size = icon.right - icon.left;
  const int w = size / 2 + 1;
  const int h = size * 5 / 8;
  const int travel = size - h;
  const int step = travel * frame / 2;
  const int left = icon.right - w;
  const int top = up ? icon.top + travel - step : icon.top + step;
  const int head = h / 2;
  const int stem = w / 4;
  const int mid = left + w / 2;
  POINT p[7];
  if (up) {
    p[0] = {mid, top};
    p[1] = {left + w - 1, top + head};
    p[2] = {mid + stem, top + head};
    p[3] = {mid + stem, top + h - 1};
    p[4] = {mid - stem, top + h - 1};
    p[5] = {mid - stem, top + head};
    p[6] = {left, top + head};
  } else {
    p[0] = {mid, top + h - 1};
    p[1] = {left + w - 1, top + h - 1 - head};
    p[2] = {mid + stem, top + h - 1 - head};
    p[3] = {mid + stem, top};
    p[4] = {mid - stem, top};
    p[5] = {mid - stem, top + h - 1 - head};
    p[6] = {left, top + h - 1 - head};
  }
  Paint paint(dc, RGB(255, 255, 255), fill);
  Polygon(dc, p, 7);
}

// A small clock in the bottom right corner.
void DrawBusy(HDC dc, const RECT& icon) {
  const int size = icon.right - icon.left;
  const int d = size * 5 / 8;
  RECT r = {icon.right - d, icon.bottom - d, icon.right, icon.bottom};
  {
    Paint paint(dc, RGB(64, 64, 64), RGB(255, 236, 140));
    Ellipse(dc, r.left, r.top, r.right, r.bottom);
  }
  Pen hands(RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, hands.pen);
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  MoveToEx(dc, cx, r.top + 2, nullptr);
  LineTo(dc, cx, cy);
  LineTo(dc, r.right - 2, cy);
  SelectObject(dc, old);
}

// A partly filled bar along the bottom: the file is there, its content not all.
void DrawUnfinished(HDC dc, const RECT& icon) {
  const int size = icon.right - icon.left;
  const int h = size / 4 + 1;
  RECT bar = {icon.left, icon.bottom - h, icon.right, icon.bottom};
  {
    Paint paint(dc, RGB(128, 32, 0), RGB(255, 255, 255));
    Rectangle(dc, bar.left, bar.top, bar.right, bar.bottom);
  }
  RECT done = {bar.left + 1, bar.top + 1, bar.left + 1 + (bar.right - bar.left - 2) * 2 / 5, bar.bottom - 1};
  Brush fill(RGB(232, 96, 16));
  FillRect(dc, &done, fill.brush);
}

// An open hand under the folder: shared with friends.
void DrawShared(HDC dc, const RECT& icon) {
  const int size = icon.right - icon.left;
  const int w = size * 5 / 8;
  const int h = size / 2;
  const int left = icon.left;
  const int top = icon.bottom - h;
  Paint paint(dc, RGB(120, 60, 0), RGB(255, 214, 160));
  RECT palm = {left, top + h / 3, left + w, icon.bottom};
  RoundRect(dc, palm.left, palm.top, palm.right, palm.bottom, 3, 3);
  const int finger = w / 4;
  for (int i = 0; i < 3; ++i) {
    const int x = left + finger * i + finger / 2;
    RoundRect(dc, x, top, x + finger, palm.top + 2, 2, 2);
  }
}

// Three dots of a ring of nine are lit, a third further on each frame.
void DrawTurning(HDC dc, const RECT& icon, int frame) {
  static const POINT ring[9] = {{8, 1}, {12, 3}, {14, 7}, {13, 11}, {10, 14}, {6, 14}, {3, 11}, {2, 7}, {4, 3}};
  const int size = icon.right - icon.left;
  Brush white(RGB(255, 255, 255));
  FillRect(dc, &icon, white.brush);
  for (int i = 0; i < 9; ++i) {
    const bool lit = i / 3 == frame;
    Paint paint(dc, lit ? RGB(0, 96, 200) : RGB(170, 190, 220), lit ? RGB(0, 96, 200) : RGB(200, 215, 235));
    const int x = icon.left + ring[i].x * size / 16;
    const int y = icon.top + ring[i].y * size / 16;
    Ellipse(dc, x - 1, y - 1, x + 2, y + 2);
  }
}

}  // namespace

void DrawNodeMark(HDC dc, const RECT& icon, const NodeMark& mark) {
  switch (mark.code) {
    case kMarkUploading:
      DrawArrow(dc, icon, true, mark.frame, RGB(0, 160, 0));
      break;
    case kMarkReplacing:
      DrawArrow(dc, icon, true, mark.frame, RGB(224, 128, 0));
      break;
    case kMarkDownloading:
      DrawArrow(dc, icon, false, mark.frame, RGB(0, 96, 224));
      break;
    case kMarkBusy:
      DrawBusy(dc, icon);
      break;
    case kMarkUnfinished:
      DrawUnfinished(dc, icon);
      break;
    case kMarkShared:
      DrawShared(dc, icon);
      break;
    case kMarkRefreshing:
      DrawTurning(dc, icon, mark.frame);
      break;
    default:
      break;
  }
}

}  // namespace kx
