/*
 * Keeps hash maps from folder id, file key and folded tree key to items, without owning them. Add
 * and Remove work the keys out from the item's current fields, so an item must be removed before
 * its id, keys or tree key change and added again afterwards. When several items share an id or
 * file key, FindDir and FindFile compare their places through the parent links, which must be
 * intact at lookup.
 */
#include "model/treeindex.h"

#include <algorithm>

#include "util/text.h"

namespace kx {
namespace {

// Files of a folder come before its sub-folders, as a search visits them.
size_t PositionInParent(const DiskItem* item) {
  // The item must have a parent. In a folder with 3 files, the second sub-folder gets position 4.
  const DiskItem* parent = item->parent;
  for (size_t i = 0; i < parent->files.size(); ++i) {
    if (parent->files[i].get() == item) return i;
  }
  for (size_t i = 0; i < parent->subDirs.size(); ++i) {
    if (parent->subDirs[i].get() == item) return parent->files.size() + i;
  }
  return parent->files.size() + parent->subDirs.size();
}

std::vector<size_t> PositionChain(const DiskItem* item) {
  std::vector<size_t> chain;
  // Gathered from the item up, then reversed to run from the root down; the root's own chain is
  // empty. The first file in the folder at position 4 under the root gives {4, 0}.
  for (; item->parent != nullptr; item = item->parent) chain.push_back(PositionInParent(item));
  std::reverse(chain.begin(), chain.end());
  return chain;
}

template <typename Map, typename Key>
DiskItem* FirstOf(const Map& map, const Key& key) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  const TreeIndex::Slot& slot = it->second;
  DiskItem* first = slot.one;
  for (DiskItem* other : slot.more) {
    if (PrecedesInSearchOrder(other, first)) first = other;
  }
  return first;
}

template <typename Map, typename Key>
void Insert(Map& map, const Key& key, DiskItem* item) {
  TreeIndex::Slot& slot = map[key];
  if (slot.one == nullptr) {
    slot.one = item;
  } else {
    slot.more.push_back(item);
  }
}

template <typename Map, typename Key>
void EraseOne(Map& map, const Key& key, DiskItem* item) {
  auto it = map.find(key);
  if (it == map.end()) return;
  TreeIndex::Slot& slot = it->second;
  if (slot.one == item) {
    if (slot.more.empty()) {
      map.erase(it);
      return;
    }
    // Whichever item moves up will do, since FirstOf works out the order anew at each lookup.
    slot.one = slot.more.back();
    slot.more.pop_back();
    return;
  }
  for (auto at = slot.more.begin(); at != slot.more.end(); ++at) {
    if (*at == item) {
      slot.more.erase(at);
      return;
    }
  }
}

}  // namespace

size_t ItemIdHash::operator()(const ItemId& id) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : id.bytes) h = (h ^ b) * 1099511628211ull;
  return static_cast<size_t>(h);
}

// Equal keys are rare (a listing that repeats an id, a friend's folder shown twice), so the
// order is worked out only then.
bool PrecedesInSearchOrder(const DiskItem* a, const DiskItem* b) {
  const std::vector<size_t> ca = PositionChain(a);
  const std::vector<size_t> cb = PositionChain(b);
  // A chain that is the start of another compares as less, so a folder precedes its contents: {4}
  // comes before {4, 0}, and {2} before both.
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

void TreeIndex::Add(DiskItem* item) {
  if (item->IsDirectory()) {
    Insert(dirs_, item->DirId(), item);
  } else {
    Insert(files_, item->localKey, item);
    // Equal keys are entered once, or the item would sit twice in one slot.
    if (item->serverKey != item->localKey) Insert(files_, item->serverKey, item);
  }
  // One item per tree key: a later Add with the same folded key takes the entry over.
  treeKeys_[FoldCase(item->treeKey)] = item;
}

void TreeIndex::Remove(DiskItem* item) {
  if (item->IsDirectory()) {
    EraseOne(dirs_, item->DirId(), item);
  } else {
    EraseOne(files_, item->localKey, item);
    if (item->serverKey != item->localKey) EraseOne(files_, item->serverKey, item);
  }
  auto it = treeKeys_.find(FoldCase(item->treeKey));
  // Another item may have taken the entry over since; then it stays.
  if (it != treeKeys_.end() && it->second == item) treeKeys_.erase(it);
}

void TreeIndex::AddSubtree(DiskItem* top) {
  ForEachInSubtree(top, [this](DiskItem* item) { Add(item); });
}

void TreeIndex::RemoveSubtree(DiskItem* top) {
  ForEachInSubtree(top, [this](DiskItem* item) { Remove(item); });
}

void TreeIndex::Clear() {
  dirs_.clear();
  files_.clear();
  treeKeys_.clear();
}

DiskItem* TreeIndex::FindDir(uint32_t id) const { return FirstOf(dirs_, id); }

DiskItem* TreeIndex::FindFile(const ItemId& key) const { return FirstOf(files_, key); }

DiskItem* TreeIndex::FindByTreeKey(std::string_view treeKey) const {
  auto it = treeKeys_.find(FoldCase(treeKey));
  return it == treeKeys_.end() ? nullptr : it->second;
}

}  // namespace kx
