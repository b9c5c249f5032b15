/*
 * Lets the user set, change or remove the disk password in a dialog. OnInit picks the starting
 * fields from hasPassword_, and Arrange switches them when a radio button is clicked. OnOK takes
 * the typed texts out of the edits, has check_ compare the current password and leaves the result
 * in newPassword_, which the caller collects with TakeNewPassword. A failed check reports through
 * errorBox and keeps the dialog open.
 */
#include "ui/passwordsettingsdlg.h"

#include <vector>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "protocol/diskpassword.h"
#include "res/ui_ids.h"
#include "util/wipe.h"

namespace kx {

namespace {

// Both limits count bytes and are included: 6 and 16 pass, 5 and 17 are refused.
constexpr size_t kShortest = 6;
constexpr size_t kLongest = 16;

}  // namespace

CPasswordSettingsDlg::CPasswordSettingsDlg(bool hasPassword, std::function<bool(const std::string&)> check)
    : Dialog(IDD_PASSWORD_SETTINGS), hasPassword_(hasPassword), check_(std::move(check)) {
  errorBox = [this](const std::string& text, const std::string& caption) {
    MessageBoxA(hwnd(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
  };
}

CPasswordSettingsDlg::~CPasswordSettingsDlg() {
  if (hwnd()) {
    for (int id : {IDC_PASSWORD_OLD, IDC_PASSWORD_NEW, IDC_PASSWORD_AGAIN, IDC_PASSWORD_REMOVE}) ClearEdit(id);
  }
  WipeSecret(&newPassword_);
}

std::string CPasswordSettingsDlg::TakeNewPassword() {
  std::string out;
  // The swap leaves the member empty, so a second call returns an empty string, and wiping the
  // text now falls to the caller.
  out.swap(newPassword_);
  return out;
}

bool CPasswordSettingsDlg::OnInit() {
  WipeSecret(&newPassword_);
  CheckRadioButton(hwnd(), IDC_PASSWORD_SET, IDC_PASSWORD_UNSET, IDC_PASSWORD_SET);
  if (hasPassword_) {
    SendMessageA(Item(IDC_PASSWORD_OLD), EM_SETPASSWORDCHAR, '*', 0);
  } else {
    // A first password: nothing to remove, no old one to type.
    SendMessageA(Item(IDC_PASSWORD_OLD), EM_SETPASSWORDCHAR, 0, 0);
    // The notice must be readable, hence the mask character 0 above. OnOK skips this edit when
    // hasPassword_ is false, so the notice is not compared as a password.
    SetItemText(IDC_PASSWORD_OLD, LoadKxString(kIdsPasswordNotSet));
    EnableItem(IDC_PASSWORD_UNSET, false);
  }
  Arrange(false);
  SetFocus(Item(hasPassword_ ? IDC_PASSWORD_OLD : IDC_PASSWORD_NEW));
  return false;
}

void CPasswordSettingsDlg::Arrange(bool removal) {
  EnableItem(IDC_PASSWORD_OLD, !removal && hasPassword_);
  EnableItem(IDC_PASSWORD_NEW, !removal);
  EnableItem(IDC_PASSWORD_AGAIN, !removal);
  EnableItem(IDC_PASSWORD_REMOVE, removal);
}

bool CPasswordSettingsDlg::OnCommand(UINT id, UINT code, HWND control) {
  if ((id == IDC_PASSWORD_SET || id == IDC_PASSWORD_UNSET) && code == BN_CLICKED) {
    Arrange(id == IDC_PASSWORD_UNSET);
    return true;
  }
  if (id == IDC_PASSWORD_OK && code == BN_CLICKED) {
    OnOK();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

// The edit's text, and the edit emptied: the cleartext lives only as long as it is needed.
std::string CPasswordSettingsDlg::TakeEdit(int id) {
  HWND edit = Item(id);
  const int n = GetWindowTextLengthA(edit);
  // The length leaves out the terminator, hence one byte more. It may also exceed the real length,
  // so the text is built from what GetWindowTextA returns.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  const int got = GetWindowTextA(edit, buf.data(), static_cast<int>(buf.size()));
  std::string text(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
  WipeBytes(buf.data(), buf.size());
  ClearEdit(id);
  return text;
}

void CPasswordSettingsDlg::ClearEdit(int id) {
  HWND edit = Item(id);
  if (!edit) return;
  const int n = GetWindowTextLengthA(edit);
  // Blanks of the same length replace the text first, because setting an empty text need not
  // overwrite the characters the control holds.
  if (n > 0) SetWindowTextA(edit, std::string(static_cast<size_t>(n), ' ').c_str());
  SetWindowTextA(edit, "");
}

void CPasswordSettingsDlg::Fail(UINT text, UINT caption) {
  if (errorBox) errorBox(LoadKxString(text), LoadKxString(caption));
}

void CPasswordSettingsDlg::OnOK() {
  if (IsDlgButtonChecked(hwnd(), IDC_PASSWORD_UNSET) == BST_CHECKED) {
    std::string typed = TakeEdit(IDC_PASSWORD_REMOVE);
    // Without a check_ function the answer counts as wrong, so no removal goes through unchecked.
    const bool matches = check_ && check_(typed);
    WipeSecret(&typed);
    if (!matches) {
      Fail(kIdsPasswordWrong, kIdsPasswordRemoveCaption);
      return;
    }
    newPassword_ = kRemovePasswordText;
    EndDialog(IDOK);
    return;
  }
  if (hasPassword_) {
    std::string old = TakeEdit(IDC_PASSWORD_OLD);
    const bool matches = check_ && check_(old);
    WipeSecret(&old);
    if (!matches) {
      // TakeEdit has already emptied the old password's edit; with these two the user starts again
      // with all three.
      ClearEdit(IDC_PASSWORD_NEW);
      ClearEdit(IDC_PASSWORD_AGAIN);
      Fail(kIdsPasswordOldWrong, kIdsPasswordChangeCaption);
      return;
    }
  }
  std::string first = TakeEdit(IDC_PASSWORD_NEW);
  std::string again = TakeEdit(IDC_PASSWORD_AGAIN);
  const bool same = first == again;
  WipeSecret(&again);
  if (!same || first.size() < kShortest || first.size() > kLongest) {
    WipeSecret(&first);
    // A difference is reported before a bad length: "abc" and "abd" give the differ text, "abc"
    // typed twice gives the length text.
    Fail(same ? kIdsPasswordNewLength : kIdsPasswordNewDiffer, kIdsPasswordChangeCaption);
    return;
  }
  newPassword_.swap(first);
  EndDialog(IDOK);
}

void CPasswordSettingsDlg::OnCancel() {
  for (int id : {IDC_PASSWORD_OLD, IDC_PASSWORD_NEW, IDC_PASSWORD_AGAIN, IDC_PASSWORD_REMOVE}) ClearEdit(id);
  WipeSecret(&newPassword_);
  EndDialog(IDCANCEL);
}

}  // namespace kx
