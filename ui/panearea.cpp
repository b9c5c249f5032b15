/*
 * Paints a white framed area with a one-line hint strip along its bottom edge. ShowHint stores the
 * text and invalidates just that strip; the next WM_PAINT draws it from hint_.
 */
#include "ui/panearea.h"

#include "ui/gdi.h"

namespace kx {

namespace {

constexpr int kHintLine = 20;

}  // namespace

bool PaneArea::Create(HWND frame) {
  // A change of size moves the hint strip, so the redraw styles repaint the whole window and not
  // just the newly uncovered part.
  if (!RegisterWindowClass(kClassName, CS_HREDRAW | CS_VREDRAW, nullptr)) return false;
  const RECT none = {0, 0, 0, 0};
  return Window::Create(kClassName, 0, WS_CHILD | WS_CLIPCHILDREN, nullptr, none, frame, kPaneDialogId);
}

void PaneArea::ShowHint(const char* text) {
  // A null text counts as empty, and Paint then leaves the strip blank.
  hint_ = text ? text : "";
  RECT client = {};
  GetClientRect(hwnd(), &client);
  client.top = client.bottom - kHintLine;
  InvalidateRect(hwnd(), &client, TRUE);
}

// White where the tree and list go, and the hint line at the bottom where the status panel
// will show it.
void PaneArea::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  RECT pane = client;
  pane.bottom -= kHintLine;
  FillSolid(dc, pane, RGB(255, 255, 255));
  FrameSolid(dc, pane, RGB(127, 157, 185));
  RECT line = {client.left, pane.bottom, client.right, client.bottom};
  FillSolid(dc, line, GetSysColor(COLOR_BTNFACE));
  if (hint_.empty()) return;
  SelectedObject keep(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  line.left += 6;
  DrawTextA(dc, hint_.data(), static_cast<int>(hint_.size()), &line,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT PaneArea::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PaintDc dc(hwnd());
      Paint(dc.get());
      return 0;
    }
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so reporting the background as erased avoids a flicker
      // before it.
      return 1;
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
