#include "model/treeindex.h"

#include <algorithm>

#include "util/text.h"

namespace kx {
namespace {

// Files of a folder come before its sub-folders, as a search visits them.
size_t PositionInParent(const DiskItem* item) {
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
  for (; item->parent != nullptr; item = item->parent) chain.push_back(PositionInParent(item));
  std::reverse(chain.begin(), chain.end());
  return chain;
}

template <typename Map, typename Key>
DiskItem* FirstOf(const Map& map, const Key& key) {
  auto range = map.equal_range(key);
  if (range.first == range.second) return nullptr;
  DiskItem* first = range.first->second;
  for (auto it = std::next(range.first); it != range.second; ++it) {
    if (PrecedesInSearchOrder(it->second, first)) first = it->second;
  }
  return first;
}

template <typename Map, typename Key>
void EraseOne(Map& map, const Key& key, DiskItem* item) {
  auto range = map.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == item) {
      map.erase(it);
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
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

void TreeIndex::Add(DiskItem* item) {
  if (item->IsDirectory()) {
    dirs_.emplace(item->DirId(), item);
  } else {
    files_.emplace(item->localKey, item);
    if (item->serverKey != item->localKey) files_.emplace(item->serverKey, item);
  }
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
