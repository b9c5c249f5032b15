#include "model/diskdatamanager.h"

#include <cstdio>
#include <utility>

#include "kx_string_ids.h"
#include "model/resumeprune.h"
#include "platform/msgwnd.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "util/files.h"
#include "util/text.h"

namespace kx {
namespace {

// Sits in a tree key between the number and the name, and tells FindByNamePath that a path part is
// a tree key, not a name. Windows forbids these characters in file names.
constexpr char kTreeKeyMark[] = "?*<>?";

// Text up to the last character that is not "\" or "/"; a trail byte is never taken for one.
std::string_view TrimTrailingSeparators(std::string_view path) {
  // A GBK trail byte can equal "\" (0x5C), so the scan goes forward by whole characters rather
  // than back from the end. "X:\a\\" leaves end at 4 and returns "X:\a"; a path of separators
  // alone returns an empty view.
  size_t end = 0;
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len != 1 || (path[i] != '\\' && path[i] != '/')) end = i + len;
    i += len;
  }
  return path.substr(0, end);
}

// Splits at "\" characters; the first part keeps its "\".
std::vector<std::string_view> SplitTreePath(std::string_view path) {
  // The parts are views into the caller's path and must not outlive it. "X:\a\b" gives "X:\", "a"
  // and "b"; a path without "\" gives no parts, and any other gives at least two, so the last part
  // is never the root.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len == 1 && path[i] == '\\') {
      parts.push_back(parts.empty() ? path.substr(0, i + 1) : path.substr(start, i - start));
      start = i + 1;
    }
    i += len;
  }
  if (!parts.empty()) parts.push_back(path.substr(start));
  return parts;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

}  // namespace

CKxDiskDataManager::CKxDiskDataManager(IKxCore* core, std::string baseFolder)
    : core_(core), baseFolder_(baseFolder.empty() ? GetBaseFolder(false) : std::move(baseFolder)) {
  ownRoot_.localKey = ownRoot_.serverKey = ItemId::FolderKey(kOwnRootId);
  ownRoot_.name = LoadKxString(kIdsOwnRoot);
  sharedRoot_.localKey = sharedRoot_.serverKey = ItemId::FolderKey(kSharedRootId);
  sharedRoot_.name = LoadKxString(kIdsSharedRoot);
}

// The worker has to be joined before the members go.
CKxDiskDataManager::~CKxDiskDataManager() { WaitForPrune(); }

const DiskItem* CKxDiskDataManager::RootOf(const DiskItem* item) const {
  while (item->parent != nullptr) item = item->parent;
  return item;
}

bool CKxDiskDataManager::InOwnTree(const DiskItem* item) const { return RootOf(item) == &ownRoot_; }

// Goes by the parent links, so ask while the item is still attached. An item under neither root
// gets the own index.
TreeIndex& CKxDiskDataManager::IndexOf(const DiskItem* item) {
  return RootOf(item) == &sharedRoot_ ? sharedIndex_ : ownIndex_;
}

// ---------------------------------------------------------------------------
// Lookups

DiskItem* CKxDiskDataManager::FindDir(uint32_t id) {
  // The roots are answered here, without the indexes. For the rest the number picks the tree: 17
  // goes to the own index, 100012345 to the shared one, and so do client-made folder numbers,
  // which lie above 0x80000000.
  if (id == kOwnRootId) return &ownRoot_;
  if (id == kSharedRootId) return &sharedRoot_;
  return id > FRIEND_DIR_BASE ? sharedIndex_.FindDir(id) : ownIndex_.FindDir(id);
}

// A friend's file is also asked for by the server's key, which has no "FFFF" mark: the own
// tree answers first, the shared tree after it.
DiskItem* CKxDiskDataManager::FindFile(const ItemId& key) {
  if (IsFriendItem(key, true)) return sharedIndex_.FindFile(key);
  DiskItem* own = ownIndex_.FindFile(key);
  return own != nullptr ? own : sharedIndex_.FindFile(key);
}

DiskItem* CKxDiskDataManager::FindItem(const ItemId& keyOrId, bool isFile) {
  return isFile ? FindFile(keyOrId) : FindDir(keyOrId.FolderNumber());
}

std::string CKxDiskDataManager::GetItemPath(const DiskItem* item) const {
  if (item == nullptr) return std::string();
  std::vector<const DiskItem*> chain;
  // Collects the item and its folders from the bottom up, leaving out the root, whose name is put
  // in front as "name:\". A root thus yields just that prefix, and a detached item yields an empty
  // string.
  for (const DiskItem* at = item; at->parent != nullptr; at = at->parent) chain.push_back(at);
  const DiskItem* root = RootOf(item);
  if (root != &ownRoot_ && root != &sharedRoot_) return std::string();
  std::string path = root->name + ":\\";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += (*it)->treeKey;
    if ((*it)->IsDirectory()) path += '\\';
  }
  return path;
}

// Tree keys are unique, so the last part names the item; the parts before it must then be
// its folders, up to the root the first part selects.
DiskItem* CKxDiskDataManager::FindByPath(std::string_view path) {
  const std::string_view trimmed = TrimTrailingSeparators(path);
  const std::vector<std::string_view> parts = SplitTreePath(trimmed);
  const std::string ownPath = ownRoot_.name + ":\\";
  const std::string sharedPath = sharedRoot_.name + ":\\";
  if (parts.empty()) {
    // The trimming has removed the "\" of a bare root path, so it is put back for the comparison.
    // An empty path becomes "\" and matches neither root.
    const std::string whole = std::string(trimmed) + "\\";
    if (EqualNoCase(whole, ownPath)) return &ownRoot_;
    if (EqualNoCase(whole, sharedPath)) return &sharedRoot_;
    return nullptr;
  }
  DiskItem* root = EqualNoCase(parts[0], sharedPath) ? &sharedRoot_ : &ownRoot_;
  TreeIndex& index = root == &sharedRoot_ ? sharedIndex_ : ownIndex_;
  DiskItem* item = index.FindByTreeKey(parts.back());
  if (item == nullptr) return nullptr;
  const DiskItem* at = item->parent;
  // Compares the folders from the item upwards, leaving out the first and last part. With four
  // parts i takes 2 and then 1; with two parts the loop does not run and the item must hang
  // directly under the root.
  for (size_t i = parts.size() - 1; i-- > 1;) {
    if (at == nullptr || at == root || !EqualNoCase(at->treeKey, parts[i])) return nullptr;
    at = at->parent;
  }
  return at == root ? item : nullptr;
}

// Names may repeat, so every child of a name is followed.
DiskItem* CKxDiskDataManager::FindByNamePath(std::string_view path, bool preferFile) {
  const std::string_view trimmed = TrimTrailingSeparators(path);
  const std::vector<std::string_view> parts = SplitTreePath(trimmed);
  if (parts.empty()) return FindByPath(trimmed);
  DiskItem* root = EqualNoCase(parts[0], sharedRoot_.name + ":\\") ? &sharedRoot_ : &ownRoot_;
  // Holds every item that matches the path so far, one level at a time. A file reached before the
  // last part is a dead end, as it has no children.
  std::vector<DiskItem*> reached{root};
  for (size_t i = 1; i < parts.size() && !reached.empty(); ++i) {
    const std::string_view part = parts[i];
    const bool byTreeKey = part.find(kTreeKeyMark) != std::string_view::npos;
    std::vector<DiskItem*> next;
    for (DiskItem* dir : reached) {
      bool taken = false;
      for (auto* children : {&dir->subDirs, &dir->files}) {
        for (auto& child : *children) {
          if (!EqualNoCase(byTreeKey ? child->treeKey : child->name, part)) continue;
          next.push_back(child.get());
          if (byTreeKey) {  // a tree key is unique: only its first match counts
            taken = true;
            break;
          }
        }
        if (taken) break;
      }
    }
    reached = std::move(next);
  }
  if (reached.empty()) return nullptr;
  for (DiskItem* item : reached) {
    // True for a file when files are preferred and for a folder when they are not. If only the
    // other kind matched, the first match is returned instead.
    if (item->IsDirectory() != preferFile) return item;
  }
  return reached.front();
}

// The folder's local id is made by the client and cannot be worked out from the user number, so
// the owners are compared.
DiskItem* CKxDiskDataManager::FindFriendFolder(int32_t uin) {
  for (auto& dir : sharedRoot_.subDirs) {
    if (dir->ownerUin == uin) return dir.get();
  }
  return nullptr;
}

bool CKxDiskDataManager::IsSharedDir(uint32_t id) {
  DiskItem* dir = FindDir(id);
  return dir != nullptr && (dir->attributes & ATTR_SHARED) != 0;
}

bool CKxDiskDataManager::GetServerKey(const ItemId& key, ItemId* serverKey) {
  DiskItem* file = FindFile(key);
  // On failure the output is left untouched, here and in the folder overload.
  if (file == nullptr) return false;
  *serverKey = file->serverKey;
  return true;
}

bool CKxDiskDataManager::GetServerKey(uint32_t id, uint32_t* serverId) {
  DiskItem* dir = FindDir(id);
  if (dir == nullptr) return false;
  *serverId = dir->serverKey.FolderNumber();
  return true;
}

// ---------------------------------------------------------------------------
// Items and mutations

// Items in friends' folders get ids of the client's own, as friends' ids may collide.
std::unique_ptr<DiskItem> CKxDiskDataManager::NewItem(bool isFile, int32_t owner) {
  auto item = std::make_unique<DiskItem>();
  // A DiskItem starts out as a directory, so a file has to have the flag cleared.
  item->kindFlags = isFile ? 0 : KIND_DIRECTORY;
  item->ownerUin = owner;
  return item;
}

// Replaces only the local key; the server key stays as the server gave it. Call it once the owner
// is set and before the item is indexed or its children copy its DirId.
void CKxDiskDataManager::AssignLocalId(DiskItem* item) {
  if (item->ownerUin != 0 && item != &sharedRoot_) {
    item->localKey = item->IsDirectory() ? ItemId::FolderKey(NextTemporaryNumber()) : NewTemporaryItemId();
  }
}

void CKxDiskDataManager::NewTreeKey(DiskItem* item) {
  char number[16];
  // The number is padded to ten places, the most a 32-bit value needs, so it fits the buffer.
  // Number 42 and name "docs" give eight spaces, then "42?*<>?_docs". Call this after the name is
  // set.
  std::snprintf(number, sizeof(number), "%10u", static_cast<unsigned>(NextTemporaryNumber()));
  item->treeKey = std::string(number) + kTreeKeyMark + "_" + item->name;
}

DiskItem* CKxDiskDataManager::AddDir(uint32_t serverId, std::string_view name, uint32_t parentId, uint32_t time,
                                     int32_t owner) {
  DiskItem* parent = FindDir(parentId);
  if (parent == nullptr) return nullptr;
  auto item = NewItem(false, owner);
  item->localKey = item->serverKey = ItemId::FolderKey(serverId);
  item->name = std::string(name);
  item->parentId = parentId;
  item->createTime = item->modifyTime = time;
  AssignLocalId(item.get());
  NewTreeKey(item.get());
  DiskItem* added = item.get();
  added->parent = parent;
  parent->subDirs.push_back(std::move(item));
  IndexOf(parent).Add(added);
  SaveAfter(parent);
  Raise(DiskChangeKind::kAdded, added, parent);
  return added;
}

DiskItem* CKxDiskDataManager::AddFile(const ItemId& serverKey, std::string_view name, uint32_t size, uint32_t auxSize,
                                      uint32_t parentId, uint32_t time, uint32_t attributes, int32_t owner) {
  DiskItem* parent = FindDir(parentId);
  if (parent == nullptr) return nullptr;
  auto item = NewItem(true, owner);
  item->localKey = item->serverKey = serverKey;
  item->name = std::string(name);
  item->size = size;
  item->auxSize = auxSize;
  item->parentId = parentId;
  item->createTime = item->modifyTime = time;
  item->attributes = attributes;
  AssignLocalId(item.get());
  NewTreeKey(item.get());
  DiskItem* added = item.get();
  added->parent = parent;
  parent->files.push_back(std::move(item));
  IndexOf(parent).Add(added);
  SaveAfter(parent);
  Raise(DiskChangeKind::kAdded, added, parent);
  return added;
}

bool CKxDiskDataManager::UpdateRemark(const ItemId& keyOrId, bool isFile, std::string_view text) {
  DiskItem* item = FindItem(keyOrId, isFile);
  if (item == nullptr) return false;
  item->remark = std::string(text);
  SaveAfter(item);
  Raise(DiskChangeKind::kDetailsChanged, item, item->parent);
  return true;
}

bool CKxDiskDataManager::UpdateShared(uint32_t dirId, bool shared) {
  DiskItem* dir = FindDir(dirId);
  if (dir == nullptr || dir->parent == nullptr) return false;
  if (shared) {
    dir->attributes |= ATTR_SHARED;
  } else {
    dir->attributes &= ~ATTR_SHARED;
  }
  SaveAfter(dir);
  Raise(DiskChangeKind::kDetailsChanged, dir, dir->parent);
  return true;
}

// The roots keep the names the client gives them: their paths start with those names.
bool CKxDiskDataManager::UpdateName(const ItemId& keyOrId, bool isFile, std::string_view name) {
  DiskItem* item = FindItem(keyOrId, isFile);
  if (item == nullptr || item->parent == nullptr) return false;
  TreeIndex& index = IndexOf(item);
  index.Remove(item);
  item->name = std::string(name);
  NewTreeKey(item);
  index.Add(item);
  SaveAfter(item);
  Raise(DiskChangeKind::kRenamed, item, item->parent);
  return true;
}

bool CKxDiskDataManager::RemoveItem(const ItemId& keyOrId, bool isFile) {
  DiskItem* item = FindItem(keyOrId, isFile);
  if (item == nullptr || item->parent == nullptr) return false;  // a root stays
  DiskItem* parent = item->parent;
  IndexOf(item).RemoveSubtree(item);
  auto& siblings = item->IsDirectory() ? parent->subDirs : parent->files;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == item) {
      siblings.erase(it);
      break;
    }
  }
  SaveAfter(parent);
  Raise(DiskChangeKind::kRemoved, item, parent);
  return true;
}

// A folder moved into itself or below itself would leave the tree; that move is refused.
bool CKxDiskDataManager::RelocateItem(const ItemId& keyOrId, bool isFile, uint32_t targetId) {
  DiskItem* item = FindItem(keyOrId, isFile);
  DiskItem* target = FindDir(targetId);
  if (item == nullptr || target == nullptr || item->parent == nullptr) return false;
  for (const DiskItem* at = target; at != nullptr; at = at->parent) {
    if (at == item) return false;
  }
  DiskItem* from = item->parent;
  const bool wasOwn = InOwnTree(from);
  TreeIndex& oldIndex = IndexOf(from);
  TreeIndex& newIndex = IndexOf(target);
  auto& siblings = item->IsDirectory() ? from->subDirs : from->files;
  std::unique_ptr<DiskItem> moved;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == item) {
      moved = std::move(*it);
      siblings.erase(it);
      break;
    }
  }
  if (!moved) return false;  // not where its parent says: leave the tree as it is
  if (&oldIndex != &newIndex) {
    oldIndex.RemoveSubtree(item);
    newIndex.AddSubtree(item);
  }
  item->parent = target;
  item->parentId = targetId;
  item->modifyTime = diskStamp_;
  (item->IsDirectory() ? target->subDirs : target->files).push_back(std::move(moved));
  if (wasOwn && !InOwnTree(target)) {
    SaveAfter(from);
  } else {
    SaveAfter(target);
  }
  Raise(DiskChangeKind::kMoved, item, from);
  return true;
}

void CKxDiskDataManager::MarkUploadComplete(DiskItem* file) {
  if (file == nullptr || (file->attributes & ATTR_PARTIAL) == 0) return;
  file->attributes &= ~ATTR_PARTIAL;
  Raise(DiskChangeKind::kDetailsChanged, file, file->parent);
}

void CKxDiskDataManager::Raise(DiskChangeKind kind, const DiskItem* item, DiskItem* folder) {
  if (quiet_ == 0) Changed.Fire(DiskChange{kind, item, folder});
}

void CKxDiskDataManager::SumFileSizes() {
  uint64_t sum = 0;
  ForEachInSubtree(&ownRoot_, [&sum](DiskItem* item) {
    if (!item->IsDirectory()) sum += item->size;
  });
  // Summed in 64 bits and capped: two files of 3,000,000,000 bytes give 4,294,967,295 instead of
  // wrapping round. This replaces the figure set by SetAccountInfo.
  account_.usedSpace = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

// Each save writes the whole tree: one per change made a folder upload quadratic in the disk's
// size, so changes inside a batch are saved together.
void CKxDiskDataManager::SaveAfter(const DiskItem* changed) {
  if (!InOwnTree(changed)) return;
  unsaved_ = true;
  if (batchDepth_ == 0 || TickCountMs() - lastSaveMs_ >= kBatchSaveMs) SaveLocalList();
}

// Each engine's queue is a batch of its own: the end of one saves what changed, also while
// another engine's batch still runs.
void CKxDiskDataManager::EndChangeBatch() {
  if (batchDepth_ > 0) --batchDepth_;
  if (heldSaves_ == 0) SaveIfChanged();
}

void CKxDiskDataManager::ReleaseBatchSaves() {
  if (heldSaves_ == 0) return;
  --heldSaves_;
  EndChangeBatch();
}

bool CKxDiskDataManager::SaveIfChanged() { return unsaved_ ? SaveLocalList() : true; }

std::string CKxDiskDataManager::CacheFilePath() const {
  // The user number is asked of the core on each call, so the path follows the current user.
  return baseFolder_ + kPathSeparator + std::to_string(GetCurrentUin(core_)) + kPathSeparator + kCacheFileName;
}

std::string CKxDiskDataManager::TempFolder() const { return GetUserTempFolder(baseFolder_, GetCurrentUin(core_)); }

}  // namespace kx
