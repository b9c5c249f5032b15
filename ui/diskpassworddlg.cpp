/*
 * Asks for the disk password and hands it to one taker: OnOK moves the text from the edit into
 * password_, and TakePassword then empties password_ into the caller's string. OnCancel and the
 * destructor wipe what is left.
 */
#include "ui/diskpassworddlg.h"

#include <vector>

#include "res/ui_ids.h"
#include "util/wipe.h"

namespace kx {

CDiskPasswordDlg::CDiskPasswordDlg(std::function<void()> findPassword)
    : Dialog(IDD_DISK_PASSWORD), findPassword_(std::move(findPassword)) {}

CDiskPasswordDlg::~CDiskPasswordDlg() {
  if (hwnd()) {
    // The edit is a child of this window, so it must be cleared before the window is destroyed.
    ClearEdit();
    DestroyWindow(hwnd());
  }
  WipeSecret(&password_);
}

std::string CDiskPasswordDlg::TakePassword() {
  // After the swap password_ is empty, so a second call returns an empty string.
  std::string out;
  out.swap(password_);
  return out;
}

bool CDiskPasswordDlg::OnInit() {
  WipeSecret(&password_);
  SetFocus(Item(IDC_DISK_PASSWORD_EDIT));
  return false;
}

// The edit's own buffer is emptied, so the cleartext lives only until the engine takes it.
void CDiskPasswordDlg::ClearEdit() {
  HWND edit = Item(IDC_DISK_PASSWORD_EDIT);
  if (!edit) return;
  const int n = GetWindowTextLengthA(edit);
  if (n > 0) {
    std::string blank(static_cast<size_t>(n), ' ');
    SetWindowTextA(edit, blank.c_str());
  }
  SetWindowTextA(edit, "");
}

void CDiskPasswordDlg::OnOK() {
  HWND edit = Item(IDC_DISK_PASSWORD_EDIT);
  const int n = GetWindowTextLengthA(edit);
  // One extra char holds the terminator: 8 characters need a buffer of 9.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  const int got = GetWindowTextA(edit, buf.data(), static_cast<int>(buf.size()));
  WipeSecret(&password_);
  password_.assign(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
  // The buffer is a second copy of the text, so it is wiped as soon as password_ has it.
  WipeBytes(buf.data(), buf.size());
  ClearEdit();
  EndDialog(IDOK);
}

void CDiskPasswordDlg::OnCancel() {
  ClearEdit();
  WipeSecret(&password_);
  EndDialog(IDCANCEL);
}

bool CDiskPasswordDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_DISK_PASSWORD_FIND && code == BN_CLICKED) {
    if (findPassword_) findPassword_();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

}  // namespace kx
