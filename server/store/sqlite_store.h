// The metadata store on one SQLite file (WAL). Writes go through one connection, serialised by a
// mutex; reads run on connections of their own and never wait for a write. Several processes
// on the same data folder share the file through SQLite's own locking.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/store/blob_part_store.h"
#include "server/store/metadata_store.h"
#include "server/store/space_reserve.h"

namespace kx::server {

class SqliteDb;
class SqliteReaders;

class SqliteStore : public MetadataStore, public BlobPartStore {
 public:
  // Opens or creates the database; throws SqliteError.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;

  // "ok", or what SQLite found wrong.
  std::string IntegrityCheck();

  // DiskStore
  void EnsureDisk(uint32_t uin, int64_t now) override;
  std::optional<DiskInfo> GetDiskInfo(uint32_t uin) override;
  StoreStatus List(uint32_t uin, int32_t folder, std::vector<FolderRecord>* folders,
                   std::vector<FileRecord>* files) override;
  std::optional<FolderRecord> FindFolder(uint32_t uin, uint32_t id) override;
  std::optional<FileRecord> FindFile(uint32_t uin, const std::string& key) override;
  StoreStatus CreateFolder(uint32_t uin, uint32_t parent, const std::string& name, int64_t now, FolderRecord* created,
                           uint32_t* stamp) override;
  StoreStatus CreateFile(uint32_t uin, const NewFile& file, const FileLimits& limits, int64_t now, FileRecord* created,
                         uint32_t* stamp, std::vector<std::string>* blobIds) override;
  StoreStatus Delete(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                     std::vector<std::string>* blobIds) override;
  StoreStatus Rename(uint32_t uin, const ItemRef& item, const std::string& name, int64_t now, uint32_t* stamp) override;
  StoreStatus SetRemark(uint32_t uin, const ItemRef& item, const std::string& remark, int64_t now,
                        uint32_t* stamp) override;
  StoreStatus Move(uint32_t uin, const ItemRef& item, uint32_t from, uint32_t to, int64_t now,
                   uint32_t* stamp) override;
  StoreStatus CompleteFile(uint32_t uin, const std::string& key, int64_t now, uint32_t* stamp,
                           std::vector<std::string>* blobIds) override;
  // Recycle bin and checksums (sqlite_bin.cpp)
  void SetBinDays(uint32_t days) override;
  std::vector<BinEntry> ListBin(uint32_t uin) override;
  StoreStatus RestoreBin(uint32_t uin, int64_t entry, bool replaceCurrent, int64_t now, std::string* path,
                         uint32_t* stamp) override;
  StoreStatus PurgeBin(uint32_t uin, int64_t entry, std::vector<std::string>* blobIds) override;
  void ExpireBin(int64_t before, std::vector<std::string>* blobIds) override;
  void PutChecksum(const std::string& blobId, const std::string& sha256) override;
  std::optional<std::string> Checksum(const std::string& blobId) override;

  // AccountStore
  StoreStatus CreateUser(const UserRecord& user, int64_t now) override;
  std::optional<UserRecord> GetUser(uint32_t uin) override;
  size_t UserCount() override;
  bool SetLevel(uint32_t uin, uint32_t level) override;
  bool SetDiskPassword(uint32_t uin, const std::optional<std::string>& hash) override;
  StoreStatus AddFriend(uint32_t uin, uint32_t friendUin, const std::string& group, int64_t now) override;
  std::vector<FriendLink> Friends(uint32_t uin) override;
  bool IsFriend(uint32_t uin, uint32_t friendUin) override;
  void PutToken(const std::vector<uint8_t>& hash, const TokenRecord& token) override;
  std::optional<TokenRecord> FindToken(const std::vector<uint8_t>& hash, TokenKind kind, int64_t now) override;
  bool HasLiveToken(uint32_t uin, TokenKind kind, int64_t now) override;
  void PurgeTokens(int64_t now) override;
  void PutLinkRule(const std::vector<uint8_t>& hash, const LinkRule& rule) override;
  std::optional<LinkRule> FindLinkRule(const std::vector<uint8_t>& hash) override;
  bool CountLinkDownload(const std::vector<uint8_t>& hash) override;

  // ShareStore (sqlite_share_store.cpp)
  StoreStatus ChangeShare(uint32_t uin, const ShareChange& change, int64_t now, uint32_t* stamp) override;
  StoreStatus ShareUsers(uint32_t uin, uint32_t folder, std::vector<uint32_t>* friends) override;
  std::vector<uint32_t> Sharers(uint32_t viewer) override;
  void ListShared(uint32_t owner, uint32_t viewer, std::vector<FolderRecord>* folders,
                  std::vector<FileRecord>* files) override;
  bool CanRead(uint32_t owner, uint32_t viewer, uint32_t folder) override;
  void LeaveShares(uint32_t owner, uint32_t viewer, int64_t now) override;
  std::optional<FileRecord> FindAnyFile(const std::string& key, uint32_t* owner) override;
  StoreStatus CopyFile(uint32_t uin, const CopyRequest& request, const FileLimits& limits, int64_t now,
                       FileRecord* created, uint32_t* stamp) override;

  // MailStore, PortraitStore (sqlite_mail_store.cpp)
  StoreStatus DeliverMail(const MailDelivery& mail, int64_t now) override;
  std::vector<MailRecord> ListMail(uint32_t uin) override;
  StoreStatus DeleteMail(uint32_t uin, int64_t id, std::vector<std::string>* blobIds) override;
  std::optional<MailFile> FindMailFile(uint32_t uin, int64_t fileId) override;
  StoreStatus SetPortrait(uint32_t uin, const Portrait& portrait, std::vector<std::string>* blobIds) override;
  std::optional<Portrait> GetPortrait(uint32_t uin) override;

  // BlobPartStore (sqlite_blob_parts.cpp)
  std::vector<BlobPart> BlobParts(const std::string& blobId) override;
  bool AddBlobPart(const std::string& blobId, const BlobPart& part) override;
  std::vector<std::string> CutBlobParts(const std::string& blobId, uint64_t offset) override;

 private:
  bool DiskExists(uint32_t uin);
  // Space, size and daily count of a new file with content; counts it for the day and its size
  // as used. Makes room by emptying the oldest bin entries (never the newest of a path); their
  // contents go to *blobIds, or wait for ExpireBin when it is null.
  StoreStatus ChargeNewFile(uint32_t uin, uint32_t size, const FileLimits& limits, int64_t now,
                            std::vector<std::string>* blobIds);
  // The used-bytes counter, kept in the transaction of every change.
  void AddUsed(uint32_t uin, int64_t delta);
  uint64_t UsedLocked(uint32_t uin);
  // "a/b/name": the names from below the root down to `folder`, then `name`.
  std::string PathLocked(uint32_t uin, uint32_t folder, const std::string& name);
  // Moves a complete file (others are dropped) into a new bin entry; false when the bin is off.
  bool BinFileLocked(uint32_t uin, const FileRecord& f, bool replaced, int64_t now);
  void BinFolderLocked(uint32_t uin, const FolderRecord& folder, int64_t now);
  void PurgeEntryLocked(int64_t entry, std::vector<std::string>* blobIds);
  void EvictLocked(uint32_t uin, uint64_t needed, uint64_t capacity, std::vector<std::string>* blobIds);
  uint32_t MakeFolderLocked(uint32_t uin, uint32_t parent, const std::string& name, int64_t now);
  void MigrateLocked();
  // Inserts the record (key made here) into uin's disk.
  void InsertFile(uint32_t uin, FileRecord* f);
  // Keeps in *blobIds only the contents that no file, mail or portrait references any more.
  void KeepUnreferenced(std::vector<std::string>* blobIds);
  // Sets or clears ATTR_SHARED on folders of uin after their friends changed.
  void RefreshSharedFlags(uint32_t uin);
  bool ConsumeIdentify(const std::vector<uint8_t>& hash, uint32_t uin, int64_t now);
  uint32_t AdvanceStamp(uint32_t uin, int64_t now);
  std::optional<FolderRecord> FolderLocked(uint32_t uin, uint32_t id);
  std::optional<FileRecord> FileLocked(uint32_t uin, const std::string& key);
  // Whether a listed item of `parent` has this name (ASCII letters without case); `exceptKey`
  // is left out.
  bool NameTaken(uint32_t uin, uint32_t parent, const std::string& name, const std::string& exceptKey);
  // Deletes the files other than `exceptKey` that `where` selects (?2 is `value`) and adds
  // their contents to *blobIds.
  void DeleteFilesWhere(uint32_t uin, const char* where, const std::string& value, const std::string& exceptKey,
                        std::vector<std::string>* blobIds);

  // Runs a write that must work on a full disk: when the disk is full, the reserve is given up
  // and the write tried once more.
  template <typename F>
  auto WithRoom(F&& write) -> decltype(write());
  void WithRoomDo(const std::function<void()>& write);
  void ReadDo(const std::function<void(SqliteDb&)>& read);
  // Runs read(db) on a reader connection (on the writer's, for a database in memory).
  template <typename F>
  auto Read(F&& read) -> decltype(read(std::declval<SqliteDb&>()));
  StoreStatus DeleteLocked(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                           std::vector<std::string>* blobIds);

  std::mutex mutex_;
  std::unique_ptr<SqliteDb> db_;
  std::unique_ptr<SqliteReaders> readers_;
  SpaceReserve reserve_;
  uint32_t binDays_ = 0;
};

}  // namespace kx::server
