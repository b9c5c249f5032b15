// The disk tree of each user, behind an interface so that another backend can replace SQLite.
// Every call names the user; items of other users are never found, listed or changed.
#pragma once

#include <optional>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

class DiskStore {
 public:
  virtual ~DiskStore() = default;

  // Creates the system folders of a new disk; does nothing for an existing one.
  virtual void EnsureDisk(uint32_t uin, int64_t now) = 0;
  virtual std::optional<DiskInfo> GetDiskInfo(uint32_t uin) = 0;

  // kWholeDisk: every folder and file; otherwise the folder itself and everything below it.
  virtual StoreStatus List(uint32_t uin, int32_t folder, std::vector<FolderRecord>* folders,
                           std::vector<FileRecord>* files) = 0;
  virtual std::optional<FolderRecord> FindFolder(uint32_t uin, uint32_t id) = 0;
  virtual std::optional<FileRecord> FindFile(uint32_t uin, const std::string& key) = 0;

  // Changes advance the disk stamp, returned through *stamp.
  // kExists when an item of that name (ASCII letters without case) is in the folder, checked in
  // the transaction that creates it.
  virtual StoreStatus CreateFolder(uint32_t uin, uint32_t parent, const std::string& name, int64_t now,
                                   FolderRecord* created, uint32_t* stamp) = 0;
  // A file starts with ATTR_PARTIAL, except a link, which is complete at once. A file whose
  // `extra` names the file it replaces (kReplacesPrefix) is a pending replacement: unlisted,
  // exempt from the name check, and the earlier pending replacements of that file go
  // (*blobIds gets their contents). Otherwise kExists as for a folder.
  virtual StoreStatus CreateFile(uint32_t uin, const NewFile& file, const FileLimits& limits, int64_t now,
                                 FileRecord* created, uint32_t* stamp, std::vector<std::string>* blobIds) = 0;
  // *blobIds gets the contents that are no longer referenced and may be removed. A file takes
  // its pending replacements with it.
  virtual StoreStatus Delete(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                             std::vector<std::string>* blobIds) = 0;
  virtual StoreStatus Rename(uint32_t uin, const ItemRef& item, const std::string& name, int64_t now,
                             uint32_t* stamp) = 0;
  virtual StoreStatus SetRemark(uint32_t uin, const ItemRef& item, const std::string& remark, int64_t now,
                                uint32_t* stamp) = 0;
  virtual StoreStatus Move(uint32_t uin, const ItemRef& item, uint32_t from, uint32_t to, int64_t now,
                           uint32_t* stamp) = 0;
  // Clears ATTR_PARTIAL; the caller has checked that every byte is stored and synced. A pending
  // replacement takes the place of the file it replaces (and of any other file of its name in
  // the folder) in the same transaction; *blobIds gets the contents that went with them.
  virtual StoreStatus CompleteFile(uint32_t uin, const std::string& key, int64_t now, uint32_t* stamp,
                                   std::vector<std::string>* blobIds) = 0;
};

}  // namespace kx::server
