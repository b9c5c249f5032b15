// Which disk files can be played online, decided before a play is queued.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kx {

struct DiskItem;
struct DiskTask;

// The unfinished task of an item, null when none.
using TaskOfItem = std::function<const DiskTask*(const DiskItem*)>;

// A complete file with a playable extension whose unfinished task, if any, is a download or a
// remark change.
bool IsPlayableFile(const DiskItem& item, const DiskTask* task);
// The server keys (as tasks carry them) of the playable files among `items`, folders adding
// theirs at any depth; each file once, in the order found; at most `limit`.
std::vector<std::string> PlayableKeys(const std::vector<const DiskItem*>& items, const TaskOfItem& taskOf,
                                      size_t limit = static_cast<size_t>(-1));

}  // namespace kx
