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

  // The recycle bin. While `days` is above 0, Delete moves a complete file or a folder with its
  // subtree into the bin, and a completed replacement keeps the file it replaced there as a
  // version; the bin's content counts as used space. 0 removes at once.
  virtual void SetBinDays(uint32_t days) = 0;
  // Newest first.
  virtual std::vector<BinEntry> ListBin(uint32_t uin) = 0;
  // Puts the entry back at its path, making the folders that are gone. A name taken meanwhile
  // gets a suffix, unless `replaceCurrent`: then a file of that name goes into the bin as a
  // version and the entry takes its place. *path gets where it went.
  virtual StoreStatus RestoreBin(uint32_t uin, int64_t entry, bool replaceCurrent, int64_t now, std::string* path,
                                 uint32_t* stamp) = 0;
  // One entry, or all of the user's with entry 0; *blobIds gets the contents no longer used.
  virtual StoreStatus PurgeBin(uint32_t uin, int64_t entry, std::vector<std::string>* blobIds) = 0;
  // Every user's entries deleted before `before`, and contents left over by a full quota.
  virtual void ExpireBin(int64_t before, std::vector<std::string>* blobIds) = 0;

  // SHA-256 (64 hex digits) of a complete content, kept by blob.
  virtual void PutChecksum(const std::string& blobId, const std::string& sha256) = 0;
  virtual std::optional<std::string> Checksum(const std::string& blobId) = 0;
};

}  // namespace kx::server
