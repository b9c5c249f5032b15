#include "ui/transferrow.h"

#include <algorithm>
#include <cmath>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/gdi.h"
#include "ui/statusrules.h"

namespace kx {

namespace {

// Pixels kept clear at the right edge and around the text; the two buttons stand only 1 pixel
// apart.
constexpr int kGap = 2;
constexpr COLORREF kDot = RGB(0x9A, 0xB4, 0xD6);
constexpr COLORREF kDotLit = RGB(0x1E, 0x5A, 0xB4);
constexpr COLORREF kStopRed = RGB(0xC8, 0x32, 0x28);
constexpr COLORREF kDisabled = RGB(0xB0, 0xB0, 0xB0);

// GDI leaves out the right and bottom edges of the bounding box, hence the + 1 in the call: r = 1
// gives a box 3 pixels wide centred on cx. Locals are destroyed in reverse order, so the
// selections end before the brush does.
void Ellipse(HDC dc, int cx, int cy, int r, COLORREF color) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(color));
  SelectedObject selBrush(dc, brush.get());
  SelectedObject selPen(dc, GetStockObject(NULL_PEN));
  ::Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
}

// An arrow up (uploads) or down (downloads), resting between transfers.
void DrawArrow(HDC dc, const RECT& r, bool up, COLORREF color) {
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int cx = r.left + w / 2;
  // In a 16 by 16 rectangle half is 5 and top is 3, so an upward arrow has its tip at y 3, the
  // base of its head at 8 and its tail at 13. The head is 2 * half wide, the shaft about half of
  // that.
  const int half = std::max(2, std::min(w, h) / 3);
  const int top = r.top + (h - 2 * half) / 2;
  POINT p[7];
  const int tip = up ? top : top + 2 * half;
  const int base = up ? top + half : top + half;
  const int tail = up ? top + 2 * half : top;
  p[0] = {cx, tip};
  p[1] = {cx + half, base};
  p[2] = {cx + half / 2, base};
  p[3] = {cx + half / 2, tail};
  p[4] = {cx - half / 2, tail};
  p[5] = {cx - half / 2, base};
  p[6] = {cx - half, base};
  GdiObject<HBRUSH> brush(CreateSolidBrush(color));
  SelectedObject selBrush(dc, brush.get());
  SelectedObject selPen(dc, GetStockObject(NULL_PEN));
  Polygon(dc, p, 7);
}

}  // namespace

CTransferRowDlg::CTransferRowDlg(TransferKind kind) : Dialog(IDD_STATUS_ROW), kind_(kind) {}

bool CTransferRowDlg::Create(HWND panel) { return CreateModeless(panel); }

bool CTransferRowDlg::OnInit() {
  // The tips are optional: if their window can't be created, the row still comes up without them.
  if (tips_.Create(hwnd())) {
    tips_.AddTool(Item(IDC_ROW_STOP), LoadKxString(kIdsStopCurrent));
    tips_.AddTool(Item(IDC_ROW_STOP_ALL), LoadKxString(kIdsStopAll));
  }
  return true;
}

void CTransferRowDlg::SetText(const std::string& text) {
  // The panel sends the text on every update, so an unchanged one is dropped here to spare the
  // control a repaint.
  if (ItemText(IDC_ROW_TEXT) != text) SetItemText(IDC_ROW_TEXT, text);
}

void CTransferRowDlg::SetAnimating(bool on) {
  // Repeated calls with the same value must do nothing: setting a running timer again restarts its
  // interval, and frequent updates would then hold the animation back.
  if (on == animating_) return;
  animating_ = on;
  if (on) {
    ::SetTimer(hwnd(), kAnimationTimer, kAnimationMs, nullptr);
  } else {
    ::KillTimer(hwnd(), kAnimationTimer);
    // The next run starts with the top dot lit again.
    frame_ = 0;
  }
  InvalidateRect(Item(IDC_ROW_ICON), nullptr, TRUE);
}

void CTransferRowDlg::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) return;
  // Eight frames of 120 ms make one turn in about a second.
  frame_ = (frame_ + 1) % kFrames;
  InvalidateRect(Item(IDC_ROW_ICON), nullptr, TRUE);
}

bool CTransferRowDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED && id == IDC_ROW_STOP) {
    // The event carries no kind; whoever registers the handler has to know which row it belongs
    // to.
    StopCurrentClicked.Fire();
    return true;
  }
  if (code == BN_CLICKED && id == IDC_ROW_STOP_ALL) {
    StopAllClicked.Fire();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

// The buttons keep to the right edge; the text takes what is left between them and the icon.
void CTransferRowDlg::OnSize(int cx, int) {
  // With cx = 200, buttons 16 wide and the icon ending at 18, "stop all" goes to 182, "stop" to
  // 165, and the text runs from 20 to 163. Only the text gives way when the panel narrows, down to
  // a width of 0.
  const RECT icon = ItemRect(IDC_ROW_ICON);
  const RECT stop = ItemRect(IDC_ROW_STOP);
  const RECT all = ItemRect(IDC_ROW_STOP_ALL);
  const RECT text = ItemRect(IDC_ROW_TEXT);
  const int bw = stop.right - stop.left;
  const int allLeft = cx - kGap - (all.right - all.left);
  const int stopLeft = allLeft - 1 - bw;
  SetWindowPos(Item(IDC_ROW_STOP_ALL), nullptr, allLeft, all.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(Item(IDC_ROW_STOP), nullptr, stopLeft, stop.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int textLeft = icon.right + kGap;
  SetWindowPos(Item(IDC_ROW_TEXT), nullptr, textLeft, text.top, std::max(0, stopLeft - kGap - textLeft),
               text.bottom - text.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CTransferRowDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    // The icon and both buttons are owner-drawn; TRUE tells Windows that the item has been
    // painted.
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item->CtlID == IDC_ROW_ICON) {
      DrawIcon(*item);
      return TRUE;
    }
    if (item->CtlID == IDC_ROW_STOP || item->CtlID == IDC_ROW_STOP_ALL) {
      DrawButton(*item);
      return TRUE;
    }
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

// Eight dots in a ring with one lit that goes round while the engine moves data.
void CTransferRowDlg::DrawIcon(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
  if (!animating_) {
    DrawArrow(dc, r, kind_ == TransferKind::kUpload, kDot);
    return;
  }
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int cx = r.left + w / 2;
  const int cy = r.top + h / 2;
  const int radius = std::max(2, std::min(w, h) / 2 - 2);
  const double kPi = 3.14159265358979;
  for (int i = 0; i < kFrames; ++i) {
    // The quarter turn taken off puts dot 0 at the top, and as y grows downwards the lit dot moves
    // clockwise. In a 16 by 16 icon the radius is 6, so dot 0 is at (8, 2) and dot 2 at (14, 8).
    const double a = 2 * kPi * i / kFrames - kPi / 2;
    const int x = cx + static_cast<int>(std::lround(radius * std::cos(a)));
    const int y = cy + static_cast<int>(std::lround(radius * std::sin(a)));
    Ellipse(dc, x, y, i == frame_ ? 2 : 1, i == frame_ ? kDotLit : kDot);
  }
}

// A flat button with a stop square; "stop all" shows two.
void CTransferRowDlg::DrawButton(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
  if (pushed) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  const COLORREF color = disabled ? kDisabled : kStopRed;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int side = std::max(3, std::min(w, h) - 5);
  // A pressed button shifts its sign by one pixel to the right and down.
  const int off = pushed ? 1 : 0;
  const int left = r.left + (w - side) / 2 + off;
  const int top = r.top + (h - side) / 2 + off;
  if (item.CtlID == IDC_ROW_STOP) {
    FillSolid(dc, RECT{left, top, left + side, top + side}, color);
  } else {
    // For a 16 by 16 button side is 11 and s is 9: the outlined square spans x 4 to 13 and y 1 to
    // 10, the filled one x 1 to 10 and y 4 to 13. The filled square is drawn last so that it
    // covers the outline where they overlap.
    const int s = std::max(2, side - 2);
    FrameSolid(dc, RECT{left + 2, top - 1, left + 2 + s, top - 1 + s}, color);
    FillSolid(dc, RECT{left - 1, top + 2, left - 1 + s, top + 2 + s}, color);
  }
}

CSpaceRowDlg::CSpaceRowDlg() : Dialog(IDD_SPACE_ROW) {}

bool CSpaceRowDlg::Create(HWND panel) { return CreateModeless(panel); }

void CSpaceRowDlg::SetText(const std::string& text) {
  if (ItemText(IDC_SPACE_TEXT) != text) SetItemText(IDC_SPACE_TEXT, text);
}

void CSpaceRowDlg::OnSize(int cx, int) {
  const RECT text = ItemRect(IDC_SPACE_TEXT);
  // The left margin is repeated on the right: a text starting at 4 in a row of 200 becomes 192
  // wide.
  SetWindowPos(Item(IDC_SPACE_TEXT), nullptr, 0, 0, std::max(0, cx - 2 * static_cast<int>(text.left)), text.bottom - text.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kx
