/*
 * Asks for a player program and accepts it once the typed or browsed path names an existing file.
 * Browse just fills the edit box; OnOK checks the text and stores both results, so a cancelled
 * dialog leaves path_ as constructed.
 */
#include "ui/selectplayerdlg.h"

#include <commdlg.h>

#include "kx_string_ids.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "res/ui_ids.h"

namespace kx {
CSelectPlayerDlg::CSelectPlayerDlg(std::string path) : Dialog(IDD_SELECT_PLAYER), path_(std::move(path)) {}

bool CSelectPlayerDlg::OnInit() {
  SetItemText(IDC_PLAYER_PATH, path_);
  // The box starts ticked, so a plain OK leaves askAgain_ false.
  CheckDlgButton(hwnd(), IDC_PLAYER_NO_ASK, BST_CHECKED);
  return true;
}

bool CSelectPlayerDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_PLAYER_BROWSE && code == BN_CLICKED) {
    Browse();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CSelectPlayerDlg::Browse() {
  char file[MAX_PATH] = {};
  const std::string typed = ItemText(IDC_PLAYER_PATH);
  // At most 259 bytes are copied, so the zeroed buffer keeps its terminator.
  typed.copy(file, typed.size() < MAX_PATH - 1 ? typed.size() : MAX_PATH - 1);
  // "可执行文件程序(*.exe)|*.exe|所有文件(*.*)|*.*||" in the form the dialog takes.
  static const std::string filter = [] {
    std::string f = LoadKxString(kIdsPlayerFilter);
    // Each bar becomes a NUL; the closing pair of bars gives the double NUL that ends the filter
    // list.
    for (char& c : f) {
      if (c == '|') c = '\0';
    }
    return f;
  }();
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd();
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFilter = filter.c_str();
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (GetOpenFileNameA(&ofn)) SetItemText(IDC_PLAYER_PATH, file);
}

void CSelectPlayerDlg::OnOK() {
  const std::string typed = ItemText(IDC_PLAYER_PATH);
  if (typed.empty() || !FileExists(typed)) {
    MessageBoxA(hwnd(), LoadKxString(kIdsChoosePlayer).c_str(), LoadKxString(kIdsAppName).c_str(), MB_OK);
    return;  // the dialog stays
  }
  path_ = typed;
  askAgain_ = IsDlgButtonChecked(hwnd(), IDC_PLAYER_NO_ASK) != BST_CHECKED;
  EndDialog(IDOK);
}

}  // namespace kx
