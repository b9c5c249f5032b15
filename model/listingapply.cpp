// How listings become trees: the sort order, the fill rule, the lifting of friends' shared
// folders, the shared root, and the detached copies handed to callers.
#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/records.h"
#include "platform/strings.h"
#include "util/text.h"

namespace kx {
namespace {

// System folders first, 17 before the others, those by id; then the rest by name.
DiskListing SortedListing(const DiskListing& listing) {
  DiskListing sorted;
  sorted.folder = listing.folder;
  // Folders 18, 17, 501 "b" and 500 "A" come out as 17, 18, 500, 501: rank 0, then rank 1 by id,
  // then rank 2 by folded name.
  auto rank = [](uint32_t id) { return id == kAssistantDirId ? 0 : IsSystemDirId(id) ? 1 : 2; };
  std::vector<std::string> dirNames(listing.dirs.size());
  // Names are folded once up front, not at each comparison. The sort moves only indexes, so
  // dirNames keeps matching listing.dirs.
  for (size_t i = 0; i < listing.dirs.size(); ++i) dirNames[i] = FoldCase(listing.dirs[i].name);
  std::vector<size_t> order(listing.dirs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const DiskDirEntry& x = listing.dirs[a];
    const DiskDirEntry& y = listing.dirs[b];
    if (rank(x.id) != rank(y.id)) return rank(x.id) < rank(y.id);
    if (rank(x.id) < 2) return x.id < y.id;
    return dirNames[a] < dirNames[b];
  });
  sorted.dirs.reserve(order.size());
  for (size_t i : order) sorted.dirs.push_back(listing.dirs[i]);

  std::vector<std::string> fileNames(listing.files.size());
  for (size_t i = 0; i < listing.files.size(); ++i) fileNames[i] = FoldCase(listing.files[i].name);
  order.resize(listing.files.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort leaves files whose folded names are equal in listing order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fileNames[a] < fileNames[b]; });
  sorted.files.reserve(order.size());
  for (size_t i : order) sorted.files.push_back(listing.files[i]);
  return sorted;
}

// The folder itself is not added; for the own root this is right, as FindDir answers roots without
// the index.
void IndexChildren(TreeIndex& index, DiskItem* dir) {
  for (auto& f : dir->files) index.Add(f.get());
  for (auto& d : dir->subDirs) index.AddSubtree(d.get());
}

}  // namespace

// Entries go to the folder whose server id is their parent, in listing order: files first,
// then folders, each filled the same way. Each entry becomes at most one item, so a listing
// whose folder numbers repeat or form a cycle cannot loop or multiply.
void CKxDiskDataManager::FillFrom(DiskItem* target, uint32_t serverId, const DiskListing& listing) {
  // Grouping the entries by parent number first lets each folder pick up its own without a scan of
  // the whole listing. Entries whose parent is never reached from the target are dropped.
  std::unordered_map<uint32_t, std::vector<size_t>> dirsOf;
  std::unordered_map<uint32_t, std::vector<size_t>> filesOf;
  for (size_t i = 0; i < listing.dirs.size(); ++i) dirsOf[listing.dirs[i].parentId].push_back(i);
  for (size_t i = 0; i < listing.files.size(); ++i) filesOf[listing.files[i].parentId].push_back(i);
  std::vector<bool> dirUsed(listing.dirs.size());
  std::vector<bool> fileUsed(listing.files.size());

  // Each pair holds a folder and its server id, since entries name parents by server id while a
  // friend's items have other local ids. New items are not indexed here; that is left to the
  // callers.
  std::vector<std::pair<DiskItem*, uint32_t>> pending{{target, serverId}};
  while (!pending.empty()) {
    auto [dir, id] = pending.back();
    pending.pop_back();
    auto files = filesOf.find(id);
    if (files != filesOf.end()) {
      for (size_t i : files->second) {
        // If the target is 5 and the listing has a folder 5 under parent 5, that folder becomes a
        // child once; when it is popped in turn its entry is already used and the walk ends.
        if (fileUsed[i]) continue;
        fileUsed[i] = true;
        const DiskFileEntry& e = listing.files[i];
        auto item = NewItem(true, dir->ownerUin);
        item->localKey = item->serverKey = e.key;
        item->name = e.name;
        item->attributes = e.attributes;
        // The parent's local id, not the listing's parent number, so that FindDir can resolve it.
        item->parentId = dir->DirId();
        item->createTime = e.createTime;
        item->modifyTime = e.modifyTime;
        item->remark = e.remark;
        item->description = e.description;
        item->size = e.size;
        item->auxSize = e.auxSize;
        // For an owned item this replaces the local key set above; the server key keeps the
        // listing's value.
        AssignLocalId(item.get());
        NewTreeKey(item.get());
        item->parent = dir;
        dir->files.push_back(std::move(item));
      }
    }
    auto dirs = dirsOf.find(id);
    if (dirs == dirsOf.end()) continue;
    // The target may already hold folders, as in ApplyAssistantListing; only those added here are
    // queued.
    const size_t firstNew = dir->subDirs.size();
    for (size_t i : dirs->second) {
      if (dirUsed[i]) continue;
      dirUsed[i] = true;
      const DiskDirEntry& e = listing.dirs[i];
      auto item = NewItem(false, dir->ownerUin);
      item->localKey = item->serverKey = ItemId::FolderKey(e.id);
      item->name = e.name;
      item->attributes = e.attributes;
      item->parentId = dir->DirId();
      item->createTime = e.createTime;
      item->modifyTime = e.modifyTime;
      AssignLocalId(item.get());
      NewTreeKey(item.get());
      item->parent = dir;
      dir->subDirs.push_back(std::move(item));
    }
    // Pushed in reverse so that the stack pops them in listing order. When two folders share a
    // number, the earlier one therefore gets the entries below it.
    for (size_t i = dir->subDirs.size(); i-- > firstNew;) {
      DiskItem* child = dir->subDirs[i].get();
      pending.emplace_back(child, child->serverKey.FolderNumber());
    }
  }
}

// New items throughout: new tree keys, and new ids in friends' folders. Shared folders nested
// in the source are left out when asked (they are lifted on their own).
std::unique_ptr<DiskItem> CKxDiskDataManager::DeepCopy(const DiskItem& source, CopyNested nested) {
  auto copyOne = [this](const DiskItem& from, DiskItem* parent) {
    auto item = NewItem(!from.IsDirectory(), from.ownerUin);
    item->localKey = from.localKey;
    item->serverKey = from.serverKey;
    item->name = from.name;
    item->kindFlags = from.kindFlags;
    item->attributes = from.attributes;
    item->parentId = parent != nullptr ? parent->DirId() : from.parentId;
    item->createTime = from.createTime;
    item->modifyTime = from.modifyTime;
    item->remark = from.remark;
    item->description = from.description;
    item->size = from.size;
    item->auxSize = from.auxSize;
    AssignLocalId(item.get());
    NewTreeKey(item.get());
    item->parent = parent;
    return item;
  };
  std::unique_ptr<DiskItem> top = copyOne(source, nullptr);
  std::vector<std::pair<const DiskItem*, DiskItem*>> pending{{&source, top.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (auto& f : from->files) to->files.push_back(copyOne(*f, to));
    for (auto& d : from->subDirs) {
      if (nested == CopyNested::kWithoutShared && (d->attributes & ATTR_SHARED) != 0) continue;
      to->subDirs.push_back(copyOne(*d, to));
      pending.emplace_back(d.get(), to->subDirs.back().get());
    }
  }
  return top;
}

// The old children are destroyed by the assignments, so they must be out of the index by then,
// unless they were moved out and are handed back. Only the parent pointers are set; parentId must
// already be right.
void CKxDiskDataManager::ReplaceChildren(DiskItem* dir, std::vector<std::unique_ptr<DiskItem>> subDirs,
                                         std::vector<std::unique_ptr<DiskItem>> files) {
  for (auto& d : subDirs) d->parent = dir;
  for (auto& f : files) f->parent = dir;
  dir->subDirs = std::move(subDirs);
  dir->files = std::move(files);
}

int CKxDiskDataManager::ApplyRootListing(const DiskListing& listing) {
  const DiskListing sorted = SortedListing(listing);
  DiskItem fresh;
  fresh.localKey = ownRoot_.localKey;
  fresh.serverKey = ownRoot_.serverKey;
  FillFrom(&fresh, ownRoot_.serverKey.FolderNumber(), sorted);
  // A refresh keeps which folders were already listed.
  ForEachInSubtree(&fresh, [this, &fresh](DiskItem* item) {
    if (item == &fresh) return;
    DiskItem* old = item->IsDirectory() ? ownIndex_.FindDir(item->DirId()) : ownIndex_.FindFile(item->localKey);
    if (old != nullptr) item->kindFlags = old->kindFlags;
  });
  ownIndex_.Clear();
  ReplaceChildren(&ownRoot_, std::move(fresh.subDirs), std::move(fresh.files));
  IndexChildren(ownIndex_, &ownRoot_);
  Raise(DiskChangeKind::kListingApplied, nullptr, &ownRoot_);
  return 1;
}

bool CKxDiskDataManager::ApplyAssistantListing(const DiskListing& listing) {
  DiskItem* assistant = ownIndex_.FindDir(kAssistantDirId);
  if (assistant == nullptr) return false;
  const size_t oldFiles = assistant->files.size();
  const size_t oldDirs = assistant->subDirs.size();
  FillFrom(assistant, assistant->serverKey.FolderNumber(), SortedListing(listing));
  TreeIndex& index = IndexOf(assistant);
  for (size_t i = oldFiles; i < assistant->files.size(); ++i) index.Add(assistant->files[i].get());
  for (size_t i = oldDirs; i < assistant->subDirs.size(); ++i) index.AddSubtree(assistant->subDirs[i].get());
  SaveAfter(assistant);
  Raise(DiskChangeKind::kListingApplied, nullptr, assistant);
  return true;
}

int CKxDiskDataManager::ApplyFriendListing(DiskItem* friendFolder, const DiskListing& listing) {
  if (friendFolder == nullptr) return 0;
  const uint32_t serverId = friendFolder->serverKey.FolderNumber();
  // Shared folders whose parents are not shared hang directly under the friend.
  DiskListing work = listing;
  std::unordered_set<uint32_t> listed;
  for (const auto& d : work.dirs) listed.insert(d.id);
  for (auto& d : work.dirs) {
    if (listed.count(d.parentId) == 0) d.parentId = serverId;
  }
  DiskItem temp;
  temp.localKey = friendFolder->localKey;
  temp.serverKey = friendFolder->serverKey;
  temp.ownerUin = friendFolder->ownerUin;
  FillFrom(&temp, serverId, work);

  // Every shared folder is also shown directly under the friend, wherever it lies. A lifted
  // copy leaves out the shared folders inside it, as they are lifted on their own: copying them
  // along made d nested shares cost d*d items (695 MiB at 1,600). The walk covers the filled
  // tree only, never the copies, and visits a folder before those inside it, so a copy still
  // sees the marks of the shared folders below.
  const size_t filledTop = temp.subDirs.size();
  std::vector<std::unique_ptr<DiskItem>> lifted;
  for (size_t top = 0; top < filledTop; ++top) {
    std::vector<DiskItem*> pending;
    for (auto it = temp.subDirs[top]->subDirs.rbegin(); it != temp.subDirs[top]->subDirs.rend(); ++it) {
      pending.push_back(it->get());
    }
    while (!pending.empty()) {
      DiskItem* dir = pending.back();
      pending.pop_back();
      if ((dir->attributes & ATTR_SHARED) != 0) {
        dir->attributes &= ~ATTR_SHARED;
        std::unique_ptr<DiskItem> copy = DeepCopy(*dir, CopyNested::kWithoutShared);
        copy->parent = &temp;
        copy->parentId = friendFolder->DirId();
        lifted.push_back(std::move(copy));
      }
      for (auto it = dir->subDirs.rbegin(); it != dir->subDirs.rend(); ++it) pending.push_back(it->get());
    }
  }
  for (auto& copy : lifted) temp.subDirs.push_back(std::move(copy));

  TreeIndex& index = IndexOf(friendFolder);
  for (auto& d : friendFolder->subDirs) index.RemoveSubtree(d.get());
  std::vector<std::unique_ptr<DiskItem>> keptFiles = std::move(friendFolder->files);
  ReplaceChildren(friendFolder, std::move(temp.subDirs), std::move(keptFiles));
  for (auto& d : friendFolder->subDirs) index.AddSubtree(d.get());
  Raise(DiskChangeKind::kListingApplied, nullptr, friendFolder);
  return 1;
}

bool CKxDiskDataManager::BuildSharedRoot(const std::vector<int32_t>& uins) {
  sharedIndex_.Clear();
  sharedRoot_.subDirs.clear();
  sharedRoot_.files.clear();
  sharedRoot_.localKey = sharedRoot_.serverKey = ItemId::FolderKey(kSharedRootId);
  sharedRoot_.name = LoadKxString(kIdsSharedRoot);
  sharedRoot_.parentId = kNoParent;
  if (uins.empty()) {
    sharedRoot_.kindFlags |= KIND_LISTED;
    Raise(DiskChangeKind::kListingApplied, nullptr, &sharedRoot_);
    return false;
  }
  sharedRoot_.kindFlags &= ~KIND_LISTED;
  std::vector<int32_t> sorted = uins;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t uin : sorted) {
    std::string name;
    ComPtr<IKxData> record;
    std::string nickname;
    if (GetFriendKxData(core_, static_cast<uint32_t>(uin), record.Put()) &&
        ReadText(record.Get(), kKeyName, &nickname)) {
      name = nickname + "(" + std::to_string(uin) + ")";
    } else if (uin == static_cast<int32_t>(kPublicResourceUin)) {
      name = LoadKxString(kIdsPublicResource);
    } else {
      name = "(" + std::to_string(uin) + ")";
    }
    ++quiet_;
    AddDir(FRIEND_DIR_BASE + static_cast<uint32_t>(uin), name, kSharedRootId, 0, uin);
    --quiet_;
  }
  Raise(DiskChangeKind::kListingApplied, nullptr, &sharedRoot_);
  return true;
}

std::unique_ptr<DiskItemInfo> CKxDiskDataManager::ExportSubtree(uint32_t id) {
  DiskItem* dir = FindDir(id);
  if (dir == nullptr) return nullptr;
  auto describe = [this](const DiskItem& item) {
    auto info = std::make_unique<DiskItemInfo>();
    info->localKey = item.localKey;
    info->serverKey = item.serverKey;
    info->treeKey = item.treeKey;
    info->name = item.name;
    info->parentId = item.parentId;
    info->ownerUin = item.ownerUin;
    info->createTime = item.createTime;
    info->modifyTime = item.modifyTime;
    info->remark = item.remark;
    info->description = item.description;
    info->size = item.size;
    info->auxSize = item.auxSize;
    uint32_t flags = 0;
    if (item.IsDirectory()) flags |= kInfoDirectory;
    if (item.attributes & ATTR_SHARED) flags |= kInfoShared;
    // The shared root has no owner itself, so it is named here to count as a friend's item.
    if (item.ownerUin != 0 || &item == &sharedRoot_) flags |= kInfoFriend;
    // Covers ids 0 to 4 only, fewer than IsSystemDirId accepts: folder 18 does not get this flag.
    if (item.IsDirectory() && item.DirId() <= kSharedRootId) flags |= kInfoSystem;
    if (item.attributes & ATTR_FROZEN) flags |= kInfoFrozen;
    // Set when the partial mark is absent. An own root without attributes thus gets 1 + 8 + 0x20 =
    // 0x29.
    if ((item.attributes & ATTR_PARTIAL) == 0) flags |= kInfoComplete;
    info->flags = flags;
    return info;
  };
  std::unique_ptr<DiskItemInfo> top = describe(*dir);
  // Pairs each source folder with its copy. The result has no pointers into the tree, so later
  // mutations do not affect it.
  std::vector<std::pair<const DiskItem*, DiskItemInfo*>> pending{{dir, top.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (auto& f : from->files) to->files.push_back(describe(*f));
    for (auto& d : from->subDirs) {
      to->subDirs.push_back(describe(*d));
      pending.emplace_back(d.get(), to->subDirs.back().get());
    }
  }
  return top;
}

}  // namespace kx
