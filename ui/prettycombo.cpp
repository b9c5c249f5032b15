/*
 * Draws an attached combo box flat by letting the control paint itself and then painting over its
 * border and drop button. OnMessage routes paint, focus and enable changes through the default
 * handling first and DrawFlat second. The highlight is kept in hot_, which SetHot alone changes: a
 * mouse move switches it on and starts a polling timer, and the timer switches it off once the
 * pointer is outside and the list is closed.
 */
#include "ui/prettycombo.h"

#include <vector>

#include "ui/gdi.h"

namespace kx {

namespace {

constexpr UINT kHoverPollMs = 100;
constexpr COLORREF kFrame = RGB(160, 170, 185);
constexpr COLORREF kFrameHot = RGB(49, 106, 197);
constexpr COLORREF kButtonHot = RGB(193, 210, 238);

}  // namespace

bool CPrettyComboBox::Attach(HWND combo) {
  if (!Window::Attach(combo)) return false;
  InvalidateRect(combo, nullptr, TRUE);
  return true;
}

void CPrettyComboBox::SetText(const std::string& text) { SetWindowTextA(hwnd(), text.c_str()); }

std::string CPrettyComboBox::Text() const {
  const int n = GetWindowTextLengthA(hwnd());
  // One byte more than the length, for the terminating null; the count GetWindowTextA returns
  // leaves that null out of the result.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  const int got = GetWindowTextA(hwnd(), buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

void CPrettyComboBox::SetHot(bool hot) {
  // Mouse moves come in streams. Without this return each one would restart the timer, putting off
  // its next poll, and repaint the control.
  if (hot == hot_) return;
  hot_ = hot;
  if (hot) {
    SetTimer(hwnd(), kHoverTimer, kHoverPollMs, nullptr);
  } else {
    KillTimer(hwnd(), kHoverTimer);
  }
  DrawFlat();
}

// The combo box paints its sunken edge and button inside its client area; both are painted
// over with a flat frame and a flat button.
void CPrettyComboBox::DrawFlat() {
  HDC dc = GetDC(hwnd());
  RECT r = {};
  GetClientRect(hwnd(), &r);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  FrameSolid(dc, r, hot_ ? kFrameHot : kFrame);
  RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  // A second ring inside the frame, in the window colour, hides what is left of the control's own
  // edge.
  FrameSolid(dc, inner, window);
  const int buttonWidth = GetSystemMetrics(SM_CXVSCROLL);
  RECT button = {r.right - 1 - buttonWidth, r.top + 1, r.right - 1, r.bottom - 1};
  const bool dropped = SendMessageA(hwnd(), CB_GETDROPPEDSTATE, 0, 0) != 0;
  FillSolid(dc, button, hot_ || dropped ? kButtonHot : GetSysColor(COLOR_BTNFACE));
  if (hot_ || dropped) FillSolid(dc, RECT{button.left, button.top, button.left + 1, button.bottom}, kFrameHot);
  const int cx = (button.left + button.right) / 2;
  const int cy = (button.top + button.bottom) / 2 - 1;
  const COLORREF ink = IsWindowEnabled(hwnd()) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  // Four rows of 7, 5, 3 and 1 pixels form a triangle pointing down: row 0 runs from cx - 3 to cx
  // + 3, row 3 is cx alone.
  for (int i = 0; i < 4; ++i) FillSolid(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, ink);
  ReleaseDC(hwnd(), dc);
}

LRESULT CPrettyComboBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      const LRESULT r = Default(msg, wParam, lParam);
      DrawFlat();
      return r;
    }
    case WM_MOUSEMOVE:
      SetHot(true);
      break;
    case WM_TIMER:
      if (wParam == kHoverTimer) {
        // The edit part takes the mouse messages over the text, so the pointer is polled.
        POINT p = {};
        RECT r = {};
        GetCursorPos(&p);
        GetWindowRect(hwnd(), &r);
        // An open list keeps the highlight even when the pointer is away from the control.
        if (!PtInRect(&r, p) && !SendMessageA(hwnd(), CB_GETDROPPEDSTATE, 0, 0)) SetHot(false);
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      const LRESULT r = Default(msg, wParam, lParam);
      DrawFlat();
      return r;
    }
    case WM_DESTROY:
      KillTimer(hwnd(), kHoverTimer);
      break;
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
