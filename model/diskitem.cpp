#include "model/diskitem.h"

#include <utility>

namespace kx {
namespace {

// A listing may nest folders as deep as the server likes; the default destruction would
// recurse once per level and can run out of stack.
template <typename T>
void TearDownIteratively(std::vector<std::unique_ptr<T>>& subDirs) {
  std::vector<std::unique_ptr<T>> pending = std::move(subDirs);
  subDirs.clear();
  while (!pending.empty()) {
    std::unique_ptr<T> item = std::move(pending.back());
    pending.pop_back();
    for (auto& child : item->subDirs) pending.push_back(std::move(child));
    item->subDirs.clear();
  }
}

}  // namespace

DiskItem::~DiskItem() { TearDownIteratively(subDirs); }

DiskItemInfo::~DiskItemInfo() { TearDownIteratively(subDirs); }

bool IsSystemDirId(uint32_t id) { return id <= 4 || (id >= 17 && id <= 23); }

bool IsFriendItem(const ItemId& key, bool isFile) {
  return isFile ? key.IsTemporary() : IsTemporaryFolderNumber(key.FolderNumber());
}

}  // namespace kx
