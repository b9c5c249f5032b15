// Directory operations of the operation engine: create folder, rename, remark, delete, move.
#include "engine/deletekind.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/paymentpage.h"
#include "engine/retrypolicy.h"
#include "engine/taskfields.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "protocol/results.h"

namespace kx {
namespace {

constexpr char kCopyMarker[] = "MOVE-SHARE-D";

std::unique_ptr<DiskTask> NewTask(int32_t type, const std::string& path, const std::string& target) {
  auto task = std::make_unique<DiskTask>();
  task->type = type;
  task->path = path;
  task->target = target;
  return task;
}

// The identity a request names: a file's server key, a folder's number in the client's form.
ItemId RequestIdOf(CKxDiskDataManager* data, const DiskItem& item) {
  if (!item.IsDirectory()) return item.serverKey;
  // Starts as the client's own number, which is what goes out if GetServerKey leaves it unchanged.
  uint32_t serverId = item.DirId();
  data->GetServerKey(item.DirId(), &serverId);
  return ItemId::FolderKey(serverId);
}

}  // namespace

void CKxDiskOptWnd2::QueueMakeDir(const std::string& parentPath, const std::string& name) {
  if (!data_) return;
  DiskItem* parent = data_->FindByPath(parentPath);
  if (!parent || !parent->IsDirectory()) return;
  auto task = NewTask(TASK_MAKE_DIR, parentPath, name);
  MakeDirFields(*task).Parent() = parent->DirId();
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueRename(const std::string& path, const std::string& newName) {
  // The path is not checked here; ExecuteItemEdit resolves it when the task runs.
  EnqueueTask(NewTask(TASK_RENAME, path, newName), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueRemark(const std::string& path, const std::string& remark) {
  EnqueueTask(NewTask(TASK_REMARK, path, remark), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueDelete(const std::string& path, uint32_t favoritesFlag) {
  auto task = NewTask(TASK_DELETE, path, std::string());
  DeleteFields(*task).Favorites() = favoritesFlag;
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueMove(const std::vector<std::string>& paths, uint32_t targetDir) {
  for (const std::string& p : paths) {
    auto task = NewTask(TASK_MOVE, p, std::string());
    MoveFields(*task).TargetDir() = targetDir;
    EnqueueTask(std::move(task), false);
  }
  RunQueue();
}

void CKxDiskOptWnd2::ExecuteMakeDir() {
  DiskTask& t = *current_;
  MakeDirFields dir(t);
  DiskItem* parent = data_ ? data_->FindByPath(t.path) : nullptr;
  uint32_t parentId = 0;
  if (parent && parent->IsDirectory()) {
    parentId = parent->DirId();
  } else if (dir.CopyMarker() == kCopyMarker) {
    parentId = dir.Parent();
  } else {
    return;  // the parent is gone: the idle alarm ends the task
  }
  dir.Parent() = parentId;
  if (!center_.CreateFolder(parentId, t.target)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnDirCreateResult(uint32_t result, const ItemId& id, uint32_t stamp) {
  DiskTask& t = *current_;
  MakeDirFields dir(t);
  if (result != 0) {
    if (result == kResultCreateFailed) {
      ShowContentRefused();
    } else {
      const uint32_t title = CreateLimitTitle(result);
      if (title != 0 && prompts_) prompts_->ShowPage(PaymentPageUrlFor(core_), LoadKxString(title), 602, 475);
    }
    FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
    return;
  }
  StoreStamp(stamp);
  DiskItem* made = data_->AddDir(id.FolderNumber(), t.target, dir.Parent(), data_->GetDiskStamp(), 0);
  dir.MadeItem() = made;
  dir.MadeId() = made ? made->DirId() : 0;
  FinishTask(kTaskOk, Session::kKeep, Next::kStart);
}

// The item a rename, remark or move names, found again by its path; null when it is gone from
// the tree (nothing is sent then, and the idle alarm ends the task).
DiskItem* CKxDiskOptWnd2::EditedItem(ItemId* id, bool* isFile) {
  DiskItem* item = data_ ? data_->FindByPath(current_->path) : nullptr;
  if (!item) return nullptr;
  *id = RequestIdOf(data_, *item);
  *isFile = !item->IsDirectory();
  return item;
}

void CKxDiskOptWnd2::ExecuteRename() {
  ItemId id;
  bool isFile = false;
  if (!EditedItem(&id, &isFile)) return;
  if (!center_.RenameItem(id, isFile, current_->target)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteRemark() {
  ItemId id;
  bool isFile = false;
  if (!EditedItem(&id, &isFile)) return;
  if (!center_.SetRemark(id, isFile, current_->target)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteMove() {
  ItemId id;
  bool isFile = false;
  const DiskItem* item = EditedItem(&id, &isFile);
  if (!item) return;
  if (!center_.MoveItem(id, isFile, item->parentId, MoveFields(*current_).TargetDir()))
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
}

// The three answers are one: each goes to whichever of the three kinds runs.
void CKxDiskOptWnd2::OnEditResult(uint32_t result, uint32_t stamp) {
  if (Awaits(kAwaitsMove)) {
    if (result == 0) StoreStamp(stamp);
    FinishTask(result == 0 ? kTaskOk : kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  if (!Awaits(kAwaitsEdit)) return;
  if (result == 0) StoreStamp(stamp);
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteDelete() {
  DiskTask& t = *current_;
  DiskItem* item = data_ ? data_->FindByPath(t.path) : nullptr;
  if (!item) {
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  ItemId field;
  DeleteTarget kind = DeleteTarget::kFile;
  if (!item->IsDirectory()) {
    field = item->serverKey;
  } else if (item->parent == data_->SharedRoot()) {
    field = ItemId::FolderText(item->ownerUin);
    kind = DeleteTarget::kFriendFolder;
  } else {
    uint32_t serverId = item->DirId();
    data_->GetServerKey(item->DirId(), &serverId);
    field = ItemId::FolderText(static_cast<int32_t>(serverId));
    kind = DeleteTarget::kOwnFolder;
  }
  if (!center_.DeleteItem(field, DeleteKindWord(kind, DeleteFields(t).Favorites())))
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnDeleteResult(uint32_t result, const ItemId& /*id*/, uint32_t stamp) {
  if (Awaits(kAwaitsUploadDelete)) {
    OnUploadDeleteResult(result, stamp);
    return;
  }
  if (!Awaits(kAwaitsDelete)) return;
  if (result != 0) {
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  StoreStamp(stamp);
  FinishTask(kTaskOk, Session::kKeep, Next::kStart);
}

}  // namespace kx
