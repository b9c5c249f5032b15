/*
 * Asks the shell for icons by name and attributes alone, so the files need not exist.
 * FileIconIndex gives small-icon indexes into the system image list that SharedFileIcons returns,
 * and remembers them by extension.
 */
#include "ui/fileicons.h"

#include <shellapi.h>

#include <map>

namespace kx {

namespace {

SHFILEINFOA Lookup(const char* name, DWORD attributes, UINT size) {
  SHFILEINFOA info = {};
  SHGetFileInfoA(name, attributes, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | size);
  return info;
}

}  // namespace

HIMAGELIST SharedFileIcons(bool large) {
  SHFILEINFOA info = {};
  return reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("x", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON)));
}

// One look per extension: the system answers slowly and the list asks for every row.
int FileIconIndex(const std::string& name, bool folder) {
  static std::map<std::string, int> known;
  const size_t dot = name.rfind('.');
  // Keys are "<folder>", the empty string or text starting with a dot, so a folder cannot collide
  // with an extension. "a.tar.gz" gives ".gz" and is looked up as "x.gz"; a name without a dot is
  // looked up as "x".
  const std::string key = folder                     ? std::string("<folder>")
                          : dot == std::string::npos ? std::string()
                                                     : name.substr(dot);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  const std::string probe = "x" + key;
  const SHFILEINFOA info = folder ? Lookup("folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON)
                                  : Lookup(probe.c_str(), FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON);
  known[key] = info.iIcon;
  return info.iIcon;
}

// Every caller gets the same handle, so none may destroy it.
HICON SmallFolderIcon() {
  static HICON icon = [] {
    SHFILEINFOA info = {};
    SHGetFileInfoA("folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                   SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return info.hIcon;
  }();
  return icon;
}

}  // namespace kx
