/*
 * Shows failed downloads in a checkbox list and records, per entry, whether the user wants it
 * resumed. The constructor takes the entries and clears one flag for each; OnInit fills the list
 * with ticked rows, and OnOK copies the ticks back into the flags. Rows refer to entries by index,
 * so the flags keep the order of the entries passed in.
 */
#include "ui/downloaderrordlg.h"

#include <commctrl.h>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/gdi.h"
#include "ui/uimodule.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr uint32_t kColumnTitles[5] = {kIdsErrorColumnResume, kIdsErrorColumnFile, kIdsErrorColumnSize,
                                       kIdsErrorColumnTarget, kIdsErrorColumnReason};
constexpr COLORREF kMagenta = RGB(255, 0, 255);

}  // namespace

CDownloadErrorDlg::CDownloadErrorDlg(std::vector<FailedDownload> entries)
    : Dialog(IDD_DOWNLOAD_ERROR), entries_(std::move(entries)), resume_(entries_.size(), false) {}

// The bitmap was loaded without LR_SHARED, so it belongs to this object and must be deleted here.
CDownloadErrorDlg::~CDownloadErrorDlg() {
  list_.Destroy();
  if (hwnd()) DestroyWindow(hwnd());
  if (picture_) DeleteObject(picture_);
}

bool CDownloadErrorDlg::OnInit() {
  picture_ = static_cast<HBITMAP>(
      LoadImageA(UiModule(), MAKEINTRESOURCEA(IDB_DOWNLOAD_ERROR), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  HWND list = Item(IDC_DOWNLOAD_ERROR_LIST);
  if (!list_.Attach(list)) return true;
  ListView_SetExtendedListViewStyle(list,
                                    ListView_GetExtendedListViewStyle(list) | LVS_EX_CHECKBOXES | LVS_EX_LABELTIP);
  for (int i = 0; i < 5; ++i) list_.AddColumn(LoadKxString(kColumnTitles[i]), kColumnWidths[i], LVCFMT_CENTER);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const FailedDownload& e = entries_[i];
    // A skipped entry gets no row, so its flag stays false even on OK.
    if (!e.fileKnown) continue;
    // The row carries its entry's index because skipping shifts rows: with entry 1 of 0 to 2 left
    // out, row 1 carries 2.
    const int row = list_.AddRow({std::string(), e.name, "0/" + FormatSize(e.size), e.targetPath, e.reason},
                                 static_cast<LPARAM>(i));
    if (row >= 0) ListView_SetCheckState(list, row, TRUE);
  }
  return true;
}

void CDownloadErrorDlg::OnOK() {
  ShowWindow(hwnd(), SW_HIDE);
  HWND list = Item(IDC_DOWNLOAD_ERROR_LIST);
  for (int row = 0; row < list_.RowCount(); ++row) {
    const auto index = static_cast<size_t>(list_.ItemData(row));
    if (index < resume_.size()) resume_[index] = ListView_GetCheckState(list, row) != 0;
  }
  EndDialog(IDOK);
}

void CDownloadErrorDlg::OnCancel() {
  // Cancelling resumes nothing, whatever is ticked.
  resume_.assign(entries_.size(), false);
  EndDialog(IDCANCEL);
}

LRESULT CDownloadErrorDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (di->CtlID == IDC_DOWNLOAD_ERROR_PICTURE) {
      FillSolid(di->hDC, di->rcItem, GetSysColor(COLOR_BTNFACE));
      // Centres the 32-pixel picture horizontally: a control 52 wide leaves 10 on either side.
      const int x = di->rcItem.left + (di->rcItem.right - di->rcItem.left - 32) / 2;
      DrawTransparentBitmap(di->hDC, picture_, RECT{x, di->rcItem.top, x + 32, di->rcItem.top + 32}, kMagenta);
      return TRUE;
    }
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
