// What ls, tree and df print: plain text for people, JSON for scripts (UTF-8 both).
#pragma once

#include <string>

#include "model/diskdatamanager.h"

namespace kx::cli {

// A name or remark from the service as text shows it (control characters escaped) and as JSON
// carries it; bytes that are not GBK show as "\xNN" in both, a backslash as "\\".
std::string NameText(const std::string& gbk);
std::string NameJson(const std::string& gbk);
// One folder's children (folders first, as the tree orders them).
std::string FolderText(const DiskItem& folder);
std::string FolderJson(const DiskItem& folder);
// An item and everything below it; files print as themselves.
std::string TreeText(const DiskItem& item);
std::string TreeJson(const DiskItem& item);
std::string SpaceText(const DiskAccountInfo& info);
std::string SpaceJson(const DiskAccountInfo& info);
// A file item as ls shows it when it is named itself.
std::string FileText(const DiskItem& file);
std::string FileJson(const DiskItem& file);

}  // namespace kx::cli
