#include "engine/playonline.h"

#include <set>

#include "engine/disktask.h"
#include "engine/playlist.h"
#include "engine/taskkeys.h"
#include "model/diskitem.h"

namespace kx {

bool IsPlayableFile(const DiskItem& item, const DiskTask* task) {
  if (item.IsDirectory() || (item.attributes & ATTR_PARTIAL) || !IsPlayableName(item.name)) return false;
  return !task || task->type == TASK_DOWNLOAD || task->type == TASK_REMARK;
}

std::vector<std::string> PlayableKeys(const std::vector<const DiskItem*>& items, const TaskOfItem& taskOf,
                                      size_t limit) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  auto consider = [&](const DiskItem& file) {
    if (keys.size() >= limit || !IsPlayableFile(file, taskOf ? taskOf(&file) : nullptr)) return;
    std::string key = KeyText(file.serverKey);
    if (seen.insert(key).second) keys.push_back(std::move(key));
  };
  for (const DiskItem* item : items) {
    if (!item) continue;
    if (!item->IsDirectory()) {
      consider(*item);
      continue;
    }
    // Walked without recursion: a disk may nest folders deeper than a stack allows.
    std::vector<const DiskItem*> dirs = {item};
    while (!dirs.empty() && keys.size() < limit) {
      const DiskItem* dir = dirs.back();
      dirs.pop_back();
      for (const auto& f : dir->files) consider(*f);
      for (auto it = dir->subDirs.rbegin(); it != dir->subDirs.rend(); ++it) dirs.push_back(it->get());
    }
  }
  return keys;
}

}  // namespace kx
