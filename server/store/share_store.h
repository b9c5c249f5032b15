// Folders shared with friends, what a friend may read of them, and copies out of them.
// A share gives read access only; nothing here writes into the owner's disk except the owner's
// own share settings.
#pragma once

#include <optional>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

struct ShareChange {
  uint32_t folder = 0;
  bool cancel = false;  // drop every friend of the folder
  std::vector<uint32_t> added;
  std::vector<uint32_t> removed;
  // Hash of the identify text that covers `added`; used up by the change. Empty: nothing added.
  std::vector<uint8_t> identifyHash;
  uint32_t maxFriends = 0;
};

struct CopyRequest {
  uint32_t owner = 0;
  std::string key;  // the source file in the owner's disk
  uint32_t target = 0;
  std::string name;
  std::string remark;
};

class ShareStore {
 public:
  virtual ~ShareStore() = default;

  // Advances the owner's stamp; the folder's modifyTime becomes that stamp.
  virtual StoreStatus ChangeShare(uint32_t uin, const ShareChange& change, int64_t now, uint32_t* stamp) = 0;
  // Friends the folder is shared with, ascending; kNotFound for no such folder.
  virtual StoreStatus ShareUsers(uint32_t uin, uint32_t folder, std::vector<uint32_t>* friends) = 0;
  // Users who share at least one folder with the viewer, ascending.
  virtual std::vector<uint32_t> Sharers(uint32_t viewer) = 0;
  // The folders the owner shares with the viewer and everything below them. ATTR_SHARED stays
  // only on folders shared with the viewer.
  virtual void ListShared(uint32_t owner, uint32_t viewer, std::vector<FolderRecord>* folders,
                          std::vector<FileRecord>* files) = 0;
  // Whether the folder lies in a subtree the owner shares with the viewer (a friend).
  virtual bool CanRead(uint32_t owner, uint32_t viewer, uint32_t folder) = 0;
  // The viewer leaves every share of the owner.
  virtual void LeaveShares(uint32_t owner, uint32_t viewer, int64_t now) = 0;
  // A file by key in any disk; keys are unique across users.
  virtual std::optional<FileRecord> FindAnyFile(const std::string& key, uint32_t* owner) = 0;
  // A complete file of the owner into a folder of uin, sharing its content, under uin's limits.
  virtual StoreStatus CopyFile(uint32_t uin, const CopyRequest& request, const FileLimits& limits, int64_t now,
                               FileRecord* created, uint32_t* stamp) = 0;
};

}  // namespace kx::server
