// Remote paths as the command line writes them: display names between "/", relative to the
// own root ("我的文档/a.txt"), or "UIN:/path" inside what the friend UIN shares. UTF-8 on the
// command line, GBK in the tree and on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {
class CKxDiskDataManager;
struct DiskItem;
}  // namespace kx

namespace kx::cli {

struct RemotePath {
  uint32_t friendUin = 0;          // 0: the own disk
  std::vector<std::string> names;  // GBK; empty: the root
  bool IsRoot() const { return names.empty(); }
  bool IsFriend() const { return friendUin != 0; }
};

// False with a reason (UTF-8) for a name without a GBK form, "." or "..", or a bad number.
bool ParseRemotePath(std::string_view utf8, RemotePath* out, std::string* error);
// The path as the user would write it again (UTF-8).
std::string RemotePathText(const RemotePath& path);
// A new name for rename and mkdir: non-empty, none of \ / : * ? " < > |, with a GBK form the
// service takes.
bool ParseItemName(std::string_view utf8, std::string* gbk, std::string* error);
// Why the service would refuse the GBK name `gbk` (UTF-8); empty when it takes it.
std::string StoredNameRefusal(const std::string& gbk);

// The item the path names in the own tree, or under the friend's folder of the shared root
// (listed before); null when any name on the way is missing. Folders are walked by exact
// name; the last name takes a folder before a file unless `preferFile`.
DiskItem* ResolvePath(CKxDiskDataManager& model, const RemotePath& path, bool preferFile);
// The exit status for a path that ResolvePath did not find: a folder on the way missing, or
// `folderWanted`, is a missing folder (3); else the last name, a missing file (4).
int MissingPathStatus(CKxDiskDataManager& model, const RemotePath& path, bool folderWanted);

}  // namespace kx::cli
