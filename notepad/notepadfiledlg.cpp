#include "notepad/notepadfiledlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <strings.h>

#include <cstdio>
#include <ctime>

#include "kx_string_ids.h"
#include "notepad/notepadrules.h"
#include "platform/strings.h"
#include "res/notepad_ids.h"

namespace kx {
namespace {

std::string FormatD(UINT id, int value) {
  char text[256];
  std::snprintf(text, sizeof text, LoadKxString(id).c_str(), value);
  return text;
}

std::string FormatS(UINT id, const std::string& value) {
  const std::string pattern = LoadKxString(id);
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

std::string TimeText(time_t t) {
  if (!t) return {};
  const tm* local = localtime(&t);
  if (!local) return {};
  char text[64];
  std::snprintf(text, sizeof text, LoadKxString(kIdsDateTime).c_str(), local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  return text;
}

}  // namespace

CNotepadFileDlg::CNotepadFileDlg(bool openMode, const std::vector<NoteRow>& rows, const std::string& name,
                                 uint32_t uin)
    : Dialog(IDD_NOTEPAD_FILE), openMode_(openMode), rows_(rows), name_(name), uin_(uin) {}

bool CNotepadFileDlg::OnInit() {
  const std::string title = FormatD(openMode_ ? kIdsNoteOpenTitle : kIdsNoteSaveTitle, static_cast<int>(uin_)) +
                            LoadKxString(kIdsNotepadFolder) + "\\";
  SetWindowTextA(hwnd(), title.c_str());
  if (openMode_) SetItemText(IDC_NPF_LABEL, LoadKxString(kIdsNoteOpenLabel));
  ShowItem(IDC_NPF_LOCAL, openMode_);
  HWND list = Item(IDC_NPF_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  ListView_SetTextColor(list, RGB(5, 85, 165));
  SHFILEINFOA info = {};
  HIMAGELIST icons = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
      "Notepad.rtf", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (icons) ListView_SetImageList(list, icons, LVSIL_SMALL);
  const std::string headers[] = {LoadKxString(kIdsNoteColumnName), LoadKxString(kIdsNoteColumnSize),
                                 LoadKxString(kIdsNoteColumnModified), LoadKxString(kIdsNoteColumnCreated)};
  const int widths[] = {120, 100, 150, 150};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<char*>(headers[i].c_str());
    column.cx = widths[i];
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    const std::string texts[4] = {rows_[r].name, NoteSizeText(rows_[r].size), TimeText(rows_[r].modified),
                                  TimeText(rows_[r].created)};
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(r);
    item.pszText = const_cast<char*>(texts[0].c_str());
    item.iImage = info.iIcon;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    for (int c = 1; c < 4; ++c) {
      LVITEMA sub = {};
      sub.iSubItem = c;
      sub.pszText = const_cast<char*>(texts[c].c_str());
      SendMessageA(list, LVM_SETITEMTEXTA, r, reinterpret_cast<LPARAM>(&sub));
    }
  }
  SetItemText(IDC_NPF_NAME, name_);
  HWND edit = Item(IDC_NPF_NAME);
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, EM_SCROLLCARET, 0, 0);
  return false;
}

bool CNotepadFileDlg::IsListed(const std::string& name) const {
  for (const NoteRow& r : rows_) {
    if (strcasecmp(r.name.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

void CNotepadFileDlg::OnOK() {
  std::string name = ItemText(IDC_NPF_NAME);
  if (name.empty()) {
    MessageBoxA(hwnd(), LoadKxString(kIdsNoteEmptyName).c_str(), LoadKxString(kIdsErrorTitle).c_str(),
                MB_OK | MB_ICONERROR);
    return;
  }
  if (!localFile_) name = WithRtfExtension(name);
  if (!localFile_ && openMode_ && !IsListed(name)) {
    MessageBoxA(hwnd(), FormatS(kIdsNoteMissing, name).c_str(), LoadKxString(kIdsWarningTitle).c_str(), MB_OK);
    return;
  }
  if (!localFile_ && !openMode_ && IsListed(name) &&
      MessageBoxA(hwnd(), FormatS(kIdsNoteExists, name).c_str(), LoadKxString(kIdsWarningTitle).c_str(),
                  MB_YESNO | MB_ICONWARNING) != IDYES) {
    return;
  }
  name_ = name;
  EndDialog(IDOK);
}

bool CNotepadFileDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_NPF_LOCAL && code == BN_CLICKED) {
    char path[MAX_PATH] = {};
    OPENFILENAMEA open = {};
    open.lStructSize = sizeof open;
    open.hwndOwner = hwnd();
    open.lpstrFilter = "RTF Format (*.rtf)\0*.rtf\0Notepad Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
    open.lpstrFile = path;
    open.nMaxFile = sizeof path;
    open.lpstrDefExt = "rtf";
    open.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&open)) {
      localFile_ = true;
      name_ = path;
      SetItemText(IDC_NPF_NAME, name_);
      EndDialog(IDOK);
    }
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

bool CNotepadFileDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom == IDC_NPF_LIST && (header->code == NM_CLICK || header->code == NM_DBLCLK)) {
    const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
    if (item->iItem >= 0 && static_cast<size_t>(item->iItem) < rows_.size()) {
      SetItemText(IDC_NPF_NAME, rows_[static_cast<size_t>(item->iItem)].name);
      if (header->code == NM_DBLCLK) OnOK();
    }
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

bool RunNotepadFileDlg(HWND owner, bool openMode, const std::vector<NoteRow>& rows, uint32_t uin, std::string* name,
                       bool* local) {
  CNotepadFileDlg dialog(openMode, rows, *name, uin);
  if (dialog.DoModal(owner) != IDOK) return false;
  *name = dialog.name();
  *local = dialog.localFile();
  return true;
}

}  // namespace kx
