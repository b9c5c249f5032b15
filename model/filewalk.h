#pragma once

#include <functional>
#include <vector>

#include "model/diskitem.h"

namespace kx {

// Each file among `items` and, for a folder, each file below it at any depth, in the tree's
// order, until `visit` answers false. A selection's folders give the files a command acts on.
void ForEachFileOf(const std::vector<const DiskItem*>& items, const std::function<bool(const DiskItem&)>& visit);

}  // namespace kx
