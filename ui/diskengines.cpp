/*
 * Connects the disk's panes to four task engines: uploads and listings, downloads, edits of the
 * disk, and one for the pane. Requests from the panes become queued tasks, and the engines'
 * signals come back through `Listen` and the constructor's registrations. `OnStateChanged` updates
 * marks and transfer rows for each task, and `OnFinished` applies a finished task to the tree or
 * shows its failure. The tree in the data manager is the shared state, so items are looked up
 * again by path or key instead of being held across a task.
 */
#include "ui/diskengines.h"

#include <cstdlib>
#include <ctime>

#include <shlobj.h>

#include "browser/htmlbrowsedlg.h"
#include "engine/downloadfiles.h"
#include "engine/favorites.h"
#include "engine/taskkeys.h"
#include "engine/taskresults.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "notepad/notepadrules.h"
#include "platform/strings.h"
#include "ui/framecommands.h"
#include "ui/localpicker.h"
#include "ui/passwordsettingsdlg.h"
#include "ui/panecontainer.h"
#include "util/files.h"
#include "util/pathparts.h"
#include "util/text.h"
#include "util/wipe.h"

namespace kx {

namespace {

// As the text of a make-folder task, this tells `OnFinished` that the folder is a copy of a
// friend's, whose children are still to be copied.
constexpr char kCopyMarker[] = "MOVE-SHARE-D";
constexpr uint32_t kMsgRunLater = kWmUser + 1;

// The identity the data manager's edits take.
ItemId EditKeyOf(const DiskItem& item) { return item.IsDirectory() ? ItemId::FolderKey(item.DirId()) : item.localKey; }

}  // namespace

// Every engine gets the same data, core and prompts before a task can be queued. Listings are
// heard from the upload engine alone, because `OpenRoot`, `ListFolder` and `ListSharingFriends`
// queue there. The pickers and dialogs are set as replaceable functions, and `status` may be null.
DiskEngines::DiskEngines(CDiskPaneViewContainer* container, CKxDiskDataManager* data, IKxCore* core,
                         CTransferStatusDlg* status)
    : container_(container), data_(data), status_(status), controls_(&upload_, &download_), core_(core) {
  prompts_.SetPageViewer([](const std::string& url, const std::string& title, int width, int height) {
    ShowWebPopup(url, title, width, height);
  });
  for (CKxDiskOptWnd2* e : {&upload_, &download_, &operation_, &pane_}) {
    e->Attach(data, core);
    e->SetPrompts(&prompts_);
    Listen(*e);
  }
  upload_.ListingArrived.Register(
      this, [this](int32_t code, const DiskListing& listing) { OnRootListing(code, listing); }, alive_);
  upload_.SharersArrived.Register(
      this,
      [this](const std::vector<uint32_t>& users) {
        container_->OnSharingFriends(0, std::vector<int32_t>(users.begin(), users.end()));
      },
      alive_);
  upload_.SharedListingArrived.Register(
      this, [this](uint32_t uin, const DiskListing& listing) { OnSharedListing(uin, listing); }, alive_);
  upload_.OriginReport.Register(
      this,
      [this](uint32_t origin, int kind, int32_t code) {
        // Kept because `UploadState` reports it later as the result code.
        lastOriginCode_ = code;
        if (originReport) originReport(kind, origin);
      },
      alive_);
  for (CKxDiskOptWnd2* e : {&upload_, &download_, &operation_, &pane_}) {
    e->LoginInfoChanged.Register(
        this, [this](const LoginInfo& info) { OnLoginInfo(info); }, alive_);
  }
  // Picking files may fill in several paths, while picking a folder replaces the list with exactly
  // one. False means that nothing was chosen.
  pickUploads = [this](bool folder, std::vector<std::string>* paths) {
    if (!folder) return PickUploadFiles(owner_, paths);
    std::string chosen;
    if (!PickFolder(owner_, LoadKxString(kIdsPickUploadFolder), &chosen)) return false;
    paths->assign(1, chosen);
    return true;
  };
  favoritesFolder = [] {
    char path[MAX_PATH] = {};
    // An empty string stands for a folder the shell could not give.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_FAVORITES, nullptr, SHGFP_TYPE_CURRENT, path))) return std::string();
    return std::string(path);
  };
  pickDownloadFolder = [this](std::string* folder) {
    return PickFolder(owner_, LoadKxString(kIdsPickDownloadFolder), folder);
  };
  askFailedDownloads = [this](const std::vector<FailedDownload>& entries, std::vector<bool>* resume) {
    CDownloadErrorDlg dialog(entries);
    // `resume` is written only after OK, so a cancelled dialog leaves the caller's list as it was.
    if (dialog.DoModal(owner_) != IDOK) return false;
    *resume = dialog.resume();
    return true;
  };
  askPasswordSettings = [this](bool hasPassword, std::function<bool(const std::string&)> check, std::string* typed) {
    CPasswordSettingsDlg dialog(hasPassword, std::move(check));
    if (dialog.DoModal(owner_) != IDOK) return false;
    *typed = dialog.TakeNewPassword();
    return true;
  };
  if (status_) status_->SetControls(&controls_);
}

// Nothing the engines raise while they go reaches the panes.
DiskEngines::~DiskEngines() {
  // The handlers capture `this`, so they are cut off first, before the members they use are
  // destroyed. The status dialog then lets go of `controls_`, which is a member too.
  alive_.Clear();
  if (status_) status_->SetControls(nullptr);
}

void DiskEngines::SetOwner(HWND owner) {
  owner_ = owner;
  prompts_.SetOwner(owner);
}

void DiskEngines::Listen(CKxDiskOptWnd2& engine) {
  CKxDiskOptWnd2* e = &engine;
  engine.TaskAdded.Register(
      this,
      [this](const DiskTask& task) {
        // Keyed by the task's address, so the entry has to go when the task ends, which
        // `OnStateChanged` sees to. Both the source and the target are kept, so `ItemBusy` also
        // finds a path that is not in the tree yet.
        std::vector<std::string>& paths = unfinished_[&task];
        for (const std::string* p : {&task.path, &task.target}) {
          if (!p->empty()) paths.push_back(*p);
        }
        // `MakeRequestedDir` leaves its callback here just before it queues, and the make-folder
        // task added next takes it over. `OnFinished` later finds the callback by the task's
        // address.
        if (queuingRequestedDir_ && task.type == TASK_MAKE_DIR) requestedDirs_[&task] = std::move(queuingRequestedDir_);
        if (container_->marks().Added(task, *data_)) container_->MarksChanged();
      },
      alive_);
  // The engines' questions before they queue: which task works on an item, which upload
  // waits for a tree path.
  engine.FindItemTask.Register(
      this, [this](const DiskItem* item, const DiskTask** out) { *out = container_->marks().TaskOn(item); }, alive_);
  if (e == &upload_ || e == &download_) {
    engine.FindPendingEntry.Register(
        this,
        [this](const std::string& path, const DiskTask** out) { *out = container_->marks().PendingAt(path, *data_); },
        alive_);
  }
  engine.TaskStateChanged.Register(
      this, [this, e](const DiskTask& task) { OnStateChanged(*e, task); }, alive_);
  engine.NoCancelChanged.Register(
      this,
      [this, e](const DiskTask& task) {
        if (!status_) return;
        // The upload engine also runs listings and other tasks, so the type is checked too: only a
        // real transfer may switch its stop button.
        if (e == &upload_ && task.type == TASK_UPLOAD) {
          status_->OnStopAllowed(TransferKind::kUpload, !task.Has(TASK_NO_CANCEL));
        } else if (e == &download_ && task.type == TASK_DOWNLOAD) {
          status_->OnStopAllowed(TransferKind::kDownload, !task.Has(TASK_NO_CANCEL));
        }
      },
      alive_);
}

// --- What the panes ask

bool DiskEngines::Idle() const {
  // A running task is not counted as queued, so both have to be asked for.
  for (const CKxDiskOptWnd2* e : {&upload_, &download_, &operation_, &pane_}) {
    if (e->CurrentTask() || e->QueuedCount() != 0) return false;
  }
  return true;
}

// An item in the tree is first looked up among the marks. The paths of unfinished tasks come next,
// since a task may name a target that has no item yet; they are compared whole and without regard
// to case, so a path inside a folder does not match the folder here.
bool DiskEngines::ItemBusy(const std::string& path) const {
  if (const DiskItem* item = data_->FindByPath(path); item && container_->marks().TaskOn(item)) return true;
  for (const auto& [task, paths] : unfinished_) {
    for (const std::string& p : paths) {
      if (CompareNoCase(p, path) == 0) return true;
    }
  }
  return false;
}

void DiskEngines::OpenRoot() {
  // Cleared before the refresh is queued, so that `OnFinished` can tell a session that brought no
  // listing from one that did.
  rootListingDelivered_ = false;
  upload_.QueueRefresh();
}

// A friend's folder is listed on its own; an own folder comes with the whole disk's listing,
// which the disk stamp answers from the cache when nothing changed.
void DiskEngines::ListFolder(uint32_t folderId) {
  // A friend's folder id is the base plus the friend's number: base + 10001 lists what 10001
  // shares. The base itself counts as an own folder.
  if (folderId > FRIEND_DIR_BASE) {
    upload_.QueueListShared(folderId - FRIEND_DIR_BASE);
  } else {
    OpenRoot();
  }
}

void DiskEngines::DownloadInto(const std::vector<std::string>& treePaths, const std::string& folder) {
  if (!treePaths.empty() && !folder.empty()) download_.DownloadPaths(treePaths, folder);
}

void DiskEngines::ListSharingFriends() { upload_.QueueGetSharers(); }

void DiskEngines::MakeDir(const std::string& parentPath, const std::string& name) {
  operation_.QueueMakeDir(parentPath, name);
}

void DiskEngines::Rename(const std::string& path, const std::string& name) { operation_.QueueRename(path, name); }

void DiskEngines::Delete(const std::string& path, int32_t favoritesFlag) {
  operation_.QueueDelete(path, static_cast<uint32_t>(favoritesFlag));
}

void DiskEngines::Move(const std::vector<std::string>& paths, uint32_t targetId) {
  operation_.QueueMove(paths, targetId);
}

void DiskEngines::Remark(const std::string& path, const std::string& remark) { operation_.QueueRemark(path, remark); }

void DiskEngines::AskShareUsers(uint32_t folder, void* page, unsigned message) {
  operation_.QueueGetShareUsers(folder, static_cast<WindowHandle>(page), message);
}

// The page pointer picks out the query, so it must be the one given to `AskShareUsers`.
void DiskEngines::CancelShareUsers(void* page) { operation_.CancelTask(TASK_GET_SHARE_USERS, page); }

void DiskEngines::SetShare(uint32_t folder, const std::vector<uint32_t>& list, const std::vector<uint32_t>& added,
                           const std::vector<uint32_t>& removed) {
  operation_.QueueSetShare(folder, list, added, removed);
}

void DiskEngines::Mail(const MailRequest& mail) { operation_.QueueMail(mail); }

void DiskEngines::CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) {
  operation_.QueueCopyFromFriends(paths, targetId);
}

void DiskEngines::Upload(uint32_t folderId, bool folder) {
  // Only checks that the folder exists before the user is asked. The id and not the pointer is
  // used afterwards, since the tree may change while the picker is open.
  const DiskItem* target = data_->FindDir(folderId);
  if (!target || !pickUploads) return;
  std::vector<std::string> paths;
  if (!pickUploads(folder, &paths) || paths.empty()) return;
  upload_.UploadPaths(paths, folderId, 0);
}

void DiskEngines::Download(const std::vector<std::string>& paths) {
  if (paths.empty() || !pickDownloadFolder) return;
  std::string folder;
  // A cancelled picker and an empty folder both end the command without queuing anything.
  if (!pickDownloadFolder(&folder) || folder.empty()) return;
  download_.DownloadPaths(paths, folder);
}

// Resuming unfinished uploads: the selected ones, or every one of the own disk; the other
// commands of the selection come with their dialogs.
void DiskEngines::OpenFile(const std::string& path) {
  const DiskItem* item = data_->FindByPath(path);
  if (!item || item->IsDirectory()) return;
  // A note goes to the notepad; one it cannot fetch is opened the usual way.
  if (LowerExtension(item->name) == "rtf" && Notepad().OpenNoteFromDisk(item)) return;
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_s(&local, &now);
  std::srand(static_cast<unsigned>(now));
  const std::string folder = MakeOpenFolder(data_->TempFolder(), local, std::rand() % 1000);
  if (!CreateFolderChain(folder)) return;
  // Registered before the download is queued, so that its end finds the entry. The name is
  // appended directly, so the folder has to end with a separator.
  download_.AddOpenAfterDownload(folder + item->name);
  download_.DownloadPath(path, folder, true);
}

NotepadLauncher& DiskEngines::Notepad() {
  // Created at the first use, with the user number current at that moment; later calls get the
  // same launcher.
  if (!notepad_) notepad_ = std::make_unique<NotepadLauncher>(data_, &upload_, &download_, GetCurrentUin(core_));
  return *notepad_;
}

void DiskEngines::Command(unsigned id, const std::vector<std::string>& paths) {
  // Item commands get the first look, and the ids below are reached only when they decline.
  if (ItemCommand(id, paths)) return;
  if (id == kCmdNotepad) {
    Notepad().Show();
    return;
  }
  if (id == kCmdPasswordSettings) {
    ChangePassword();
    return;
  }
  if (id == kCmdUploadFavorites || id == kCmdDownloadFavorites) {
    const std::string folder = favoritesFolder ? favoritesFolder() : std::string();
    if (id == kCmdUploadFavorites) {
      upload_.UploadFavorites(folder, GetCurrentUin(core_));
    } else {
      upload_.DownloadFavorites(folder, GetCurrentUin(core_));
    }
    return;
  }
  std::vector<const DiskItem*> files;
  if (id == kCmdResume) {
    for (const std::string& path : paths) {
      if (const DiskItem* item = data_->FindByPath(path)) files.push_back(item);
    }
  } else if (id == kCmdResumeAll) {
    // The own tree is walked with a list of folders still to visit rather than by recursion, so
    // its depth does not matter. The files of the root itself are included.
    std::vector<const DiskItem*> dirs = {data_->OwnRoot()};
    while (!dirs.empty()) {
      const DiskItem* dir = dirs.back();
      dirs.pop_back();
      for (const auto& d : dir->subDirs) dirs.push_back(d.get());
      for (const auto& f : dir->files) files.push_back(f.get());
    }
  }
  bool queued = false;
  for (const DiskItem* item : files) {
    // Folders, complete files and items that a task already works on are passed over, so repeating
    // the command does not queue the same upload again.
    if (item->IsDirectory() || !(item->attributes & ATTR_PARTIAL) || ItemBusy(data_->GetItemPath(item))) continue;
    // A kept task is preferred and goes back into the queue as it is; without one, the upload is
    // built anew from the file's server key.
    if (std::unique_ptr<DiskTask> kept = upload_.TakeKeptUpload(item->serverKey)) {
      upload_.EnqueueTask(std::move(kept), false);
    } else {
      upload_.ResumeUpload(item->serverKey, false, 0, 0);
    }
    queued = true;
  }
  // The queue is started once, after the loop, when all the uploads are in it.
  if (queued) upload_.RunQueue();
}

// The upload engine, which signed in for the listing, knows the password the user typed then;
// it sends the change. The other engines take the new password once the service has.
void DiskEngines::ChangePassword() {
  // The check passed to the dialog refers to this store, so it must not be used once the dialog
  // has ended.
  DiskPasswordStore& store = upload_.Passwords();
  std::string typed;
  const bool ok =
      askPasswordSettings &&
      askPasswordSettings(!store.IsPasswordEmpty(), [&store](const std::string& t) { return store.CheckPassword(t); },
                          &typed);
  if (!ok) {
    // Wiped on refusal as well, because the dialog function may have written to it.
    WipeSecret(&typed);
    return;
  }
  // All four engines only hold the new password as a pending one at this stage. When the service
  // has accepted it, `OnFinished` commits it in the engines other than the one that sent the
  // change.
  for (CKxDiskOptWnd2* e : {&upload_, &download_, &operation_, &pane_}) e->Passwords().SetNewPassword(typed);
  WipeSecret(&typed);
  upload_.QueueChangePassword();
}

void DiskEngines::UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) {
  upload_.UploadPaths(localPaths, folderId, cookie);
}

// A folder that could not even be queued has ended too, once the caller is done.
void DiskEngines::MakeRequestedDir(const std::string& parentPath, const std::string& name,
                                   std::function<void()> ended) {
  // Must be set before queuing, because the handler for added tasks takes it during
  // `QueueMakeDir`. If it is still here afterwards, no task was added, and the callback goes to
  // `later_`.
  queuingRequestedDir_ = std::move(ended);
  operation_.QueueMakeDir(parentPath, name);
  if (queuingRequestedDir_) later_.Run(std::move(queuingRequestedDir_));
  queuingRequestedDir_ = nullptr;
}

void DiskEngines::PublishPortrait() { operation_.QueuePublishPortrait(); }

void DiskEngines::Later::Run(std::function<void()> call) {
  // The window is created at the first use; an empty call, or one for which no window can be made,
  // is dropped. Posting means the call runs from the message loop, after the caller has returned.
  if (!call || (!IsCreated() && !Create())) return;
  calls_.push_back(std::move(call));
  Post(kMsgRunLater);
}

LResult DiskEngines::Later::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != kMsgRunLater) return MessageWindow::OnMessage(msg, wParam, lParam);
  std::vector<std::function<void()>> calls;
  // The list is emptied before anything runs, so a call that asks for another one does not change
  // the list being walked. If three calls were waiting, the first message runs them all and the
  // other two find nothing.
  calls.swap(calls_);
  for (auto& call : calls) call();
  return 0;
}

// Each entry marked is downloaded again into the folder of its temporary file, which it resumes;
// the queue starts with the last.
void DiskEngines::ShowFailedDownloads() {
  if (failed_.empty()) return;
  std::vector<Failed> failed;
  // Taken over before the dialog opens: a second request finds the list empty, and downloads that
  // fail meanwhile gather for the next dialog.
  failed.swap(failed_);
  std::vector<FailedDownload> entries;
  for (const Failed& f : failed) {
    FailedDownload e;
    // The path of a download task carries the file's key, so the file is found even if it was
    // renamed or moved in the tree.
    const DiskItem* item = data_->FindFile(KeyOf(f.path));
    e.fileKnown = item != nullptr;
    if (item) {
      e.name = item->name;
      e.size = item->size;
    }
    e.targetPath = f.target;
    e.reason = ResultText(f.result);
    entries.push_back(std::move(e));
  }
  std::vector<bool> resume;
  if (!askFailedDownloads || !askFailedDownloads(entries, &resume)) return;
  // Starts one past the end, meaning none. With three entries of which the first two are marked,
  // it becomes 1: entry 0 is queued with false, and entry 1 is queued with true, which starts the
  // queue.
  size_t last = failed.size();
  for (size_t i = 0; i < failed.size() && i < resume.size(); ++i) {
    if (resume[i] && entries[i].fileKnown) last = i;
  }
  for (size_t i = 0; i < failed.size() && i < resume.size(); ++i) {
    if (!resume[i] || !entries[i].fileKnown) continue;
    // Looked up again, since the tree may have changed while the dialog was open.
    const DiskItem* item = data_->FindFile(KeyOf(failed[i].path));
    if (item) download_.DownloadPath(data_->GetItemPath(item), GetFolderPart(failed[i].target), i == last);
  }
}

UploadEngineState DiskEngines::UploadState() const {
  UploadEngineState state;
  state.filePath = upload_.ReportedFile();
  state.bytesDone = upload_.CurrentOffset();
  // Without a current task the total keeps its default.
  if (const DiskTask* task = upload_.CurrentTask()) state.bytesTotal = task->firstNumber;
  state.speed = static_cast<int32_t>(upload_.CurrentSpeed());
  state.resultCode = lastOriginCode_;
  return state;
}

// --- What the engines report

void DiskEngines::OnStateChanged(CKxDiskOptWnd2& engine, const DiskTask& task) {
  const bool ended = task.state == kStateFinished || task.state == kStateRetrying || task.state == kStateOpening;
  // The paths are released before the panes hear of the change, so `ItemBusy` no longer counts
  // this task when they ask. A task that waits for a retry or opens its file gives up its paths
  // too.
  if (ended) unfinished_.erase(&task);
  if (container_->marks().StateChanged(task, *data_)) container_->MarksChanged();
  const bool transfer =
      (&engine == &upload_ && task.type == TASK_UPLOAD) || (&engine == &download_ && task.type == TASK_DOWNLOAD);
  // Each engine has its own record of the last report, so a busy upload does not hold back the
  // rows of a download.
  if (transfer && !(&engine == &upload_ ? lastUpload_ : lastDownload_).TooSoon(&task, task.state)) {
    ReportTransfer(engine, task);
  }
  // A failed download waits for the end of the batch; a cancelled one is not asked about.
  if (&engine == &download_ && task.type == TASK_DOWNLOAD && task.state == kStateFinished) {
    if (task.result != kTaskOk && task.result != kTaskCancelled) failed_.push_back({task.path, task.target, task.result});
    const DiskTask* current = download_.CurrentTask();
    // The finished task may still be the current one, so it is allowed here. If the first of three
    // downloads fails and the others succeed, the message goes out when the third one ends.
    if (!failed_.empty() && download_.QueuedCount() == 0 && (!current || current == &task)) {
      // Posted rather than sent, so the dialog opens only after the engine has finished raising
      // this change.
      PostMessageA(container_->hwnd(), kMsgFailedDownloads, 0, 0);
    }
  }
  // The file an upload replaces leaves the tree before the data manager frees it.
  if (task.type == TASK_UPLOAD && task.state == kStateDeletingReplaced) {
    container_->ItemLeaving(data_->FindByNamePath(task.target, true));
  }
  // The file it was to replace comes back when the replacement failed; the new entry and its
  // mark follow the data manager.
  if (task.type == TASK_UPLOAD && task.state == kStateFinished) container_->ReturnLeaving();
  if (task.state == kStateFinished) OnFinished(engine, task);
}

void DiskEngines::ReportTransfer(CKxDiskOptWnd2& engine, const DiskTask& task) {
  if (!status_) return;
  const TransferKind kind = task.type == TASK_UPLOAD ? TransferKind::kUpload : TransferKind::kDownload;
  status_->OnTransfer(TransferRowFrom(task, TransferName(task), engine), TransferBatchFrom(kind, engine));
}

std::string DiskEngines::TransferName(const DiskTask& task) {
  // An upload that goes by key takes its name from the tree. If that finds no file, an upload with
  // a folder entry uses its own text, and the others use the last part of the local path.
  if (task.type == TASK_UPLOAD) {
    if (task.Has(TASK_BY_KEY)) {
      if (const DiskItem* item = data_->FindFile(KeyOf(task.target))) return item->name;
    }
    return task.Has(TASK_DIR_ENTRY) && !task.text.empty() ? task.text : GetFileNamePart(task.path);
  }
  // A download carries the file's key.
  if (const DiskItem* item = data_->FindFile(KeyOf(task.path))) return item->name;
  return GetFileNamePart(task.target);
}

void DiskEngines::OnFinished(CKxDiskOptWnd2& engine, const DiskTask& task) {
  switch (task.type) {
    case TASK_REFRESH:
      // A session that failed brings no listing: the opening ends all the same.
      if (&engine == &upload_ && !rootListingDelivered_) {
        // The container gets no listing here, so it must also get a code other than 0: a result of
        // 0 is passed on as a network fault.
        container_->OnRootListing(static_cast<uint32_t>(task.result != 0 ? task.result : kTaskNetworkFault), nullptr);
      }
      // Reset in both cases, so that the next refresh starts afresh.
      rootListingDelivered_ = false;
      return;
    case TASK_GET_SHARERS:
      // Success has already been reported when the list arrived. Only a failure ends the wait
      // here, with an empty list.
      if (task.result != 0) container_->OnSharingFriends(static_cast<uint32_t>(task.result), {});
      return;
    case TASK_LIST_SHARED:
      if (task.result != 0)
        container_->FolderListed(data_->FindFriendFolder(static_cast<int32_t>(task.firstNumber)), false);
      return;
    case TASK_MAKE_DIR: {
      // Stays null also when the service reports success but the tree does not hold the folder,
      // and that is shown as a failure too.
      DiskItem* made = task.result == 0 ? data_->FindDir(task.secondNumber) : nullptr;
      auto requested = requestedDirs_.find(&task);
      if (requested != requestedDirs_.end()) {
        // A folder made for another component: no label editing, and its requests go on.
        std::function<void()> ended = std::move(requested->second);
        // The callback is moved out and its entry removed before it runs, because it may request
        // another folder and so change this map. It runs after a failure as well, or the component
        // waiting for it would never go on.
        requestedDirs_.erase(requested);
        if (!made)
          container_->ShowFailure(OperationFailureText(PaneOperation::MakeDir, false, task.target, task.result));
        if (ended) ended();
        return;
      }
      if (!made) {
        container_->ShowFailure(OperationFailureText(PaneOperation::MakeDir, false, task.target, task.result));
      } else if (task.text == kCopyMarker) {
        // The source folder's children follow into the new folder.
        std::vector<std::string> children;
        // The source may have left the tree by now; the new folder then stays empty. The paths are
        // collected first and queued together.
        if (const DiskItem* source = data_->FindByPath(task.text2)) {
          for (const auto& d : source->subDirs) children.push_back(data_->GetItemPath(d.get()));
          for (const auto& f : source->files) children.push_back(data_->GetItemPath(f.get()));
        }
        if (!children.empty()) operation_.QueueCopyFromFriends(children, made->DirId());
      } else {
        container_->EditLabelOf(made);
      }
      return;
    }
    case TASK_RENAME:
    case TASK_REMARK:
    case TASK_DELETE:
    case TASK_MOVE:
      ApplyEdit(task);
      return;
    case TASK_SET_SHARE_USERS:
      // The folder shows what the service now holds, so that its next share page reads it.
      if (task.result == 0) data_->UpdateShared(task.firstNumber, !task.numbers.empty());
      return;
    case TASK_DISK_PASSWORD:
      if (task.result == 0) {
        for (CKxDiskOptWnd2* e : {&download_, &operation_, &pane_}) {
          if (e != &engine) e->Passwords().CommitNewPassword();
        }
      }
      return;
    case TASK_COPY_FROM_SHARE:
      if (task.result == 0) {
        const DiskItem* source = data_->FindByPath(task.path);
        // The copy takes its name and sizes from the friend's file, so nothing is added when that
        // file has left the tree. The new key comes from the engine's last copy and is read while
        // this task is being finished.
        if (source) {
          data_->AddFile(engine.LastCopiedKey(), source->name, source->size, source->auxSize, task.firstNumber,
                         data_->GetDiskStamp(), 0, 0);
        }
      }
      return;
    default:
      return;
  }
}

// The item is still where the task found it: the tree changes only now, as the data manager
// tells the panes.
void DiskEngines::ApplyEdit(const DiskTask& task) {
  DiskItem* item = data_->FindByPath(task.path);
  if (!item) return;
  const bool isFile = !item->IsDirectory();
  // The edits take a key and not the pointer, and a successful edit returns without using `item`
  // again, as removing it ends its life.
  const ItemId key = EditKeyOf(*item);
  const std::string name = item->name;
  PaneOperation op = PaneOperation::Rename;
  if (task.result == 0) {
    switch (task.type) {
      case TASK_RENAME:
        data_->UpdateName(key, isFile, task.target);
        break;
      case TASK_REMARK:
        data_->UpdateRemark(key, isFile, task.target);
        break;
      case TASK_DELETE:
        data_->RemoveItem(key, isFile);
        break;
      // Only a move is left here, since `OnFinished` passes on just four types.
      default:
        data_->RelocateItem(key, isFile, task.firstNumber);
        break;
    }
    return;
  }
  switch (task.type) {
    case TASK_REMARK:
      op = PaneOperation::Remark;
      break;
    case TASK_DELETE:
      op = PaneOperation::Delete;
      break;
    case TASK_MOVE:
      op = PaneOperation::Move;
      break;
    // A failed rename keeps the value that `op` started with.
    default:
      break;
  }
  // A rename's label goes back to the name the item keeps.
  container_->FollowFolder(item->parent);
  container_->ShowFailure(OperationFailureText(op, isFile, name, task.result));
}

void DiskEngines::OnRootListing(int32_t code, const DiskListing& listing) {
  if (listing.folder == static_cast<int32_t>(kFavoritesDirId)) {
    // Folder 18 alone: merged into the tree, never taken for the whole disk's listing.
    const bool ok = code == 0 && ApplyFavoritesListing(*data_, listing);
    container_->FolderListed(data_->FindDir(kFavoritesDirId), ok);
    return;
  }
  // Set even when the code reports a failure, so `OnFinished` does not tell the container about
  // the same refresh a second time.
  rootListingDelivered_ = true;
  // The account's space is brought up to date before the container is given the listing.
  OnLoginInfo(upload_.LastLogin());
  container_->OnRootListing(static_cast<uint32_t>(code), &listing);
}

void DiskEngines::OnSharedListing(uint32_t uin, const DiskListing& listing) {
  DiskItem* folder = data_->FindFriendFolder(static_cast<int32_t>(uin));
  // The friend's folder may have left the tree since the request, and the listing is then dropped.
  if (!folder) return;
  data_->ApplyFriendListing(folder, listing);
  container_->FolderListed(folder, true);
}

void DiskEngines::OnLoginInfo(const LoginInfo& info) {
  DiskAccountInfo account;
  // The new record starts with the stamp the data manager already holds, so setting the account
  // does not lose it.
  account.diskStamp = data_->GetDiskStamp();
  account.capacity = info.capacity;
  account.usedSpace = info.usedSpace;
  account.accountLevel = info.accountLevel;
  account.passwordProtected = info.passwordProtected;
  data_->SetAccountInfo(account);
  if (status_) status_->OnSpace(info.capacity, info.usedSpace);
}

}  // namespace kx
