// One file or folder of the disk tree, and the detached copy of a subtree handed to callers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/itemid.h"

namespace kx {

constexpr uint32_t KIND_DIRECTORY = 2;
constexpr uint32_t KIND_LISTED = 4;

constexpr uint32_t ATTR_PARTIAL = 2;
constexpr uint32_t ATTR_NEWER = 4;
constexpr uint32_t ATTR_SHARED = 8;
constexpr uint32_t ATTR_FROZEN = 0x20;
constexpr uint32_t ATTR_SYSTEM_ADDED = 17;  // folders the listing decoder adds

constexpr uint32_t kNoParent = 0xFFFFFFFFu;
constexpr uint32_t kOwnRootId = 0;
constexpr uint32_t kSharedRootId = 4;
constexpr uint32_t kAssistantDirId = 17;
constexpr uint32_t kFavoritesDirId = 18;
constexpr uint32_t kNotepadDirId = 19;
constexpr uint32_t FRIEND_DIR_BASE = 100000000u;
constexpr uint32_t kPublicResourceUin = 10000;

// Ids 0 to 4 and 17 to 23.
bool IsSystemDirId(uint32_t id);
// A client-made file key (bytes 26 to 29 "FFFF") or folder id (above 0x80000000).
bool IsFriendItem(const ItemId& key, bool isFile);

struct DiskItem {
  DiskItem() = default;
  ~DiskItem();  // tears the subtree down without recursion, however deep it is
  DiskItem(const DiskItem&) = delete;
  DiskItem& operator=(const DiskItem&) = delete;

  bool IsDirectory() const { return (kindFlags & KIND_DIRECTORY) != 0; }
  uint32_t DirId() const { return localKey.FolderNumber(); }

  ItemId localKey;
  ItemId serverKey;
  std::string treeKey;
  std::string name;
  uint32_t kindFlags = KIND_DIRECTORY;
  uint32_t attributes = 0;
  uint32_t parentId = kNoParent;
  uint32_t createTime = 0;
  uint32_t modifyTime = 0;
  std::string remark;
  std::string description;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  int32_t ownerUin = 0;
  std::vector<std::unique_ptr<DiskItem>> subDirs;
  std::vector<std::unique_ptr<DiskItem>> files;
  DiskItem* parent = nullptr;  // the folder holding it; null for a root or a detached item
};

// ExportSubtree flags.
constexpr uint32_t kInfoDirectory = 1;
constexpr uint32_t kInfoShared = 2;
constexpr uint32_t kInfoFriend = 4;
constexpr uint32_t kInfoSystem = 8;
constexpr uint32_t kInfoFrozen = 0x10;
constexpr uint32_t kInfoComplete = 0x20;

struct DiskItemInfo {
  DiskItemInfo() = default;
  ~DiskItemInfo();
  DiskItemInfo(const DiskItemInfo&) = delete;
  DiskItemInfo& operator=(const DiskItemInfo&) = delete;

  ItemId localKey;
  ItemId serverKey;
  std::string treeKey;
  std::string name;
  uint32_t parentId = kNoParent;
  int32_t ownerUin = 0;
  uint32_t createTime = 0;
  uint32_t modifyTime = 0;
  std::string remark;
  std::string description;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  uint32_t flags = 0;
  std::vector<std::unique_ptr<DiskItemInfo>> subDirs;
  std::vector<std::unique_ptr<DiskItemInfo>> files;
};

}  // namespace kx
