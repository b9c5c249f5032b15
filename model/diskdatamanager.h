// The client's picture of the disk: the own tree and the tree of friends' shares, their
// lookups and mutations, and the per-user cache file ("KxDisk.dat") in the host's store.
// UI thread only; the resume-record clean-up works on a copy of the keys it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/diskitem.h"
#include "model/localcache.h"
#include "model/treeindex.h"
#include "platform/eventsource.h"
#include "platform/hostapi.h"
#include "protocol/disklisting.h"

namespace kx {

class ResumeRecordPruner;

// What the login reply says of the account; the pane container copies it in.
struct DiskAccountInfo {
  uint32_t diskStamp = 0;
  uint32_t capacity = 0;
  uint32_t usedSpace = 0;
  uint32_t accountLevel = 0;
  uint32_t passwordProtected = 0;
};

// What changed in the trees, raised once the change is made.
enum class DiskChangeKind {
  kAdded,
  kRemoved,
  kRenamed,
  kMoved,
  kDetailsChanged,  // the remark, or an upload's file complete
  kListingApplied,  // the folder's children replaced by a listing, or the friends' folders made anew
};

struct DiskChange {
  DiskChangeKind kind;
  // The item; for kRemoved the address it had, freed by now and never to be read; null for
  // kListingApplied.
  const DiskItem* item;
  // The folder that holds the item (the one it left, for kRemoved and kMoved), or the folder
  // listed.
  DiskItem* folder;
};

constexpr int kResumeUpload = 2;
constexpr int kResumeDownload = 3;

class CKxDiskDataManager {
 public:
  // `core` is kept without a reference and must outlive the manager. `baseFolder` holds one
  // folder per user number.
  CKxDiskDataManager(IKxCore* core, std::string baseFolder);
  ~CKxDiskDataManager();
  CKxDiskDataManager(const CKxDiskDataManager&) = delete;
  CKxDiskDataManager& operator=(const CKxDiskDataManager&) = delete;

  DiskItem* OwnRoot() { return &ownRoot_; }
  DiskItem* SharedRoot() { return &sharedRoot_; }

  // Lookups.
  DiskItem* FindDir(uint32_t id);
  DiskItem* FindFile(const ItemId& key);
  // A file by key, a folder by the number in the first 4 bytes.
  DiskItem* FindItem(const ItemId& keyOrId, bool isFile);
  std::string GetItemPath(const DiskItem* item) const;
  DiskItem* FindByPath(std::string_view path);
  DiskItem* FindByNamePath(std::string_view path, bool preferFile);
  DiskItem* FindFriendFolder(int32_t uin);
  bool IsSharedDir(uint32_t id);
  bool GetServerKey(const ItemId& key, ItemId* serverKey);
  bool GetServerKey(uint32_t id, uint32_t* serverId);

  // Mutations; those of the own tree save the cache.
  DiskItem* AddDir(uint32_t serverId, std::string_view name, uint32_t parentId, uint32_t time, int32_t owner);
  DiskItem* AddFile(const ItemId& serverKey, std::string_view name, uint32_t size, uint32_t auxSize, uint32_t parentId,
                    uint32_t time, uint32_t attributes, int32_t owner);
  bool UpdateRemark(const ItemId& keyOrId, bool isFile, std::string_view text);
  bool UpdateName(const ItemId& keyOrId, bool isFile, std::string_view name);
  bool RemoveItem(const ItemId& keyOrId, bool isFile);
  bool RelocateItem(const ItemId& keyOrId, bool isFile, uint32_t targetId);
  // A folder of the own disk is shared with friends, or with nobody any more (ATTR_SHARED).
  bool UpdateShared(uint32_t dirId, bool shared);
  // An upload's file has all its bytes: its unfinished mark goes.
  void MarkUploadComplete(DiskItem* file);

  // Every change of either tree made through the calls above and the listings below; a
  // listing raises kListingApplied only, not a change per item.
  EventSource<const DiskChange&> Changed;

  // Listings.
  int ApplyRootListing(const DiskListing& listing);
  bool ApplyAssistantListing(const DiskListing& listing);
  int ApplyFriendListing(DiskItem* friendFolder, const DiskListing& listing);
  bool BuildSharedRoot(const std::vector<int32_t>& uins);
  std::unique_ptr<DiskItemInfo> ExportSubtree(uint32_t id);

  uint32_t GetDiskStamp() const { return diskStamp_; }
  void SetDiskStamp(uint32_t stamp) { diskStamp_ = stamp; }
  const DiskAccountInfo& AccountInfo() const { return account_; }
  void SetAccountInfo(const DiskAccountInfo& info) { account_ = info; }
  void SumFileSizes();

  // The cache file. Each call opens the file and releases it before it returns.
  bool SaveLocalList();
  // While a batch of changes runs (an engine's queue), the own tree's saves wait for its end,
  // or for kBatchSaveMs since the last save. Batches of several engines overlap; the end of
  // each saves what changed.
  static constexpr uint32_t kBatchSaveMs = 3000;
  void BeginChangeBatch() { ++batchDepth_; }
  void EndChangeBatch();
  // A caller that runs many engine batches as one piece of work (a kxdisk command) holds the
  // saves of their ends: changes are still saved every kBatchSaveMs, and the last release
  // saves what is left.
  void HoldBatchSaves() {
    ++heldSaves_;
    ++batchDepth_;
  }
  void ReleaseBatchSaves();
  // Saves now when a change of the own tree has not been saved yet.
  bool SaveIfChanged();
  bool LoadLocalList(uint32_t* stamp, DiskListing* listing);
  // Whether the last save of the own tree wrote the whole cache; a mutation that succeeded
  // while its save failed also calls the save-failure handler.
  bool LastSaveSucceeded() const { return lastSaveOk_; }
  void SetSaveFailureHandler(std::function<void()> handler) { onSaveFailed_ = std::move(handler); }

  bool WriteUploadRecord(const ItemId& serverKey, std::string_view localPath);
  bool ReadUploadRecord(const ItemId& serverKey, std::string* localPath);
  bool WriteDownloadRecord(const ItemId& key, std::string_view tempPath, uint32_t size, uint32_t received,
                           uint32_t remaining);
  bool ReadDownloadRecord(const ItemId& key, std::string_view tempPath, uint32_t* size, uint32_t* received,
                          uint32_t* remaining);
  // The temporary file of the file's download record, when the record is for its size.
  bool ReadDownloadTempPath(const ItemId& key, std::string* tempPath);
  bool DeleteResumeRecord(const ItemId& key, int kind);
  // An upload that replaces `oldKey` once finished: the new file's key, the local file and its
  // size, kept beside the old file (the new one is not listed until it is complete).
  bool WriteReplaceRecord(const ItemId& oldKey, const ItemId& newKey, std::string_view localPath, uint32_t size);
  bool ReadReplaceRecord(const ItemId& oldKey, ItemId* newKey, std::string* localPath, uint32_t* size);
  bool DeleteReplaceRecord(const ItemId& oldKey);
  // Starts the clean-up worker once; later calls do nothing. WaitForPrune joins it.
  void PruneResumeRecords();
  void WaitForPrune();

  bool ReadPlayerSetting(uint32_t* kind, std::string* program);
  bool WritePlayerSetting(uint32_t kind, std::string_view program);
  bool ReadNotepadSettings(std::string_view formatTag, NotepadSettingsRecord* record);
  bool WriteNotepadSettings(const NotepadSettingsRecord& record);

  // <base>/<uin>/KxDisk.dat and <base>/<uin>/Temp.
  std::string CacheFilePath() const;
  std::string TempFolder() const;

 private:
  // The download record of `file`: its temporary path, then size, received and remaining.
  bool ReadDownloadFields(const DiskItem& file, std::string* tempPath, uint32_t fields[3]);
  bool InOwnTree(const DiskItem* item) const;
  TreeIndex& IndexOf(const DiskItem* item);
  const DiskItem* RootOf(const DiskItem* item) const;
  std::unique_ptr<DiskItem> NewItem(bool isFile, int32_t owner);
  void AssignLocalId(DiskItem* item);
  void NewTreeKey(DiskItem* item);
  enum class CopyNested { kAll = 2, kWithoutShared };
  std::unique_ptr<DiskItem> DeepCopy(const DiskItem& source, CopyNested nested);
  void FillFrom(DiskItem* target, uint32_t serverId, const DiskListing& listing);
  void ReplaceChildren(DiskItem* dir, std::vector<std::unique_ptr<DiskItem>> subDirs,
                       std::vector<std::unique_ptr<DiskItem>> files);
  void SaveAfter(const DiskItem* changed);
  void Raise(DiskChangeKind kind, const DiskItem* item, DiskItem* folder);
  ComPtr<IKxStorage> OpenCacheFile(bool create);

  IKxCore* core_;
  std::string baseFolder_;
  DiskItem ownRoot_;
  DiskItem sharedRoot_;
  TreeIndex ownIndex_;
  TreeIndex sharedIndex_;
  uint32_t diskStamp_ = 0;
  DiskAccountInfo account_;
  bool lastSaveOk_ = true;
  int batchDepth_ = 0;
  int heldSaves_ = 0;
  bool unsaved_ = false;
  uint32_t lastSaveMs_ = 0;
  std::function<void()> onSaveFailed_;
  int quiet_ = 0;  // while a listing is applied, its items raise no change of their own
  std::unique_ptr<ResumeRecordPruner> pruner_;
};

}  // namespace kx
