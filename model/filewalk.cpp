#include "model/filewalk.h"

namespace kx {

void ForEachFileOf(const std::vector<const DiskItem*>& items, const std::function<bool(const DiskItem&)>& visit) {
  for (const DiskItem* item : items) {
    if (!item) continue;
    if (!item->IsDirectory()) {
      if (!visit(*item)) return;
      continue;
    }
    // Without recursion: a disk may nest folders deeper than a stack allows.
    std::vector<const DiskItem*> dirs = {item};
    while (!dirs.empty()) {
      const DiskItem* dir = dirs.back();
      dirs.pop_back();
      for (const auto& f : dir->files) {
        if (!visit(*f)) return;
      }
      for (auto it = dir->subDirs.rbegin(); it != dir->subDirs.rend(); ++it) dirs.push_back(it->get());
    }
  }
}

}  // namespace kx
