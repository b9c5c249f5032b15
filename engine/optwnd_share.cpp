// Friends' shares on the engines: who shares with the user, one friend's shared folders, and
// copying a friend's files and folders into the own disk.
#include <atomic>

#include "engine/kxdiskoptwnd2.h"
#include "engine/messagetext.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "protocol/results.h"

namespace kx {
namespace {

constexpr char kCopyMarker[] = "MOVE-SHARE-D";

// Each of the two refusals is shown once per process.
std::atomic<bool> gShowLinkRefusal{true};
std::atomic<bool> gShowPartialRefusal{true};

}  // namespace

void CKxDiskOptWnd2::QueueGetSharers() { QueueBare(TASK_GET_SHARERS); }

void CKxDiskOptWnd2::QueueListShared(uint32_t friendUin) {
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_LIST_SHARED;
  FriendFolderFields(*task).Friend() = friendUin;
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueCopyFromFriends(const std::vector<std::string>& paths, uint32_t targetDir) {
  if (!data_) return;
  for (const std::string& path : paths) {
    DiskItem* item = data_->FindByPath(path);
    if (!item) continue;
    auto task = std::make_unique<DiskTask>();
    if (item->IsDirectory()) {
      task->type = TASK_MAKE_DIR;
      task->target = item->name;
      MakeDirFields dir(*task);
      dir.Parent() = targetDir;
      dir.CopyMarker() = kCopyMarker;
      dir.CopySource() = path;
      if (dir.CopySource().empty() || dir.CopySource().back() != '\\') dir.CopySource() += '\\';
    } else if (item->serverKey.bytes[0] == 'F') {
      if (gShowLinkRefusal.exchange(false)) ShowError(FillString(kIdsLinkCopy, {item->name}));
      continue;
    } else if (item->attributes & ATTR_PARTIAL) {
      if (gShowPartialRefusal.exchange(false)) ShowError(FillString(kIdsPartialCopy, {item->name}));
      continue;
    } else {
      task->type = TASK_COPY_FROM_SHARE;
      task->path = path;
      CopyFields(*task).TargetDir() = targetDir;
    }
    EnqueueTask(std::move(task), false);
  }
  RunQueue();
}

void CKxDiskOptWnd2::ExecuteGetSharers() {
  if (!center_.GetSharers()) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteListShared() {
  if (!center_.ListShared(FriendFolderFields(*current_).Friend()))
    FinishTask(kTaskSendFailed, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteCopyFromShare() {
  DiskTask& t = *current_;
  DiskItem* item = data_ ? data_->FindByPath(t.path) : nullptr;
  if (!item || item->IsDirectory()) return;  // gone from the tree: the idle alarm ends the task
  DiskFileEntry source;
  source.key = item->serverKey;
  source.size = item->size;
  source.auxSize = item->auxSize;
  source.createTime = item->createTime;
  source.modifyTime = item->modifyTime;
  source.name = item->name;
  source.remark = item->remark;
  const CopyFields copy(t);
  copy.Name() = item->name;
  copy.Owner() = static_cast<uint32_t>(item->ownerUin);
  if (!center_.CopyFromShare(copy.TargetDir(), copy.Owner(), source))
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::OnSharersResult(uint32_t /*result*/, const std::vector<uint32_t>& users) {
  if (!Awaits(kAwaitsSharers)) return;
  // An error gives an empty list, and the task still succeeds.
  SharersFields(*current_).Users() = users;
  SharersArrived.Fire(users);
  if (Awaits(kAwaitsSharers)) FinishTask(kTaskOk, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::OnSharedListingResult(uint32_t result, const DiskListing& listing) {
  if (!Awaits(kAwaitsSharedListing)) return;
  if (result != 0) {
    FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
    return;
  }
  SharedListingArrived.Fire(FriendFolderFields(*current_).Friend(), listing);
  if (Awaits(kAwaitsSharedListing)) FinishTask(kTaskOk, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::OnCopyResult(uint32_t result, const ItemId& key) {
  if (!Awaits(kAwaitsCopy)) return;
  if (result == 0) lastCopiedKey_ = key;
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::CopyOutcome(DiskTask* task, Outcome* out) {
  const CopyFields copy(*task);
  switch (task->result) {
    case kTaskOk:
      return;
    case ServiceCode(kResultNoSpace):
      out->upgrade = true;
      out->text = LoadKxString(kIdsNoSpaceUpgrade);
      return;
    case ServiceCode(kResultTooLarge):
      out->upgrade = true;
      out->text = LoadKxString(kIdsCopyTooLarge);
      return;
    case ServiceCode(kResultTooManyFiles):
      out->upgrade = true;
      out->text = LoadKxString(kIdsCopyTooMany);
      return;
    default:
      out->text = FillString(kIdsCopyFromFriendFailed, {std::to_string(copy.Owner()), copy.Name()});
      out->icon = BoxIcon::kError;
      return;
  }
}

}  // namespace kx
