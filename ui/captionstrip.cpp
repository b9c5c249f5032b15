/*
 * Draws two owner-drawn captions side by side and keeps track of which one is selected. A click
 * arrives in `OnCommand`, goes through `Select`, and reaches the parent window as a message; the
 * buttons then paint themselves through `WM_DRAWITEM` and `Draw`. `LayOut` and `Draw` share the
 * dialog's font and the loaded texts, so the measured widths fit what is painted.
 */
#include "ui/captionstrip.h"

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/gdi.h"

namespace kx {

namespace {

constexpr int kHeight = 22;
constexpr int kPadding = 10;
const int kCaptionIds[2] = {IDC_CAPTION_DISK, IDC_CAPTION_ASSISTANT};

// Integer blend from `a` to `b`, where `den` must not be 0. From 236 to 210 at 11 of 22 it gives
// 236 - 13 = 223.
COLORREF Mix(COLORREF a, COLORREF b, int num, int den) {
  auto m = [&](int x, int y) { return x + (y - x) * num / den; };
  return RGB(m(GetRValue(a), GetRValue(b)), m(GetGValue(a), GetGValue(b)), m(GetBValue(a), GetBValue(b)));
}

}  // namespace

CCaptionStrip::CCaptionStrip() : Dialog(IDD_CAPTION_STRIP) {}

// `OnInit` has already loaded and laid out the captions when `CreateModeless` returns. The strip
// is shown without being activated, so the frame keeps the focus.
bool CCaptionStrip::Create(HWND frame) {
  if (!CreateModeless(frame)) return false;
  SetWindowLongPtrA(hwnd(), GWLP_ID, kCaptionStripId);
  ShowWindow(hwnd(), SW_SHOWNA);
  return true;
}

int CCaptionStrip::Height() const { return kHeight; }

bool CCaptionStrip::OnInit() {
  captions_[0] = LoadKxString(kIdsDiskCaption);
  captions_[1] = LoadKxString(kIdsAssistantCaption);
  for (int i = 0; i < 2; ++i) SetItemText(kCaptionIds[i], captions_[i]);
  LayOut();
  return true;
}

void CCaptionStrip::Select(int index) {
  if (index < 0 || index > 1) return;
  if (index != selected_) {
    selected_ = index;
    InvalidateRect(hwnd(), nullptr, TRUE);
    // The captions are windows of their own. Both are repainted, since one loses the highlight and
    // the other gains it.
    for (int id : kCaptionIds) InvalidateRect(Item(id), nullptr, TRUE);
  }
  // Sent even when the caption was already selected, and sent rather than posted, so the parent
  // has dealt with it before `Select` returns.
  SendMessageA(GetParent(hwnd()), kMsgCaptionSelect, 0, index);
}

// An index out of range gives the first caption's rectangle.
RECT CCaptionStrip::CaptionRect(int index) const { return ItemRect(kCaptionIds[index < 0 || index > 1 ? 0 : index]); }

// Each caption is as wide as its text; the rest of the strip is background.
void CCaptionStrip::LayOut() {
  ScreenDc dc;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd(), WM_GETFONT, 0, 0));
  SelectedObject keep(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
  int x = 0;
  for (int i = 0; i < 2; ++i) {
    SIZE size = {};
    GetTextExtentPoint32A(dc.get(), captions_[i].data(), static_cast<int>(captions_[i].size()), &size);
    // The padding counts on both sides: a text 48 pixels wide gets a button of 68, and the next
    // caption starts at x = 68.
    const int width = size.cx + 2 * kPadding;
    MoveWindow(Item(kCaptionIds[i]), x, 0, width, kHeight, TRUE);
    x += width;
  }
}

void CCaptionStrip::OnSize(int, int) { LayOut(); }

bool CCaptionStrip::OnCommand(UINT id, UINT code, HWND control) {
  for (int i = 0; i < 2; ++i) {
    if (id == static_cast<UINT>(kCaptionIds[i]) && code == BN_CLICKED) {
      Select(i);
      return true;
    }
  }
  return Dialog::OnCommand(id, code, control);
}

void CCaptionStrip::Draw(const DRAWITEMSTRUCT& item) {
  const int index = item.CtlID == static_cast<UINT>(kCaptionIds[1]) ? 1 : 0;
  const bool selected = index == selected_;
  HDC dc = item.hDC;
  const RECT r = item.rcItem;
  const COLORREF top = selected ? RGB(90, 140, 215) : RGB(236, 240, 246);
  const COLORREF bottom = selected ? RGB(40, 90, 175) : RGB(210, 218, 230);
  const int h = r.bottom - r.top;
  // The gradient is painted as rows one pixel high. An empty rectangle paints no row, so `Mix` is
  // never called with a height of 0.
  for (int y = 0; y < h; ++y) FillSolid(dc, RECT{r.left, r.top + y, r.right, r.top + y + 1}, Mix(top, bottom, y, h));
  FillSolid(dc, RECT{r.right - 1, r.top + 3, r.right, r.bottom - 3}, RGB(160, 172, 190));
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd(), WM_GETFONT, 0, 0));
  SelectedObject keep(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, selected ? RGB(255, 255, 255) : RGB(60, 70, 90));
  RECT text = r;
  const std::string& caption = captions_[index];
  // Without `DT_NOPREFIX` an ampersand in a caption would vanish and underline the next letter.
  DrawTextA(dc, caption.data(), static_cast<int>(caption.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

LRESULT CCaptionStrip::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlType != ODT_BUTTON) break;
      Draw(*item);
      return TRUE;
    }
    case WM_ERASEBKGND: {
      RECT client = {};
      GetClientRect(hwnd(), &client);
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The same colour as the lowest shade of an unselected caption, so the free part of the
      // strip blends in with it.
      FillSolid(dc, client, RGB(210, 218, 230));
      FillSolid(dc, RECT{0, client.bottom - 1, client.right, client.bottom}, RGB(150, 162, 182));
      return TRUE;
    }
    default:
      break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
