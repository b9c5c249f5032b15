/*
 * Asks whether one file may overwrite another, showing both with size, time and icon, and ends
 * with one of four answers. OnInit fills the controls from info_ and loads the icons and the
 * picture, which DrawPicture paints when an owner-drawn static sends WM_DRAWITEM; the destructor
 * frees them. The direction decides which file stands on the from side, so texts and icons must be
 * swapped alike. LayOutButtons then places the button row and, for a single item, hides two of its
 * buttons.
 */
#include "ui/replaceconfirmdlg.h"

#include <shellapi.h>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/gdi.h"
#include "ui/textfill.h"
#include "ui/uimodule.h"
#include "util/text.h"

namespace kx {

namespace {

// The colour in the picture that DrawTransparentBitmap treats as transparent.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
// The button row in pixels, so that the single-item shifts land on the free places.
constexpr int kButtonPitch = 85;
constexpr int kButtonWidth = 66;

// SHGFI_USEFILEATTRIBUTES makes the shell choose the icon by the name alone, so a disk item or a
// missing local file still gets one. The caller owns the icon and must destroy it; null on
// failure.
HICON ShellIconFor(const std::string& name) {
  SHFILEINFOA info = {};
  if (!SHGetFileInfoA(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                      SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES)) {
    return nullptr;
  }
  return info.hIcon;
}

// A time before 1970 becomes 0, since the unsigned subtraction would wrap. Fractions are dropped:
// 15000000 ticks past the epoch give 1 second.
time_t FileTimeToUnix(const FILETIME& ft) {
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpochDiff = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  return t.QuadPart < kEpochDiff ? 0 : static_cast<time_t>((t.QuadPart - kEpochDiff) / 10000000ULL);
}

}  // namespace

CReplaceConfirmDlg::CReplaceConfirmDlg(ReplaceConfirmInfo info) : Dialog(IDD_REPLACE_CONFIRM), info_(std::move(info)) {}

CReplaceConfirmDlg::~CReplaceConfirmDlg() {
  // The window goes first, while the handles its drawing uses are still valid.
  if (hwnd()) DestroyWindow(hwnd());
  if (picture_) DeleteObject(picture_);
  if (fromIcon_) DestroyIcon(fromIcon_);
  if (toIcon_) DestroyIcon(toIcon_);
}

std::string CReplaceConfirmDlg::DiskFileText(uint32_t size, time_t modified) {
  return FillText(LoadKxString(kIdsReplaceFileBox), {FormatSizeWithBytes(size), FormatDateTime(modified)});
}

std::string CReplaceConfirmDlg::LocalFileText(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  // An empty path, a failed lookup and a folder all get the general text, without size or time.
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return LoadKxString(kIdsReplaceDiskFile);
  }
  // The long size text counts in 32 bits, as the disk's own sizes do.
  const uint32_t size = data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
  // A file of 5 GB has a high word of 1 and is therefore passed on as 4294967295 bytes.
  return DiskFileText(size, FileTimeToUnix(data.ftLastWriteTime));
}

bool CReplaceConfirmDlg::OnInit() {
  const bool upload = info_.direction == ReplaceConfirmInfo::Direction::Upload;
  SetWindowTextA(hwnd(), LoadKxString(upload ? kIdsReplaceUploadTitle : kIdsReplaceDownloadTitle).c_str());
  SetItemText(IDC_REPLACE_TOPLINE,
              FillText(LoadKxString(upload ? kIdsReplaceUploadTopLine : kIdsReplaceDownloadTopLine), {info_.itemName}));
  SetItemText(IDC_REPLACE_LABEL_FROM, LoadKxString(upload ? kIdsReplaceUploadFromLabel : kIdsReplaceDownloadFromLabel));
  SetItemText(IDC_REPLACE_LABEL_TO, LoadKxString(upload ? kIdsReplaceUploadToLabel : kIdsReplaceDownloadToLabel));
  // Upload: the disk's file is replaced by the local one; download: the other way round.
  const std::string diskText = DiskFileText(info_.itemSize, info_.itemModified);
  const std::string localText = LocalFileText(info_.localPath);
  SetItemText(IDC_REPLACE_TEXT_FROM, upload ? diskText : localText);
  SetItemText(IDC_REPLACE_TEXT_TO, upload ? localText : diskText);
  HICON diskIcon = ShellIconFor(info_.itemName);
  HICON localIcon = ShellIconFor(info_.localPath);
  fromIcon_ = upload ? diskIcon : localIcon;
  toIcon_ = upload ? localIcon : diskIcon;
  picture_ = static_cast<HBITMAP>(
      LoadImageA(UiModule(), MAKEINTRESOURCEA(IDB_REPLACE_PICTURE), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  LayOutButtons();
  return true;
}

void CReplaceConfirmDlg::LayOutButtons() {
  const int ids[4] = {IDC_REPLACE_YES, IDC_REPLACE_ALL, IDC_REPLACE_NO, IDC_REPLACE_CANCEL};
  // The Yes button's place and height come from the template; the other three buttons are lined up
  // from it.
  const RECT first = ItemRect(IDC_REPLACE_YES);
  const int height = first.bottom - first.top;
  for (int i = 0; i < 4; ++i) {
    SetWindowPos(Item(ids[i]), nullptr, first.left + i * kButtonPitch, first.top, kButtonWidth, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The row must fit the dialog however wide the font makes its units.
  RECT client = {};
  GetClientRect(hwnd(), &client);
  // Half the left margin is kept on the right: with first.left 20 the row needs 20 + 255 + 66 + 10
  // = 351, so a client area 340 wide makes the window 11 wider.
  const int needed = first.left + 3 * kButtonPitch + kButtonWidth + first.left / 2;
  if (client.right < needed) {
    RECT window = {};
    GetWindowRect(hwnd(), &window);
    SetWindowPos(hwnd(), nullptr, 0, 0, window.right - window.left + needed - client.right, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!info_.severalItems) {
    ShowItem(IDC_REPLACE_ALL, false);
    ShowItem(IDC_REPLACE_CANCEL, false);
    // The shifts are relative, so they must follow the loop. Counted from first.left, Yes moves
    // from 0 to 180 and ends at 246; No moves from 170 to 255, the hidden Cancel button's place.
    MoveItemBy(IDC_REPLACE_YES, kYesShift, 0);
    MoveItemBy(IDC_REPLACE_NO, kNoShift, 0);
  }
}

// Esc and the close box: cancel when more items follow; for a single item, whose dialog has
// no cancel button, the answer that changes nothing.
void CReplaceConfirmDlg::OnCancel() { EndDialog(info_.severalItems ? kCancel : kNo); }

bool CReplaceConfirmDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED && id == IDC_REPLACE_ALL) {
    EndDialog(kAll);
    return true;
  }
  if (code == BN_CLICKED && id == IDC_REPLACE_NO) {
    EndDialog(kNo);
    return true;
  }
  if (code == BN_CLICKED && id == IDC_REPLACE_CANCEL) {
    EndDialog(kCancel);
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CReplaceConfirmDlg::DrawPicture(const DRAWITEMSTRUCT& di) {
  FillSolid(di.hDC, di.rcItem, GetSysColor(COLOR_BTNFACE));
  const RECT& r = di.rcItem;
  const int x = r.left + (r.right - r.left - 32) / 2;
  const int y = r.top + (r.bottom - r.top - 32) / 2;
  if (di.CtlID == IDC_REPLACE_PICTURE) {
    DrawTransparentBitmap(di.hDC, picture_, RECT{x, y, x + 32, y + 32}, kMagenta);
  } else {
    // A static that is neither the picture nor the from icon draws the to icon; without an icon
    // just the background shows.
    HICON icon = di.CtlID == IDC_REPLACE_ICON_FROM ? fromIcon_ : toIcon_;
    if (icon) DrawIconEx(di.hDC, x, y, icon, 32, 32, 0, nullptr, DI_NORMAL);
  }
}

LRESULT CReplaceConfirmDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (di->CtlType == ODT_STATIC) {
      DrawPicture(*di);
      return TRUE;
    }
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
