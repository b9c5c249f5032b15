#include "ui/upgradetipdlg.h"

#include "res/ui_ids.h"
#include "ui/gdi.h"
#include "ui/uimodule.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr size_t kFirstLineBytes = 21;
constexpr size_t kSecondLineBytes = 30;
// 1000 ms in ticks of 50 ms: 20 steps.
constexpr int kSlideSteps = static_cast<int>(CUpgradeTipDlg::kSlideMs / CUpgradeTipDlg::kSlideStepMs);
constexpr COLORREF kLinkColor = RGB(0, 70, 200);

bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.';
}

// The longest head of `text` from `pos` within `limit` bytes that ends on a character boundary
// and, where the line has room before it, not inside a number or word ("2048.00", "MB").
size_t TakeBytes(const std::string& text, size_t pos, size_t limit) {
  size_t end = pos;
  while (end < text.size()) {
    const size_t n = GbkCharLength(text, end);
    if (end + n - pos > limit) break;
    end += n;
  }
  if (end < text.size() && end > pos && IsWordByte(text[end]) && IsWordByte(text[end - 1])) {
    size_t start = end;
    // ASCII bytes are whole characters: stepping back over them keeps the boundary.
    while (start > pos && IsWordByte(text[start - 1])) --start;
    if (start > pos) end = start;
  }
  return end - pos;
}

}  // namespace

std::array<std::string, 3> CUpgradeTipDlg::SplitLines(const std::string& gbk) {
  std::array<std::string, 3> lines;
  const size_t first = TakeBytes(gbk, 0, kFirstLineBytes);
  const size_t second = TakeBytes(gbk, first, kSecondLineBytes);
  // Sixty single-byte characters split into 21, 30 and 9. Lines a short message doesn't reach are
  // empty, since substr accepts a position equal to the length.
  lines[0] = gbk.substr(0, first);
  lines[1] = gbk.substr(first, second);
  lines[2] = gbk.substr(first + second);
  return lines;
}

CUpgradeTipDlg::CUpgradeTipDlg(std::string message, bool showLink, std::function<void()> upgrade)
    : Dialog(IDD_UPGRADE_TIP), message_(std::move(message)), showLink_(showLink), upgrade_(std::move(upgrade)) {}

CUpgradeTipDlg::~CUpgradeTipDlg() {
  // The window goes first, because it paints with the picture and its link uses the font.
  Close();
  if (picture_) DeleteObject(picture_);
  if (linkFont_) DeleteObject(linkFont_);
}

bool CUpgradeTipDlg::Show(HWND owner, POINT topLeft) {
  // Set before the window exists: WM_MOVE reads slideStep_, and a full count left from an earlier
  // showing would let moves during creation overwrite topLeft_.
  topLeft_ = topLeft;
  slideStep_ = 0;
  if (!CreateModeless(owner)) return false;
  // Placed at step 0, with no height, before it is shown, so the full notice doesn't flash up.
  // Showing it leaves the focus where it was.
  PlaceSlide();
  ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  SetTimer(hwnd(), kSlideTimer, kSlideStepMs, nullptr);
  SetTimer(hwnd(), kCloseTimer, kCloseMs, nullptr);
  return true;
}

void CUpgradeTipDlg::MoveTo(POINT topLeft) {
  topLeft_ = topLeft;
  if (hwnd()) PlaceSlide();
}

void CUpgradeTipDlg::Close() {
  if (!hwnd()) return;
  KillTimer(hwnd(), kSlideTimer);
  KillTimer(hwnd(), kCloseTimer);
  DestroyWindow(hwnd());
}

RECT CUpgradeTipDlg::CloseBoxRect() const {
  const SIZE picture = BitmapSize(picture_);
  // Without a picture there is nothing to scale by; the empty rectangle avoids a division by zero
  // and contains no point. A picture of 440 by 260 would put the box at 85, 10 to 93, 18.
  if (!picture.cx || !picture.cy) return RECT{0, 0, 0, 0};
  return RECT{kCloseBox.left * kSize.cx / picture.cx, kCloseBox.top * kSize.cy / picture.cy,
              kCloseBox.right * kSize.cx / picture.cx, kCloseBox.bottom * kSize.cy / picture.cy};
}

bool CUpgradeTipDlg::OnInit() {
  picture_ = static_cast<HBITMAP>(
      LoadImageA(UiModule(), MAKEINTRESOURCEA(IDB_UPGRADE_TIP), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  const std::array<std::string, 3> lines = SplitLines(message_);
  const int ids[3] = {IDC_TIP_LINE1, IDC_TIP_LINE2, IDC_TIP_LINE3};
  // Laid out in pixels over the picture, which does not scale with the dialog font.
  for (int i = 0; i < 3; ++i) {
    SetItemText(ids[i], lines[static_cast<size_t>(i)]);
    SetWindowPos(Item(ids[i]), nullptr, 10, 42 + 17 * i, kSize.cx - 20, 16, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LOGFONTA font = {};
  // The link gets an underlined copy of the dialog's own font. The object keeps the handle, as a
  // control doesn't own the font it is given.
  if (GetObjectA(reinterpret_cast<HFONT>(SendMessageA(hwnd(), WM_GETFONT, 0, 0)), sizeof font, &font)) {
    font.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectA(&font);
    SendMessageA(Item(IDC_TIP_LINK), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
  }
  SetWindowPos(Item(IDC_TIP_LINK), nullptr, kSize.cx - 70, kSize.cy - 26, 60, 16, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowItem(IDC_TIP_LINK, showLink_);
  return false;
}

// Rises from the bottom edge of its place: the visible part grows by one step per tick.
void CUpgradeTipDlg::PlaceSlide() {
  // The bottom edge stays at topLeft_.y + 130 while the top rises: at step 5 of 20, 32 pixels are
  // visible and the top is 98 below its final place.
  const int visible = slideStep_ >= kSlideSteps ? kSize.cy : kSize.cy * slideStep_ / kSlideSteps;
  SetWindowPos(hwnd(), HWND_TOPMOST, topLeft_.x, topLeft_.y + kSize.cy - visible, kSize.cx, visible, SWP_NOACTIVATE);
}

void CUpgradeTipDlg::OnTimer(UINT_PTR id) {
  if (id == kSlideTimer) {
    // The timer stops at the last step, but PlaceSlide still runs once more to reach the exact
    // full size.
    if (++slideStep_ >= kSlideSteps) KillTimer(hwnd(), kSlideTimer);
    PlaceSlide();
  } else if (id == kCloseTimer) {
    Close();
  }
}

bool CUpgradeTipDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_TIP_LINK && code == STN_CLICKED) {
    // The callback may be empty; the notice closes either way.
    if (upgrade_) upgrade_();
    Close();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

LRESULT CUpgradeTipDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: {
      // The picture covers the whole notice, also while only its top has risen.
      DrawStretchedBitmap(reinterpret_cast<HDC>(wParam), picture_, RECT{0, 0, kSize.cx, kSize.cy});
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, reinterpret_cast<HWND>(lParam) == Item(IDC_TIP_LINK) ? kLinkColor : RGB(0, 0, 0));
      // The hollow brush and the transparent text mode let the picture show through behind the
      // labels.
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_NCHITTEST: {
      // The casts keep the sign: on a monitor left of the primary one, x can be -10, which LOWORD
      // alone would turn into 65526.
      POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd(), &p);
      // Reporting the strip as a caption lets Windows do the dragging. Clicks there don't arrive
      // as WM_LBUTTONDOWN, so the close box has to lie below the strip.
      if (p.y >= 0 && p.y < kDragStrip) return HTCAPTION;
      break;
    }
    case WM_LBUTTONDOWN: {
      const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const RECT box = CloseBoxRect();
      if (PtInRect(&box, p)) {
        Close();
        return 0;
      }
      break;
    }
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == Item(IDC_TIP_LINK)) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_MOVE:
      // A drag moves the place the notice rises into.
      if (slideStep_ >= kSlideSteps) {
        // Skipped while rising, when the window's top is still below topLeft_ and would give a
        // wrong place.
        RECT r = {};
        GetWindowRect(hwnd(), &r);
        topLeft_ = {r.left, r.top};
      }
      break;
    default:
      break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
