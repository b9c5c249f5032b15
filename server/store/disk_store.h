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
  virtual StoreStatus CreateFolder(uint32_t uin, uint32_t parent, const std::string& name, int64_t now,
                                   FolderRecord* created, uint32_t* stamp) = 0;
  // A file starts with ATTR_PARTIAL, except a link, which is complete at once.
  virtual StoreStatus CreateFile(uint32_t uin, const NewFile& file, const FileLimits& limits, int64_t now,
                                 FileRecord* created, uint32_t* stamp) = 0;
  // *blobIds gets the contents that are no longer referenced and may be removed.
  virtual StoreStatus Delete(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                             std::vector<std::string>* blobIds) = 0;
  virtual StoreStatus Rename(uint32_t uin, const ItemRef& item, const std::string& name, int64_t now,
                             uint32_t* stamp) = 0;
  virtual StoreStatus SetRemark(uint32_t uin, const ItemRef& item, const std::string& remark, int64_t now,
                                uint32_t* stamp) = 0;
  virtual StoreStatus Move(uint32_t uin, const ItemRef& item, uint32_t from, uint32_t to, int64_t now,
                           uint32_t* stamp) = 0;
  // Clears ATTR_PARTIAL; the caller has checked that every byte is stored and synced.
  virtual StoreStatus CompleteFile(uint32_t uin, const std::string& key, int64_t now, uint32_t* stamp) = 0;
};

}  // namespace kx::server
