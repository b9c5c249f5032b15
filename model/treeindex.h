// Lookups of one tree by folder id, file key and tree key, kept current by every mutation,
// so that a lookup costs the same with 100 items as with 100,000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/diskitem.h"

namespace kx {

struct ItemIdHash {
  size_t operator()(const ItemId& id) const;
};

// Visits `top` and every item below it, parents before children, without recursion.
template <typename F>
void ForEachInSubtree(DiskItem* top, F&& visit) {
  std::vector<DiskItem*> pending{top};
  while (!pending.empty()) {
    DiskItem* item = pending.back();
    pending.pop_back();
    visit(item);
    for (auto& f : item->files) visit(f.get());
    for (auto& d : item->subDirs) pending.push_back(d.get());
  }
}

// Whether `a` comes before `b` in the order a recursive search meets them: a folder's files,
// then each sub-folder with everything below it, in order.
bool PrecedesInSearchOrder(const DiskItem* a, const DiskItem* b);

class TreeIndex {
 public:
  // The items themselves and their children are indexed; the root of the tree is not.
  void AddSubtree(DiskItem* top);
  void RemoveSubtree(DiskItem* top);
  void Add(DiskItem* item);
  void Remove(DiskItem* item);
  void Clear();

  // The first match in search order, as a walk of the tree would find it.
  DiskItem* FindDir(uint32_t id) const;
  // Matches the local or the server key.
  DiskItem* FindFile(const ItemId& key) const;
  // Compared without regard to case.
  DiskItem* FindByTreeKey(std::string_view treeKey) const;

  // Items under one key: nearly always one, found without a second look.
  struct Slot {
    DiskItem* one = nullptr;
    std::vector<DiskItem*> more;
  };

 private:
  std::unordered_map<uint32_t, Slot> dirs_;
  std::unordered_map<ItemId, Slot, ItemIdHash> files_;
  std::unordered_map<std::string, DiskItem*> treeKeys_;
};

}  // namespace kx
