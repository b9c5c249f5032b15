#include "ui/localpicker.h"

#include <commdlg.h>
#include <shlobj.h>

#include "ui/window.h"

namespace kx {

// The multi-select buffer holds the folder and then each name, each ending in a zero; a single
// choice is the whole path.
bool PickUploadFiles(HWND owner, std::vector<std::string>* paths) {
  std::vector<char> buffer(32 * 1024, '\0');
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrFilter = "*.*\0*.*\0";
  ofn.Flags =
      OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  FocusKeeper focus;
  if (!GetOpenFileNameA(&ofn)) return false;
  paths->clear();
  const std::string first(buffer.data());
  const char* next = buffer.data() + first.size() + 1;
  if (*next == '\0') {
    paths->push_back(first);
    return true;
  }
  const std::string folder = first.back() == '\\' ? first : first + "\\";
  for (; *next != '\0'; next += std::string(next).size() + 1) paths->push_back(folder + next);
  return !paths->empty();
}

bool PickFolder(HWND owner, const std::string& title, std::string* path) {
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  FocusKeeper focus;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  if (!chosen) return false;
  char folder[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListA(chosen, folder) != FALSE;
  CoTaskMemFree(chosen);
  if (ok) *path = folder;
  return ok && !path->empty();
}

}  // namespace kx
