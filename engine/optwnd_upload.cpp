// Uploads of local files and folders, and the resume of partial files by key.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/deletekind.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/messagetext.h"
#include "engine/paymentpage.h"
#include "engine/retrypolicy.h"
#include "engine/taskfields.h"
#include "engine/taskkeys.h"
#include "engine/transferstats.h"
#include "engine/uploadrules.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "protocol/itemflags.h"
#include "protocol/results.h"
#include "util/pathparts.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr size_t kMaxLinkText = 2084;

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because std::tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The link target of an Internet-shortcut file: the value of its first "URL=" line.
std::string ReadLinkTarget(const std::string& path) {
  LocalFile file;
  if (!file.Open(path, LocalFile::Mode::kRead)) return std::string();
  // Only the first 16384 bytes are searched; the text is then cut to what was really read, so a
  // file that cannot be read in gives an empty link.
  std::string text(16384, '\0');
  text.resize(file.Read(&text[0], text.size()));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 4 && EqualNoCase(line.substr(0, 4), "URL=")) {
      return std::string(line.substr(4, kMaxLinkText));
    }
    // For a last line without a newline, end is the text size, so this steps past it and ends the
    // loop.
    at = end + 1;
  }
  return std::string();
}

std::string JoinLocal(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
  return path + name;
}

// A replacing upload by path keeps the old file's key in keys[0] and, once the service has made
// it, the new file's in keys[1]; the new one takes the old one's place only when it is complete.
bool IsReplacement(const DiskTask& t) { return t.Has(TASK_BY_PATH) && !t.keys.empty(); }

// Names as the service compares them: ASCII letters without case, GBK characters as they are.
bool SameItemName(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

// The key as the service wrote it: the text before the padding.
std::string ServiceKeyText(const ItemId& key) {
  const char* bytes = reinterpret_cast<const char*>(key.bytes);
  return std::string(bytes, strnlen(bytes, kItemIdSize));
}

}  // namespace

// --- Adding ---------------------------------------------------------------------------------

void CKxDiskOptWnd2::UploadPaths(const std::vector<std::string>& paths, uint32_t targetDir, uint32_t origin) {
  for (const std::string& path : paths) {
    const UploadPathFault fault = CheckUploadPath(path);
    if (fault != UploadPathFault::kNone) {
      ShowError(FillString(UploadPathFaultText(fault), {path}));
      return;
    }
  }
  if (!data_) return;
  DiskItem* dir = data_->FindDir(targetDir);
  if (!dir) return;
  const std::string targetPath = data_->GetItemPath(dir);
  const uint32_t conflicts = CountUploadConflicts(paths, targetPath);
  batchTargetDir_ = targetDir;
  batchOrigin_ = origin;
  batchFolders_ = batchFiles_ = 0;
  batchLimitHit_ = false;
  bool cancelled = false;
  for (const std::string& path : paths) {
    if (!AddUploadPath(path, dir, targetPath, conflicts, &cancelled) || cancelled) break;
  }
  RunQueue();
}

void CKxDiskOptWnd2::UploadPath(const std::string& path, uint32_t targetDir, uint32_t origin) {
  if (!data_) return;
  DiskItem* dir = data_->FindDir(targetDir);
  if (!dir) return;
  const std::string targetPath = data_->GetItemPath(dir);
  const uint32_t conflicts = CountUploadConflicts({path}, targetPath);
  batchTargetDir_ = targetDir;
  batchOrigin_ = origin;
  batchFolders_ = batchFiles_ = 0;
  batchLimitHit_ = false;
  bool cancelled = false;
  AddUploadPath(path, dir, targetPath, conflicts, &cancelled);
  RunQueue();
}

bool CKxDiskOptWnd2::UploadFileReplacing(const std::string& path, uint32_t targetDir) {
  if (!data_ || !FileExists(path)) return false;
  DiskItem* dir = data_->FindDir(targetDir);
  if (!dir) return false;
  const size_t before = queue_.size();
  batchTargetDir_ = targetDir;
  batchOrigin_ = 0;
  batchFolders_ = batchFiles_ = 0;
  batchLimitHit_ = false;
  uploadReplaceAll_ = true;
  bool cancelled = false;
  AddUploadPath(path, dir, data_->GetItemPath(dir), 0, &cancelled);
  if (queue_.size() == before) return false;
  deleteAfterUpload_.push_back(path);
  RunQueue();
  return true;
}

uint32_t CKxDiskOptWnd2::CountUploadConflicts(const std::vector<std::string>& paths, const std::string& targetPath) {
  uint32_t count = 0;
  // Each pending entry: a local path and the tree path it would take.
  std::vector<std::pair<std::string, std::string>> pending;
  for (const std::string& p : paths) pending.emplace_back(p, targetPath + GetFileNamePart(p));
  while (!pending.empty() && count < 2) {
    auto [local, tree] = pending.back();
    pending.pop_back();
    const PathKind kind = KindOfPath(local);
    if (kind == PathKind::kFolder) {
      std::vector<FolderEntry> entries;
      if (!ListFolder(local, &entries)) continue;
      for (const FolderEntry& e : entries) {
        if (!uploadFilter_ || uploadFilter_(JoinLocal(local, e.name))) {
          pending.emplace_back(JoinLocal(local, e.name), tree + "\\" + e.name);
        }
      }
    } else if (kind == PathKind::kFile) {
      DiskItem* item = data_->FindByNamePath(tree, true);
      if (item && !item->IsDirectory()) ++count;
    }
  }
  return count;
}

// False when the whole operation stops (a limit was reached).
bool CKxDiskOptWnd2::AddUploadPath(const std::string& local, DiskItem* targetDir, const std::string& targetPath,
                                   uint32_t conflicts, bool* cancelled) {
  const PathKind kind = KindOfPath(local);
  if (kind == PathKind::kMissing) return true;
  const bool isFolder = kind == PathKind::kFolder;
  if (targetDir) {
    const DiskTask* busy = nullptr;
    FindItemTask.Fire(targetDir, &busy);
    if (busy) {
      ShowError(FillString(kIdsItemBusy, {LoadKxString(kIdsDirItemWord), targetDir->name}));
      return true;
    }
  }
  const std::string name = GetFileNamePart(local);
  const std::string tree = targetPath + name;
  if (!isFolder) {
    if (++batchFiles_ > kUploadMaxFiles) {
      batchLimitHit_ = true;
      ShowError(LoadKxString(kIdsUploadLimit));
      return false;
    }
    return AddUploadEntry(local, tree, false, conflicts, cancelled);
  }
  if (++batchFolders_ > kUploadMaxFolders) {
    batchLimitHit_ = true;
    ShowError(LoadKxString(kIdsUploadLimit));
    return false;
  }
  const DiskTask* pendingEntry = nullptr;
  FindPendingEntry.Fire(tree, &pendingEntry);
  // A folder on a pending upload's way is a folder entry too; only a file of that name refuses.
  if (pendingEntry && !pendingEntry->Has(TASK_DIR_ENTRY) && EqualNoCase(pendingEntry->target, tree)) {
    ShowError(FillString(kIdsUploadDirOverFile, {name}));
    return true;
  }
  std::vector<FolderEntry> entries;
  if (!ListFolder(local, &entries)) return true;
  if (uploadFilter_) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const FolderEntry& e) { return !uploadFilter_(JoinLocal(local, e.name)); }),
                  entries.end());
  }
  if (entries.empty()) return AddUploadEntry(local, tree, true, conflicts, cancelled);
  // Files first, then sub-folders, each in the order the system lists them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) { return !a.isFolder && b.isFolder; });
  // What the tree already holds at the folder's path is checked for a task before each entry.
  DiskItem* existing = data_->FindByNamePath(tree, false);
  for (const FolderEntry& e : entries) {
    if (!AddUploadPath(JoinLocal(local, e.name), existing, tree + "\\", conflicts, cancelled)) return false;
    if (*cancelled) return true;
  }
  return true;
}

bool CKxDiskOptWnd2::AddUploadEntry(const std::string& local, const std::string& tree, bool isFolder,
                                    uint32_t conflicts, bool* cancelled) {
  const std::string name = GetFileNamePart(local);
  DiskItem* item = data_->FindByNamePath(tree, !isFolder);
  if (item) {
    const DiskTask* busy = nullptr;
    FindItemTask.Fire(item, &busy);
    if (busy) {
      ShowError(FillString(kIdsItemBusy,
                           {LoadKxString(item->IsDirectory() ? kIdsDirItemWord : kIdsFileItemWord), item->name}));
      return true;
    }
  }
  uint32_t flags = TASK_BY_PATH | (isFolder ? TASK_DIR_ENTRY : 0);
  switch (ClassifyCollision(isFolder, item != nullptr, item && item->IsDirectory())) {
    case UploadCollision::kMergeFolders:
      return true;
    case UploadCollision::kFileOverFolder:
      ShowError(FillString(kIdsUploadFileOverFolder, {name}));
      return true;
    case UploadCollision::kFolderOverFile:
      ShowError(FillString(kIdsUploadFolderOverFile, {name, name}));
      return true;
    case UploadCollision::kFileOverFile:
      if (!ConfirmReplace(ReplaceMode::kUpload, *item, local, conflicts, &uploadReplaceAll_, cancelled)) return true;
      flags |= TASK_REPLACES;
      break;
    case UploadCollision::kNone: {
      const DiskTask* pendingEntry = nullptr;
      FindPendingEntry.Fire(tree, &pendingEntry);
      if (pendingEntry) {
        ShowError(
            FillString(pendingEntry == current_.get() ? kIdsUploadRunningAlready : kIdsUploadQueuedAlready, {name}));
        return true;
      }
      break;
    }
  }
  if (batchTargetDir_ == kFavoritesDirId && (isFolder || !IsFavoritesUploadName(name))) return true;
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_UPLOAD;
  task->origin = batchOrigin_;
  task->path = local;
  task->target = tree;
  task->flags = flags;
  EnqueueTask(std::move(task), false);
  return true;
}

void CKxDiskOptWnd2::ResumeUpload(const ItemId& key, bool startNow, int32_t retries, uint32_t origin) {
  if (!data_) return;
  DiskItem* item = data_->FindFile(key);
  if (!item) return;
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_UPLOAD;
  task->target = KeyText(key);
  task->flags = TASK_BY_KEY;
  task->retries = retries;
  task->origin = origin;
  UploadFields(*task).Size() = item->size;
  UploadFields(*task).AuxSize() = item->auxSize;
  std::string local;
  if (data_->ReadUploadRecord(item->serverKey, &local) && FileSizeOf(local) == static_cast<int64_t>(item->size)) {
    task->path = local;
  } else {
    if (Ask(FillString(kIdsUploadNoData, {item->name}), BoxIcon::kQuestion, BoxButtons::kYesNo) != BoxAnswer::kYes)
      return;
    for (;;) {
      std::string picked;
      if (!prompts_ || !prompts_->PickFile(item->name, &picked)) return;
      const int64_t length = FileSizeOf(picked);
      if (length < 0) {
        ShowError(LoadKxString(kIdsCannotOpenFile));
        continue;
      }
      if (length != static_cast<int64_t>(item->size) || !EqualNoCase(GetFileNamePart(picked), item->name)) {
        ShowError(LoadKxString(kIdsUploadFileMismatch));
        continue;
      }
      data_->WriteUploadRecord(item->serverKey, picked);
      task->path = picked;
      break;
    }
  }
  EnqueueTask(std::move(task), retries > 0);
  if (startNow) RunQueue();
}

bool CKxDiskOptWnd2::ResumeReplace(const ItemId& oldKey, bool startNow) {
  if (!data_) return false;
  DiskItem* old = data_->FindFile(oldKey);
  ItemId pending;
  std::string local;
  uint32_t size = 0;
  if (!old || !data_->ReadReplaceRecord(oldKey, &pending, &local, &size)) return false;
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_UPLOAD;
  task->path = local;
  task->target = data_->GetItemPath(old);
  task->flags = TASK_BY_PATH | TASK_REPLACES;
  EnqueueTask(std::move(task), false);
  if (startNow) RunQueue();
  return true;
}

// --- Running --------------------------------------------------------------------------------

DiskItem* CKxDiskOptWnd2::UploadItem(const DiskTask& task) {
  if (!data_) return nullptr;
  // A task by key names its item directly. A task by path finds one only once the file is in the
  // tree, and a folder on that path does not count.
  if (task.Has(TASK_BY_KEY)) return data_->FindFile(KeyOf(task.target));
  DiskItem* item = data_->FindByPath(task.target);
  return item && !item->IsDirectory() ? item : nullptr;
}

void CKxDiskOptWnd2::ExecuteUpload() {
  if (current_->Has(TASK_BY_KEY)) {
    ExecuteUploadByKey();
  } else {
    ExecuteUploadByPath();
  }
}

void CKxDiskOptWnd2::ExecuteUploadByPath() {
  DiskTask& t = *current_;
  const UploadFields upload(t);
  const bool isFolder = t.Has(TASK_DIR_ENTRY);
  if (isFolder ? !FolderExists(t.path) : !FileExists(t.path)) {
    FinishTask(kTaskNoSuchFile, Session::kKeep, Next::kStart);
    return;
  }
  // The deepest folder of the target that exists; the first missing one is made.
  const std::vector<std::string> parts = SplitTreeParts(t.target);
  if (parts.size() < 2) {
    FinishTask(kTaskNoSuchDir, Session::kKeep, Next::kStart);
    return;
  }
  std::string walked = parts[0] + "\\";
  DiskItem* parent = data_->FindByPath(walked);
  for (size_t i = 1; parent && i + 1 < parts.size(); ++i) {
    DiskItem* next = data_->FindByNamePath(walked + parts[i] + "\\", false);
    if (!next || !next->IsDirectory()) {
      upload.FolderName() = parts[i];
      upload.FolderParent() = parent->DirId();
      SetState(kStateCreatingDir);
      MarkNoCancel(true);
      if (!center_.CreateFolder(parent->DirId(), parts[i]))
        FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
      return;
    }
    walked = data_->GetItemPath(next);
    parent = next;
  }
  if (!parent) {
    FinishTask(kTaskNoSuchDir, Session::kKeep, Next::kStart);
    return;
  }
  DiskItem* existing = data_->FindByNamePath(walked + parts.back(), !isFolder);
  if (existing && !existing->IsDirectory() && !isFolder && parent->DirId() != kFavoritesDirId) {
    StartReplacement(*existing, parent->DirId());
    return;
  }
  if (existing && !existing->IsDirectory() && !isFolder) {
    // A link entry holds no content to lose: the old one goes first.
    SetState(kStateDeletingReplaced);
    MarkNoCancel(true);
    const uint32_t favorites = parent->DirId() == kFavoritesDirId ? kDeleteFavorites : kDeleteNoFlag;
    if (!center_.DeleteItem(existing->serverKey, DeleteKindWord(DeleteTarget::kFile, favorites)))
      FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  if (isFolder) {
    upload.FolderName() = parts.back();
    upload.FolderParent() = parent->DirId();
    t.flags |= TASK_DIR_DONE;
    SetState(kStateCreatingDir);
    MarkNoCancel(true);
    if (!center_.CreateFolder(parent->DirId(), parts.back()))
      FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
    return;
  }
  SetState(kStateCreatingFile);
  if (!OpenUploadSource(t)) return;
  upload.LinkAddress() = parent->DirId() == kFavoritesDirId ? ReadLinkTarget(t.path) : std::string();
  upload.SetEntryParent(parent->DirId());
  MarkNoCancel(true);
  if (!center_.CreateFile(parent->DirId(), upload.Size(), upload.AuxSize(), GetFileNamePart(t.path),
                          upload.LinkAddress(), std::string())) {
    FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
  }
}

// Opens the task's local file and takes its length as the upload's size; false when the task
// has been ended (the file cannot be read, or is too large for the wire's 32-bit sizes).
bool CKxDiskOptWnd2::OpenUploadSource(DiskTask& t) {
  if (!uploadFile_.Open(t.path)) {
    if (t.origin == 0) Ask(FillString(kIdsFileInUse, {t.path}), BoxIcon::kWarning, BoxButtons::kOk);
    FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
    return false;
  }
  const int64_t length = uploadFile_.Length();
  if (length < 0 || length > static_cast<int64_t>(UINT32_MAX)) {
    uploadFile_.Close();
    FinishTask(length < 0 ? kTaskTempStreamFailed : kTaskTooLarge, Session::kKeep, Next::kStart);
    return false;
  }
  UploadFields(t).Size() = UploadFields(t).AuxSize() = t.remaining = static_cast<uint32_t>(length);
  t.offset = 0;
  return true;
}

// The old file stays until the new content is all on the service: the new one is made as its
// replacement, unlisted, and the finish swaps the two (a break leaves the old one whole).
void CKxDiskOptWnd2::StartReplacement(const DiskItem& old, uint32_t parentId) {
  DiskTask& t = *current_;
  SetState(kStateCreatingFile);
  if (!OpenUploadSource(t)) return;
  const UploadFields upload(t);
  upload.LinkAddress().clear();
  upload.SetEntryParent(parentId);
  t.keys.assign(1, KeyText(old.serverKey));
  t.target = data_->GetItemPath(&old);
  // A replacement of this file from this local file that broke earlier goes on from the service's count.
  ItemId pending;
  std::string local;
  uint32_t size = 0;
  if (data_->ReadReplaceRecord(old.serverKey, &pending, &local, &size) && local == t.path && size == upload.Size()) {
    t.keys.push_back(KeyText(pending));
    if (!center_.UploadQuery(pending)) FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
    return;
  }
  CreateReplacement();
}

void CKxDiskOptWnd2::CreateReplacement() {
  DiskTask& t = *current_;
  const UploadFields upload(t);
  t.keys.resize(1);
  t.offset = 0;
  t.remaining = upload.Size();
  MarkNoCancel(true);
  if (!center_.CreateFile(upload.EntryParent(), upload.Size(), upload.AuxSize(), GetFileNamePart(t.path), std::string(),
                          kReplacesPrefix + ServiceKeyText(KeyOf(t.keys.front())))) {
    FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
  }
}

bool CKxDiskOptWnd2::UploadKey(const DiskTask& task, ItemId* key) {
  if (IsReplacement(task)) {
    if (task.keys.size() < 2) return false;
    *key = KeyOf(task.keys[1]);
    return true;
  }
  DiskItem* item = UploadItem(task);
  if (!item) return false;
  *key = item->serverKey;
  return true;
}

// The finished replacement takes the old file's place in the tree; false when a listener
// stopped the task meanwhile.
bool CKxDiskOptWnd2::SwapReplaced(uint32_t stamp) {
  DiskTask& t = *current_;
  const ItemId oldKey = KeyOf(t.keys.front());
  const ItemId newKey = KeyOf(t.keys.back());
  data_->DeleteReplaceRecord(oldKey);
  if (DiskItem* old = data_->FindFile(oldKey)) {
    // The panes let go of the old file (found by the task's target) before it is freed.
    t.target = data_->GetItemPath(old);
    const DiskTask* self = current_.get();
    SetState(kStateDeletingReplaced);
    if (current_.get() != self) return false;
    data_->RemoveItem(oldKey, true);
  }
  t.keys.clear();
  DiskItem* item = data_->AddFile(newKey, GetFileNamePart(t.path), UploadFields(t).Size(), UploadFields(t).AuxSize(),
                                  UploadFields(t).EntryParent(), stamp, 0, 0);
  if (item) t.target = data_->GetItemPath(item);
  return true;
}

void CKxDiskOptWnd2::OnCreateResult(uint32_t result, bool isFile, const ItemId& id, uint32_t value, uint32_t stamp) {
  if (Awaits(kAwaitsDirCreate)) {
    OnDirCreateResult(result, id, stamp);
    return;
  }
  if (!Awaits(kAwaitsCreate)) return;
  (void)value;
  DiskTask& t = *current_;
  const UploadFields upload(t);
  if (result == kResultRefused) {
    MarkNoCancel(false);
    if (StartNameCheck(!isFile)) return;
  }
  if (result != 0) {
    t.flags &= ~TASK_DIR_DONE;
    MarkNoCancel(false);
    if (result == kResultCreateFailed) {
      ShowContentRefused();
      FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
      return;
    }
    const uint32_t title = CreateLimitTitle(result);
    if (title != 0 && !upgradeShown_) {
      ReportToOrigin(kReportEnded, ServiceCode(result));
      if (prompts_) prompts_->ShowPage(PaymentPageUrlFor(core_), LoadKxString(title), 602, 475);
      upgradeShown_ = true;
    }
    FinishTask(MapCreateLimit(result), Session::kKeep, Next::kStart);
    return;
  }
  StoreStamp(stamp);
  if (!isFile) {
    MarkNoCancel(false);
    data_->AddDir(id.FolderNumber(), upload.FolderName(), upload.FolderParent(), stamp, 0);
    if (t.Has(TASK_DIR_ENTRY) && t.Has(TASK_DIR_DONE)) {
      FinishTask(kTaskOk, Session::kKeep, Next::kStart);
    } else {
      ExecuteUploadByPath();
    }
    return;
  }
  if (IsReplacement(t)) {
    t.keys.resize(1);
    t.keys.push_back(KeyText(id));
    data_->WriteReplaceRecord(KeyOf(t.keys.front()), id, t.path, upload.Size());
    MarkNoCancel(false);
    if (!uploadFile_.IsOpen() && !uploadFile_.Open(t.path)) {
      FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
      return;
    }
    if (!uploadFile_.SeekTo(0)) {
      FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
      return;
    }
    StartUploadData();
    return;
  }
  const uint32_t parentId = upload.EntryParent();
  DiskItem* item =
      data_->AddFile(id, GetFileNamePart(t.path), upload.Size(), upload.AuxSize(), parentId, stamp, ATTR_PARTIAL, 0);
  if (!item) {
    FinishTask(kTaskNoSuchDir, Session::kKeep, Next::kStart);
    return;
  }
  item->description = upload.LinkAddress();
  t.target = data_->GetItemPath(item);
  SetState(kStateCreatingFile);
  MarkNoCancel(false);
  if (parentId == kFavoritesDirId) {
    data_->MarkUploadComplete(item);
    uploadFile_.Close();
    FinishTask(kTaskOk, Session::kKeep, Next::kStart);
    return;
  }
  if (!uploadFile_.IsOpen() && !uploadFile_.Open(t.path)) {
    FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
    return;
  }
  if (!uploadFile_.SeekTo(t.offset)) {
    FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
    return;
  }
  data_->WriteUploadRecord(item->serverKey, t.path);
  StartUploadData();
}

void CKxDiskOptWnd2::OnUploadDeleteResult(uint32_t result, uint32_t stamp) {
  MarkNoCancel(false);
  if (result != 0) {
    FinishTask(kTaskReplaceFailed, Session::kKeep, Next::kStart);
    return;
  }
  StoreStamp(stamp);
  // The replaced file leaves the tree; the path then finds no item and the entry is made.
  const std::vector<std::string> parts = SplitTreeParts(current_->target);
  DiskItem* old = data_->FindByNamePath(current_->target, true);
  if (old && !old->IsDirectory() && !parts.empty()) data_->RemoveItem(old->serverKey, true);
  ExecuteUploadByPath();
}

bool CKxDiskOptWnd2::StartNameCheck(bool folder) {
  DiskTask& t = *current_;
  // Each answer that finds the name lets the upload try again; a name that keeps being refused
  // ends it.
  if (nameCheck_.rounds >= 3) return false;
  const int rounds = nameCheck_.rounds + 1;
  nameCheck_ = NameCheck();
  nameCheck_.rounds = rounds;
  nameCheck_.folder = folder;
  nameCheck_.refused = kResultRefused;
  const UploadFields upload(t);
  if (folder) {
    nameCheck_.parent = upload.FolderParent();
    nameCheck_.name = upload.FolderName();
  } else {
    if (!upload.HasEntryParent()) return false;
    nameCheck_.parent = upload.EntryParent();
    nameCheck_.name = GetFileNamePart(t.path);
  }
  if (!center_.ListDisk(static_cast<int32_t>(nameCheck_.parent), 0)) return false;
  nameCheck_.pending = true;
  return true;
}

void CKxDiskOptWnd2::OnNameCheckListing(uint32_t result, const DiskListing& listing) {
  DiskTask& t = *current_;
  nameCheck_.pending = false;
  const int32_t refused = ServiceCode(nameCheck_.refused);
  if (result != 0 || !data_) {
    t.flags &= ~TASK_DIR_DONE;
    FinishTask(refused, Session::kKeep, Next::kStart);
    return;
  }
  const uint32_t parent = nameCheck_.parent;
  if (nameCheck_.folder) {
    for (const DiskDirEntry& d : listing.dirs) {
      if (d.parentId != parent || d.id == parent || !SameItemName(d.name, nameCheck_.name)) continue;
      if (!data_->FindDir(d.id)) data_->AddDir(d.id, d.name, parent, d.modifyTime, 0);
      // Into the folder the other client made; an empty folder of ours is there already.
      if (t.Has(TASK_DIR_ENTRY) && t.Has(TASK_DIR_DONE)) {
        FinishTask(kTaskOk, Session::kKeep, Next::kStart);
      } else {
        ExecuteUploadByPath();
      }
      return;
    }
    t.flags &= ~TASK_DIR_DONE;
    FinishTask(refused, Session::kKeep, Next::kStart);
    return;
  }
  for (const DiskFileEntry& f : listing.files) {
    if (f.parentId != parent || !SameItemName(f.name, nameCheck_.name)) continue;
    DiskItem* item = data_->FindFile(f.key);
    if (!item) item = data_->AddFile(f.key, f.name, f.size, f.auxSize, parent, f.modifyTime, f.attributes, 0);
    if (!item) break;
    t.keys.clear();
    const DiskTask* self = current_.get();
    bool cancelled = false;
    const bool replace = ConfirmReplace(ReplaceMode::kUpload, *item, t.path, 0, &uploadReplaceAll_, &cancelled);
    // The question may have waited long enough for the task to end meanwhile.
    if (current_.get() != self) return;
    if (!replace) {
      FinishTask(kTaskCancelled, Session::kKeep, Next::kStart);
      return;
    }
    t.flags |= TASK_REPLACES;
    ExecuteUploadByPath();
    return;
  }
  FinishTask(refused, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteUploadByKey() {
  DiskTask& t = *current_;
  DiskItem* item = UploadItem(t);
  if (!item) {
    FinishTask(kTaskNoSuchFile, Session::kKeep, Next::kStart);
    return;
  }
  if (UploadFields(t).Size() == 0) {
    CommitUpload();
    return;
  }
  // A send failure here is left to the idle alarm.
  center_.UploadQuery(item->serverKey);
}

void CKxDiskOptWnd2::OnUploadQueryResult(uint32_t result, int32_t held) {
  if (!Awaits(kAwaitsUpload)) return;
  DiskTask& t = *current_;
  if (result != 0 && IsReplacement(t) && result == kResultNotFound) {
    // The unfinished replacement is gone from the service: it starts over.
    data_->DeleteReplaceRecord(KeyOf(t.keys.front()));
    CreateReplacement();
    return;
  }
  if (result != 0) {
    FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
    return;
  }
  const uint32_t size = UploadFields(t).Size();
  uint32_t n = (held < 0 || static_cast<uint32_t>(held) > size) ? 0 : static_cast<uint32_t>(held);
  if (n == size) {
    CommitUpload();
    return;
  }
  t.offset = n;
  t.remaining = size - n;
  if (!uploadFile_.Open(t.path) || uploadFile_.Length() != static_cast<int64_t>(size) || !uploadFile_.SeekTo(n)) {
    uploadFile_.Close();
    FinishTask(kTaskTempStreamFailed, Session::kKeep, Next::kStart);
    return;
  }
  StartUploadData();
}

void CKxDiskOptWnd2::StartUploadData() {
  DiskTask& t = *current_;
  SetState(kStateSending);
  t.startTick = TickCountMs();
  t.bytesSinceStart = 0;
  if (UploadFields(t).Size() == 0) {
    CommitUpload();
    return;
  }
  SendUploadSlice(t);
}

void CKxDiskOptWnd2::SendUploadSlice(DiskTask& t) {
  uint32_t length = t.remaining;
  if (uploadLimit_) {
    if (WaitForSpeed(uploadLimit_.get(), t)) return;
    length = std::min(length, uploadLimit_->Slice());
    uploadLimit_->Spend(length, TickCountMs());
  }
  ItemId key;
  if (!UploadKey(t, &key) || !center_.UploadData(key, t.offset, length)) {
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
  }
}

void CKxDiskOptWnd2::OnUploadPull(uint8_t* buffer, int32_t capacity, int32_t* filled) {
  *filled = 0;
  if (!Awaits(kAwaitsUpload)) return;
  DiskTask& t = *current_;
  const uint32_t want = std::min<uint32_t>(t.remaining, static_cast<uint32_t>(capacity));
  const size_t got = uploadFile_.Read(buffer, want);
  // A file that shrank meanwhile supplies nothing; the stream then fails and the task with it.
  if (got == 0) return;
  progress_ = ProgressFraction(t.offset, UploadFields(t).Size());
  t.offset += static_cast<uint32_t>(got);
  t.remaining -= static_cast<uint32_t>(got);
  t.bytesSinceStart += static_cast<uint32_t>(got);
  t.retries = 0;
  *filled = static_cast<int32_t>(got);
  const DiskTask* self = current_.get();
  SetState(kStateSending);
  // A listener may have stopped the task meanwhile.
  if (current_.get() == self) ReportToOrigin(kReportProgress, 0);
}

void CKxDiskOptWnd2::OnUploadEnded(int failed) {
  if (!Awaits(kAwaitsUpload)) return;
  if (failed) {
    // The packet's announced length was not sent in full: the session cannot carry another request.
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
    return;
  }
  // A slice of the speed limit: the next one follows.
  if (current_->remaining > 0) {
    SendUploadSlice(*current_);
    return;
  }
  progress_ = 1.0;
  ReportToOrigin(kReportProgress, 0);
  CommitUpload();
}

void CKxDiskOptWnd2::CommitUpload() {
  ItemId key;
  const bool known = UploadKey(*current_, &key);
  MarkNoCancel(true);
  if (!known || !center_.UploadFinish(key)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnUploadFinishResult(uint32_t result, uint32_t stamp) {
  if (!Awaits(kAwaitsUpload)) return;
  StoreStamp(stamp);
  if (result == 0 && IsReplacement(*current_)) {
    if (!SwapReplaced(stamp)) return;
  } else if (result == 0) {
    data_->MarkUploadComplete(UploadItem(*current_));
  }
  MarkNoCancel(false);
  FinishTask(result == 0 ? kTaskOk : kTaskNetworkFault, Session::kKeep, Next::kStart);
}

// --- Outcome --------------------------------------------------------------------------------

void CKxDiskOptWnd2::UploadOutcome(DiskTask* task, Outcome* out) {
  if (task->Has(TASK_DIR_ENTRY)) return;
  if (task == current_.get()) uploadFile_.Close();
  DiskItem* item = UploadItem(*task);
  // A replacing upload that broke before its replacement was made counts as one too.
  const bool replacing = IsReplacement(*task) || (task->Has(TASK_BY_PATH) && task->Has(TASK_REPLACES) && item &&
                                                  (item->attributes & ATTR_PARTIAL) == 0);
  if (replacing && task->result != kTaskOk) {
    // The old file is still whole; a retry goes on with the replacement its record names.
    const RetryDecision d = DecideRetry(task->type, task->result, &task->retries, maxRetries_);
    if (d.retry) {
      Trace("Put Retry: " + std::to_string(task->retries));
      auto again = std::make_unique<DiskTask>();
      again->type = TASK_UPLOAD;
      again->path = task->path;
      again->target = task->target;
      again->flags = task->flags & (TASK_BY_PATH | TASK_REPLACES);
      again->retries = task->retries;
      EnqueueTask(std::move(again), true);
      if (current_.get() == task) SetState(kStateRetrying);
      out->retried = true;
      return;
    }
    ++counters_.uploadsFailed;
    if (task->origin != 0 && current_.get() == task) {
      ReportToOrigin(kReportEnded, task->retries > maxRetries_ ? kTaskNetworkFault : task->result);
    }
  } else if (!item) {
    ++counters_.uploadsFailed;
  } else if (task->result == kTaskOk) {
    data_->DeleteResumeRecord(item->serverKey, kResumeUpload);
    ++counters_.uploadsOk;
  } else {
    const RetryDecision d = DecideRetry(task->type, task->result, &task->retries, maxRetries_);
    if (d.retry) {
      Trace("Put Retry: " + std::to_string(task->retries));
      const size_t queued = queue_.size();
      ResumeUpload(item->serverKey, false, task->retries, 0);
      // No local file to resume from and none picked: the failure stands.
      if (queue_.size() > queued) {
        if (current_.get() == task) SetState(kStateRetrying);
        out->retried = true;
        return;
      }
    }
    ++counters_.uploadsFailed;
    if (task->origin != 0 && current_.get() == task) {
      ReportToOrigin(kReportEnded, task->retries > maxRetries_ ? kTaskNetworkFault : task->result);
    }
  }
  auto it = std::find(deleteAfterUpload_.begin(), deleteAfterUpload_.end(), task->path);
  if (it != deleteAfterUpload_.end()) {
    RemoveFile(*it);
    deleteAfterUpload_.erase(it);
  }
}

}  // namespace kx
