#include "ui/warningdlg.h"

#include "res/ui_ids.h"

namespace kx {

CWarningDlg::CWarningDlg(std::function<void()> closedByUser)
    : Dialog(IDD_WARNING), closedByUser_(std::move(closedByUser)) {}

CWarningDlg::~CWarningDlg() {
  if (hwnd()) DestroyWindow(hwnd());
}

bool CWarningDlg::Show(HWND owner, const std::string& text) {
  if (!hwnd() && !CreateModeless(owner)) return false;
  SetItemText(IDC_WARNING_TEXT, text);
  ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  return true;
}

std::string CWarningDlg::Text() const { return ItemText(IDC_WARNING_TEXT); }

bool CWarningDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WARNING_CLOSE && code == BN_CLICKED) {
    Close();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CWarningDlg::OnCancel() { Close(); }

// The creator may free the dialog from its call.
void CWarningDlg::Close() {
  ShowWindow(hwnd(), SW_HIDE);
  std::function<void()> closed = closedByUser_;
  if (closed) closed();
}

}  // namespace kx
