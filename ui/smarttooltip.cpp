#include "ui/smarttooltip.h"

#include "res/ui_ids.h"
#include "ui/framecommands.h"
#include "ui/uimodule.h"

namespace kx {

namespace {

constexpr int kWidth = 190;
constexpr int kHeight = 78;
constexpr int kButton = 26;
constexpr COLORREF kMask = RGB(255, 0, 255);
constexpr COLORREF kBack = RGB(255, 255, 225);

HIMAGELIST LoadPictures(UINT bitmapId) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 12, 2);
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageA(UiModule(), MAKEINTRESOURCEA(bitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (list && bitmap) ImageList_AddMasked(list, bitmap, kMask);
  if (bitmap) DeleteObject(bitmap);
  return list;
}

// The frame's picture of a command: on the upper or the lower bar.
bool PictureOf(UINT command, bool* upperBar, int* index) {
  for (const bool upper : {true, false}) {
    for (const ToolButton& b : upper ? UpperButtons() : LowerButtons()) {
      if (b.id == command && b.image >= 0) {
        *upperBar = upper;
        *index = b.image;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

CSmartToolTip::CSmartToolTip() = default;

CSmartToolTip::~CSmartToolTip() {
  if (hwnd()) DestroyWindow(hwnd());
  for (HIMAGELIST list : {upper_, lower_}) {
    if (list) ImageList_Destroy(list);
  }
  if (bold_) DeleteObject(bold_);
}

bool CSmartToolTip::Show(HWND owner, POINT at, const std::string& title, const std::string& date,
                         const std::vector<Button>& buttons) {
  if (!hwnd()) {
    if (!RegisterWindowClass(kClassName, CS_DROPSHADOW, nullptr)) return false;
    const RECT r = {0, 0, kWidth, kHeight};
    if (!Create(kClassName, WS_EX_TOOLWINDOW, WS_POPUP | WS_BORDER, "", r, owner)) return false;
    upper_ = LoadPictures(IDB_UPPER);
    lower_ = LoadPictures(IDB_LOWER);
    LOGFONTA font = {};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectA(&font);
  }
  title_ = title;
  date_ = date;
  buttons_ = buttons;
  for (HWND b : buttonWindows_) DestroyWindow(b);
  buttonWindows_.clear();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    HWND b = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | (buttons_[i].enabled ? 0 : WS_DISABLED),
                             8 + static_cast<int>(i) * (kButton + 4), kHeight - kButton - 8, kButton, kButton, hwnd(),
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttons_[i].command)), UiModule(), nullptr);
    buttonWindows_.push_back(b);
  }
  // Within the screen the pointer is on.
  const int screenRight = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int screenBottom = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int x = at.x + kWidth > screenRight ? screenRight - kWidth : at.x;
  const int y = at.y + kHeight > screenBottom ? at.y - kHeight - 24 : at.y;
  SetWindowPos(hwnd(), HWND_TOP, x, y, kWidth, kHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

void CSmartToolTip::Hide() {
  if (hwnd()) ShowWindow(hwnd(), SW_HIDE);
}

HWND CSmartToolTip::ButtonOf(UINT command) const {
  for (size_t i = 0; i < buttons_.size() && i < buttonWindows_.size(); ++i) {
    if (buttons_[i].command == command) return buttonWindows_[i];
  }
  return nullptr;
}

void CSmartToolTip::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT client = {};
  GetClientRect(hwnd(), &client);
  HBRUSH back = CreateSolidBrush(kBack);
  FillRect(dc, &client, back);
  DeleteObject(back);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, bold_ ? bold_ : GetStockObject(DEFAULT_GUI_FONT));
  RECT line = {8, 6, client.right - 8, 22};
  DrawTextA(dc, title_.c_str(), static_cast<int>(title_.size()), &line, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  line = {8, 24, client.right - 8, 40};
  DrawTextA(dc, date_.c_str(), static_cast<int>(date_.size()), &line, DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd(), &ps);
}

void CSmartToolTip::DrawButton(const DRAWITEMSTRUCT& draw) {
  const bool disabled = (draw.itemState & ODS_DISABLED) != 0;
  const bool pushed = (draw.itemState & ODS_SELECTED) != 0;
  RECT r = draw.rcItem;
  HBRUSH back = CreateSolidBrush(kBack);
  FillRect(draw.hDC, &r, back);
  DeleteObject(back);
  if (!disabled) DrawEdge(draw.hDC, &r, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  bool upper = true;
  int index = 0;
  if (!PictureOf(draw.CtlID, &upper, &index)) return;
  const int shift = pushed ? 1 : 0;
  const int x = r.left + (r.right - r.left - 16) / 2 + shift;
  const int y = r.top + (r.bottom - r.top - 16) / 2 + shift;
  ImageList_Draw(upper ? upper_ : lower_, index, draw.hDC, x, y, ILD_NORMAL);
  if (!disabled) return;
  // A command the module lacks: the picture fades into the card.
  HDC mem = CreateCompatibleDC(draw.hDC);
  HBITMAP dot = CreateCompatibleBitmap(draw.hDC, 1, 1);
  HGDIOBJ old = SelectObject(mem, dot);
  SetPixel(mem, 0, 0, kBack);
  const BLENDFUNCTION fade = {AC_SRC_OVER, 0, 170, 0};
  AlphaBlend(draw.hDC, x, y, 16, 16, mem, 0, 0, 1, 1, fade);
  SelectObject(mem, old);
  DeleteObject(dot);
  DeleteDC(mem);
}

LRESULT CSmartToolTip::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const UINT command = LOWORD(wParam);
        Hide();
        if (clicked) clicked(command);
        return 0;
      }
      break;
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
