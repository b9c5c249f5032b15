#include "engine/playonline.h"

#include <set>

#include "engine/disktask.h"
#include "engine/playlist.h"
#include "engine/taskkeys.h"
#include "model/diskitem.h"
#include "model/filewalk.h"

namespace kx {

bool IsPlayableFile(const DiskItem& item, const DiskTask* task) {
  if (item.IsDirectory() || (item.attributes & ATTR_PARTIAL) || !IsPlayableName(item.name)) return false;
  return !task || task->type == TASK_DOWNLOAD || task->type == TASK_REMARK;
}

std::vector<std::string> PlayableKeys(const std::vector<const DiskItem*>& items, const TaskOfItem& taskOf,
                                      size_t limit) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  ForEachFileOf(items, [&](const DiskItem& file) {
    if (keys.size() >= limit) return false;
    if (!IsPlayableFile(file, taskOf ? taskOf(&file) : nullptr)) return true;
    std::string key = KeyText(file.serverKey);
    if (seen.insert(key).second) keys.push_back(std::move(key));
    return true;
  });
  return keys;
}

}  // namespace kx
