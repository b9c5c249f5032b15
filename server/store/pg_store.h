// The metadata store on a PostgreSQL database that several nodes share. Every change runs in one
// transaction that first locks the row of the disk it changes, so that nodes serving one user
// at once take turns: the stamp grows, folder numbers are never given twice and the quota is
// summed under the lock. Statements are prepared once per connection of the node's pool.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "server/store/blob_part_store.h"
#include "server/store/metadata_store.h"
#include "server/store/throttle_store.h"

namespace kx::server {

class PgPool;
class PgTx;

class PgStore : public MetadataStore, public ThrottleStore, public BlobPartStore {
 public:
  // Connects and brings the schema up to date (once, under an advisory lock, whichever node
  // comes first); throws PgError.
  PgStore(const std::string& conninfo, size_t connections);
  ~PgStore() override;

  // The schema version this build brings a database to.
  static int SchemaVersion();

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
  // Recycle bin and checksums (pg_bin.cpp)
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

  // ShareStore (pg_share_store.cpp)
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

  // MailStore, PortraitStore (pg_share_store.cpp)
  StoreStatus DeliverMail(const MailDelivery& mail, int64_t now) override;
  std::vector<MailRecord> ListMail(uint32_t uin) override;
  StoreStatus DeleteMail(uint32_t uin, int64_t id, std::vector<std::string>* blobIds) override;
  std::optional<MailFile> FindMailFile(uint32_t uin, int64_t fileId) override;
  StoreStatus SetPortrait(uint32_t uin, const Portrait& portrait, std::vector<std::string>* blobIds) override;
  std::optional<Portrait> GetPortrait(uint32_t uin) override;

  // ThrottleStore
  int64_t AdmitAttempt(const std::vector<ThrottleCount>& counts, int64_t now) override;
  void TakeBackAttempt(const std::string& name, bool forget) override;

  // BlobPartStore (pg_blob_parts.cpp)
  std::vector<BlobPart> BlobParts(const std::string& blobId) override;
  bool AddBlobPart(const std::string& blobId, const BlobPart& part) override;
  std::vector<std::string> CutBlobParts(const std::string& blobId, uint64_t offset) override;

 private:
  void Migrate();
  // Space, size and daily count of a new file with content; counts it for the day and its size
  // as used. Makes room by emptying the oldest bin entries (never the newest of a path); their
  // contents go to *blobIds, or wait for ExpireBin when it is null.
  static StoreStatus ChargeNewFile(PgTx& t, uint32_t uin, uint32_t size, const FileLimits& limits, int64_t now,
                                   std::vector<std::string>* blobIds);
  // The used-bytes counter of the disk, changed under its row lock with every change.
  static void AddUsed(PgTx& t, uint32_t uin, int64_t delta);
  static uint64_t UsedOf(PgTx& t, uint32_t uin);
  // "a/b/name": the names from below the root down to `folder`, then `name`.
  static std::string PathOf(PgTx& t, uint32_t uin, uint32_t folder, const std::string& name);
  // Moves a complete file into a new bin entry; false (nothing done) when the bin is off or the
  // file is partial.
  bool BinFile(PgTx& t, uint32_t uin, const FileRecord& f, bool replaced, int64_t now);
  static void BinFolder(PgTx& t, uint32_t uin, const FolderRecord& folder, int64_t now);
  static void PurgeEntry(PgTx& t, int64_t entry, std::vector<std::string>* blobIds);
  static void Evict(PgTx& t, uint32_t uin, uint64_t needed, uint64_t capacity, std::vector<std::string>* blobIds);
  static uint32_t MakeFolder(PgTx& t, uint32_t uin, uint32_t parent, const std::string& name, int64_t now);
  static void InsertFile(PgTx& t, uint32_t uin, FileRecord* f);
  static void KeepUnreferenced(PgTx& t, std::vector<std::string>* blobIds);
  static void RefreshSharedFlags(PgTx& t, uint32_t uin);
  static bool ConsumeIdentify(PgTx& t, const std::vector<uint8_t>& hash, uint32_t uin, int64_t now);
  static bool NameTaken(PgTx& t, uint32_t uin, uint32_t parent, const std::string& name);
  static void DeleteFiles(PgTx& t, uint32_t uin, const char* selectBlobs, const char* remove, const std::string& value,
                          const std::string& exceptKey, std::vector<std::string>* blobIds);
  StoreStatus DeleteItem(PgTx& t, uint32_t uin, const ItemRef& item, int64_t now, std::vector<std::string>* blobIds);

  std::unique_ptr<PgPool> pool_;
  std::atomic<uint32_t> admits_{0};
  std::atomic<uint32_t> binDays_{0};
};

}  // namespace kx::server
