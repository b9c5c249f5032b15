// The queue, the session on demand, completion, retries and stopping of a task engine.
#include "engine/kxdiskoptwnd2.h"

#include <array>

#include "engine/paymentpage.h"
#include "engine/retrypolicy.h"
#include "engine/transferstats.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "util/pathparts.h"

namespace kx {
namespace {

// Icons other than error and warning take the tip title, so a new icon needs a case here only if
// it has a title of its own.
uint32_t TitleFor(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return kIdsErrorTitle;
    case BoxIcon::kWarning:
      return kIdsWarningTitle;
    default:
      break;
  }
  return kIdsTipTitle;
}

// Must differ from kSpeedTimerId: OnMessage tells the two timers apart by this number alone.
constexpr uintptr_t kRetryTimer = 1;

// The ending's choices as WM_OPT_TASK_FINISHED carries them in lParam.
constexpr LParam kFinishStartsNext = 0x1;
constexpr LParam kFinishCloses = 0x10000;

// Above every task type's number.
constexpr int32_t kTaskTypeLimit = 32;

// Packs both choices into one value: kClose with kStart gives 0x10001, kKeep with kHold gives 0.
// OnMessage unpacks them bit by bit.
LParam FinishFlags(CKxDiskOptWnd2::Session session, CKxDiskOptWnd2::Next next) {
  return (session == CKxDiskOptWnd2::Session::kClose ? kFinishCloses : 0) |
         (next == CKxDiskOptWnd2::Next::kStart ? kFinishStartsNext : 0);
}

}  // namespace

CKxDiskOptWnd2::CKxDiskOptWnd2() {
  // VerifyPassword takes no argument: the password reaches the center through this store, which
  // AskPasswordAndVerify fills first.
  center_.SetPasswordStore(&passwords_);
  center_.SessionResult.Register(this, &CKxDiskOptWnd2::OnSessionResult, alive_);
  center_.SessionStatus.Register(this, &CKxDiskOptWnd2::OnSessionStatus, alive_);
  center_.IdleAlarm.Register(this, &CKxDiskOptWnd2::OnIdleAlarm, alive_);
  center_.LoginResult.Register(this, &CKxDiskOptWnd2::OnLoginResult, alive_);
  center_.PasswordVerifyResult.Register(this, &CKxDiskOptWnd2::OnPasswordVerified, alive_);
  // The pointer is passed on as it is, so what a listener writes to proceed lands in the center's
  // own variable.
  center_.ServiceNotice.Register(
      this, [this](uint32_t state, const std::string& text, int* proceed) { ServiceNotice.Fire(state, text, proceed); },
      alive_);
  center_.ServiceBulletin.Register(
      this, [this](const std::string& text) { ServiceBulletin.Fire(text); }, alive_);
  center_.ListingResult.Register(this, &CKxDiskOptWnd2::OnListingResult, alive_);
  center_.CreateResult.Register(this, &CKxDiskOptWnd2::OnCreateResult, alive_);
  center_.DeleteResult.Register(this, &CKxDiskOptWnd2::OnDeleteResult, alive_);
  // Rename, remark and move answers share OnEditResult, which takes just the code and the stamp;
  // their bool is dropped.
  center_.RenameResult.Register(
      this, [this](uint32_t result, bool, uint32_t stamp) { OnEditResult(result, stamp); }, alive_);
  center_.RemarkResult.Register(
      this, [this](uint32_t result, bool, uint32_t stamp) { OnEditResult(result, stamp); }, alive_);
  center_.MoveResult.Register(
      this, [this](uint32_t result, bool, uint32_t stamp) { OnEditResult(result, stamp); }, alive_);
  center_.UploadQueryResult.Register(this, &CKxDiskOptWnd2::OnUploadQueryResult, alive_);
  center_.UploadPull.Register(this, &CKxDiskOptWnd2::OnUploadPull, alive_);
  center_.UploadEnded.Register(this, &CKxDiskOptWnd2::OnUploadEnded, alive_);
  center_.UploadFinishResult.Register(this, &CKxDiskOptWnd2::OnUploadFinishResult, alive_);
  center_.DownloadServerResult.Register(this, &CKxDiskOptWnd2::OnDownloadServerResult, alive_);
  center_.DownloadHeader.Register(this, &CKxDiskOptWnd2::OnDownloadHeader, alive_);
  center_.DownloadData.Register(this, &CKxDiskOptWnd2::OnDownloadData, alive_);
  center_.SharersResult.Register(this, &CKxDiskOptWnd2::OnSharersResult, alive_);
  center_.SharedListingResult.Register(this, &CKxDiskOptWnd2::OnSharedListingResult, alive_);
  center_.CopyResult.Register(this, &CKxDiskOptWnd2::OnCopyResult, alive_);
  center_.ShareUsersResult.Register(this, &CKxDiskOptWnd2::OnShareUsersResult, alive_);
  center_.PlayListResult.Register(this, &CKxDiskOptWnd2::OnPlayListResult, alive_);
  center_.SetShareResult.Register(this, &CKxDiskOptWnd2::OnSetShareResult, alive_);
  center_.MailResult.Register(this, &CKxDiskOptWnd2::OnMailResult, alive_);
  center_.DownloadLinkResult.Register(this, &CKxDiskOptWnd2::OnDownloadLinkResult, alive_);
  center_.PortraitResult.Register(this, &CKxDiskOptWnd2::OnPortraitResult, alive_);
  center_.PasswordChangeResult.Register(this, &CKxDiskOptWnd2::OnPasswordChanged, alive_);
}

CKxDiskOptWnd2::~CKxDiskOptWnd2() {
  // Files that were only fetched to be opened go with the engine, and so do their folders
  // when nothing else is left in them.
  for (const std::string& path : openAfterDownload_) {
    RemoveFile(path);
    const std::string folder = GetParentPath(path);
    if (!folder.empty()) RemoveEmptyFolder(folder);
  }
  if (prompts_) prompts_->CloseContentNotice();
  DetachSignatureSink();
  uploadFile_.Close();
  CloseDwnFilePtr();
  // The marker given with the constructor's registrations is cleared before the session closes, so
  // events fired by the closing find it already cleared.
  alive_.Clear();
  center_.CloseSession();
  Destroy();
}

void CKxDiskOptWnd2::Attach(CKxDiskDataManager* data, IKxCore* core) {
  // Attach may be called again with another model: a batch begun on the old one must be ended
  // there before the pointer is replaced.
  if (changeBatch_ && data_ && data_ != data) data_->EndChangeBatch();
  // No batch has been begun on the new model. With the flag cleared, PopNextTask opens one when it
  // takes the next task.
  if (data_ != data) changeBatch_ = false;
  data_ = data;
  core_ = core;
  passwords_.AttachCore(core);
  center_.AttachCore(core);
  // The host's settings; a caller may set others afterwards.
  ComPtr<IKxData> user;
  // Without user data the limits stay as they are; with it, a limit that cannot be read becomes 0,
  // which means no limit.
  if (GetCurrentUserData(core, user.Put())) {
    uint32_t up = 0, down = 0;
    if (user->GetDword(kKeyDiskUploadLimit, &up) != S_OK) up = 0;
    if (user->GetDword(kKeyDiskDownloadLimit, &down) != S_OK) down = 0;
    SetSpeedLimits(up, down);
  }
}

// --- The queue ----------------------------------------------------------------------------

void CKxDiskOptWnd2::EnqueueTask(std::unique_ptr<DiskTask> task, bool atFront) {
  if (!task) return;
  // The queue takes over the pointer but not a copy, so this address stays that of the queued task
  // after the move.
  DiskTask* added = task.get();
  if (atFront) {
    queue_.push_front(std::move(task));
  } else {
    queue_.push_back(std::move(task));
  }
  // Adding a task does not start it; the caller follows with RunQueue, as QueueBare does.
  TaskAdded.Fire(*added);
}

// Creates the hidden window on first use, because the waiting steps are messages to it. A running
// task needs no push: its ending with Next::kStart posts the next start. While a retry waits,
// StartNext returns at once, so tasks added meanwhile wait for the timer too.
void CKxDiskOptWnd2::RunQueue() {
  if (!IsCreated() && !Create()) return;
  if (!current_) Send(WM_OPT_START_NEXT);
}

// The tasks from the first taken to the queue's end are one batch of the model's changes, which
// are saved to the cache file together.
bool CKxDiskOptWnd2::PopNextTask() {
  if (queue_.empty()) {
    current_.reset();
    EndChangeBatchIfIdle();
    return false;
  }
  // The flag keeps one batch open across tasks; without it each task taken would begin another
  // batch that has no matching end.
  if (!changeBatch_ && data_) {
    data_->BeginChangeBatch();
    changeBatch_ = true;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  // The flag still describes the previous task. Left set, it would make FinishTask ignore the
  // ending of this one.
  finishPosted_ = false;
  return true;
}

// A task can end without the next being taken (a stop, an ending that does not proceed): the
// batch ends once nothing runs and nothing waits.
void CKxDiskOptWnd2::EndChangeBatchIfIdle() {
  if (!changeBatch_ || current_ || !queue_.empty()) return;
  changeBatch_ = false;
  if (data_) data_->EndChangeBatch();
}

// Ends the running task through a posted message, so that the handler that noticed the end can
// return before the task leaves current_. A closed connection, or a message that cannot be posted,
// completes it inside this call instead.
void CKxDiskOptWnd2::FinishTask(int32_t code, Session session, Next next) {
  if (!current_) return;
  // This test stands before the finishPosted_ check, so a closed connection completes the task
  // even when another ending is already posted.
  if (code == kTaskConnectionClosed) {
    MarkNoCancel(false);
    FinishTaskNow(code, session, next);
    return;
  }
  // A second ending of the same task (an idle alarm after a failed send) must not end the next one.
  if (finishPosted_) return;
  current_->result = code;
  finishPosted_ = true;
  // The code travels as 32 unsigned bits and OnMessage casts it back the same way: -1 goes out as
  // 0xFFFFFFFF and returns as -1.
  if (!Post(WM_OPT_TASK_FINISHED, static_cast<WParam>(static_cast<uint32_t>(code)), FinishFlags(session, next))) {
    // No message will arrive, and a task left waiting for one would stay current and block the
    // queue, so it is completed here.
    finishPosted_ = false;
    FinishTaskNow(code, session, next);
  }
}

// Completes the task before returning, so callers must not count on current_ afterwards. A call
// made from inside Complete completes nothing, because completing_ turns it away.
void CKxDiskOptWnd2::FinishTaskNow(int32_t code, Session session, Next next) {
  if (!current_) return;
  current_->result = code;
  finishPosted_ = true;
  Complete(current_.get(), code, session, next);
}

void CKxDiskOptWnd2::StopCurrent() {
  if (!current_ || current_->Has(TASK_NO_CANCEL)) return;
  // Set before the completion, so that a listener that asks for a stop meanwhile is turned away by
  // the check above. Complete clears the flag again.
  MarkNoCancel(true);
  FinishTaskNow(kTaskCancelled, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::StopAll() {
  // A running task that may not be cancelled also protects the waiting ones: the queue is left as
  // it is.
  if (current_ && current_->Has(TASK_NO_CANCEL)) return;
  // A timer left running would later start whatever had been queued after the stop.
  if (retryWaiting_) {
    KillTimer(kRetryTimer);
    retryWaiting_ = false;
  }
  if (current_) {
    MarkNoCancel(true);
    FinishTaskNow(kTaskCancelled, Session::kClose, Next::kHold);
  }
  // Each waiting task is made current in turn and goes through Complete like a running one, so its
  // outcome and listeners are served. Next::kHold keeps these endings from posting a start.
  while (PopNextTask()) {
    MarkNoCancel(true);
    FinishTaskNow(kTaskCancelled, Session::kClose, Next::kHold);
  }
}

// Cancels at most one task. The running one is matched by type alone and comes first; a waiting
// one must match in type and context. TASK_NO_CANCEL is not consulted here.
void CKxDiskOptWnd2::CancelTask(int32_t type, const void* context) {
  if (current_ && current_->type == type && current_->state != kStateFinished) {
    // The page answered now is closing: its window must not hear from the later completion.
    if (type == TASK_GET_SHARE_USERS) AnswerShareUsers(current_.get(), kTaskCancelled);
    FinishTask(kTaskCancelled, Session::kClose, Next::kStart);
    return;
  }
  std::unique_ptr<DiskTask> task = TakeQueued(type, context);
  if (!task) return;
  // The running task, its session and its files stay as they are.
  DiskTask* cancelled = task.get();
  // Complete takes ownership of the current task only, so this one is parked first; the raw
  // pointer stays valid until WM_OPT_RELEASE_TASKS is handled.
  retired_.push_back(std::move(task));
  Post(WM_OPT_RELEASE_TASKS);
  Complete(cancelled, kTaskCancelled, Session::kKeep, Next::kHold);
}

// Looks at waiting tasks and not at the running one, which is how Complete can tell that the last
// upload or download of a batch has ended.
bool CKxDiskOptWnd2::HasQueued(int32_t type) const {
  for (const auto& t : queue_) {
    if (t->type == type) return true;
  }
  return false;
}

// Hands over the first match from the front and leaves the order of the others unchanged; null
// when nothing matches.
std::unique_ptr<DiskTask> CKxDiskOptWnd2::TakeQueued(int32_t type, const void* context) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if ((*it)->type == type && (*it)->context == context) {
      // Moved out before the erase, which would otherwise destroy the task along with its slot.
      std::unique_ptr<DiskTask> task = std::move(*it);
      queue_.erase(it);
      return task;
    }
  }
  return nullptr;
}

uint32_t CKxDiskOptWnd2::CurrentSpeed() const {
  if (!current_) return 0;
  return TransferSpeed(current_->bytesSinceStart, current_->startTick, TickCountMs());
}

// A kept upload is recognised through the item it still has in the tree, so nothing matches
// without a model or once that item is gone. The task leaves the list, and a second call with the
// same key does not return it again.
std::unique_ptr<DiskTask> CKxDiskOptWnd2::TakeKeptUpload(const ItemId& key) {
  for (auto it = keptUploads_.begin(); it != keptUploads_.end(); ++it) {
    DiskItem* item = data_ ? UploadItem(**it) : nullptr;
    if (item && item->serverKey == key) {
      std::unique_ptr<DiskTask> task = std::move(*it);
      keptUploads_.erase(it);
      return task;
    }
  }
  return nullptr;
}

// --- Task kinds -----------------------------------------------------------------------------

// A kind that is not here is not run by this engine: it ends at once with 4.
const CKxDiskOptWnd2::TaskKind CKxDiskOptWnd2::kTaskKinds[] = {
    {TASK_UPLOAD, &CKxDiskOptWnd2::ExecuteUpload, &CKxDiskOptWnd2::UploadOutcome,
     kAwaitsCreate | kAwaitsNameCheck | kAwaitsUploadDelete | kAwaitsUpload},
    {TASK_DOWNLOAD, &CKxDiskOptWnd2::ExecuteDownload, &CKxDiskOptWnd2::DownloadOutcome, kAwaitsDownload},
    {TASK_DELETE, &CKxDiskOptWnd2::ExecuteDelete, nullptr, kAwaitsDelete},
    {TASK_MOVE, &CKxDiskOptWnd2::ExecuteMove, nullptr, kAwaitsMove},
    {TASK_RENAME, &CKxDiskOptWnd2::ExecuteRename, nullptr, kAwaitsEdit},
    {TASK_REFRESH, &CKxDiskOptWnd2::ExecuteRefresh, nullptr, kAwaitsListing},
    {TASK_MAKE_DIR, &CKxDiskOptWnd2::ExecuteMakeDir, nullptr, kAwaitsDirCreate},
    {TASK_REMARK, &CKxDiskOptWnd2::ExecuteRemark, nullptr, kAwaitsEdit},
    {TASK_KEEPALIVE, &CKxDiskOptWnd2::ExecuteKeepAlive, nullptr, kAwaitsEcho},
    {TASK_SEND_MAIL, &CKxDiskOptWnd2::ExecuteMail, &CKxDiskOptWnd2::MailOutcome, kAwaitsMail},
    {TASK_GET_SHARE_USERS, &CKxDiskOptWnd2::ExecuteShareUsers, &CKxDiskOptWnd2::ShareUsersOutcome, kAwaitsShareUsers},
    {TASK_SET_SHARE_USERS, &CKxDiskOptWnd2::ExecuteSetShare, &CKxDiskOptWnd2::ShareOutcome, kAwaitsSetShare},
    {TASK_GET_SHARERS, &CKxDiskOptWnd2::ExecuteGetSharers, nullptr, kAwaitsSharers},
    {TASK_LIST_SHARED, &CKxDiskOptWnd2::ExecuteListShared, nullptr, kAwaitsSharedListing},
    {TASK_COPY_FROM_SHARE, &CKxDiskOptWnd2::ExecuteCopyFromShare, &CKxDiskOptWnd2::CopyOutcome, kAwaitsCopy},
    {TASK_DISK_PASSWORD, &CKxDiskOptWnd2::ExecuteChangePassword, &CKxDiskOptWnd2::PasswordOutcome, kAwaitsPassword},
    {TASK_DOWNLOAD_LINK, &CKxDiskOptWnd2::ExecuteDownloadLink, &CKxDiskOptWnd2::LinkOutcome, kAwaitsLink},
    {TASK_LIST_FAVORITES, &CKxDiskOptWnd2::ExecuteListFavorites, &CKxDiskOptWnd2::FavoritesListOutcome,
     kAwaitsFavoritesListing},
    {TASK_PUT_PORTRAIT, &CKxDiskOptWnd2::ExecutePutPortrait, &CKxDiskOptWnd2::PutPortraitOutcome, kAwaitsPortraitPut},
    {TASK_ACTIVATE_PORTRAIT, &CKxDiskOptWnd2::ExecuteActivatePortrait, &CKxDiskOptWnd2::ActivatePortraitOutcome,
     kAwaitsPortraitActivate},
    {TASK_PLAY_ONLINE, &CKxDiskOptWnd2::ExecutePlayOnline, &CKxDiskOptWnd2::PlayOutcome, kAwaitsPlayList},
};

// Asked on every piece of a transfer: found by the type's number, not by a search.
const CKxDiskOptWnd2::TaskKind* CKxDiskOptWnd2::KindOf(int32_t type) {
  // Built on the first call and kept. Its pointers stay valid because kTaskKinds is static; a
  // number without a table entry keeps null, which Execute turns into an immediate ending.
  static const std::array<const TaskKind*, kTaskTypeLimit> byType = [] {
    std::array<const TaskKind*, kTaskTypeLimit> index{};
    for (const TaskKind& kind : kTaskKinds) {
      // A kind numbered 32 or higher would be skipped here and its tasks would end without
      // running, so kTaskTypeLimit has to grow with the types.
      if (kind.type >= 0 && kind.type < kTaskTypeLimit) index[static_cast<size_t>(kind.type)] = &kind;
    }
    return index;
  }();
  if (type < 0 || type >= kTaskTypeLimit) return nullptr;
  return byType[static_cast<size_t>(type)];
}

// Tests one bit of the running kind's mask. A refresh awaits 1u << 0, so asking for kAwaitsEcho
// (1u << 1) gives 1 & 2 = 0, and the answer is not its own. An idle engine awaits nothing.
bool CKxDiskOptWnd2::Awaits(uint32_t answer) const {
  if (!current_) return false;
  const TaskKind* kind = KindOf(current_->type);
  return kind && (kind->awaits & answer) != 0;
}

// --- Messages -------------------------------------------------------------------------------

LResult CKxDiskOptWnd2::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_OPT_START_NEXT:
      StartNext();
      return 0;
    case WM_OPT_TASK_FINISHED:
      // A message can outlive its ending when FinishTaskNow has completed the task meanwhile. It
      // then finds current_ empty or, once the next task was taken, the flag reset by PopNextTask.
      if (current_ && finishPosted_) {
        Complete(current_.get(), static_cast<int32_t>(static_cast<uint32_t>(wParam)),
                 (lParam & kFinishCloses) != 0 ? Session::kClose : Session::kKeep,
                 (lParam & kFinishStartsNext) != 0 ? Next::kStart : Next::kHold);
      }
      return 0;
    case WM_OPT_LOGIN_INFO:
      LoginInfoChanged.Fire(login_);
      return 0;
    case WM_OPT_DISK_STAMP:
      DiskStampChanged.Fire(0);
      return 0;
    case WM_OPT_OTHER_SERVER:
      OnOtherServer();
      return 0;
    case WM_OPT_RELEASE_TASKS:
      retired_.clear();
      return 0;
    case WM_OPT_SIGNATURE:
      OnSignatureAnswer(wParam == 1);
      return 0;
    case WM_OPT_FAVORITES_NEXT:
      RunFavoritesFollowUp();
      return 0;
    case kWmTimer:
      if (wParam == kRetryTimer) {
        KillTimer(kRetryTimer);
        // Must be cleared before the call, because StartNext returns at once while a retry is
        // waiting.
        retryWaiting_ = false;
        StartNext();
        return 0;
      }
      if (wParam == kSpeedTimerId) {
        OnSpeedTimer();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefaultMessage(msg, wParam, lParam);
}

// The qualifier selects the free function of the retry policy; without it the member would call
// itself endlessly.
uint32_t CKxDiskOptWnd2::RetryDelayMs(int32_t attempt) { return kx::RetryDelayMs(attempt); }

uint32_t CKxDiskOptWnd2::RetryDueInMs() const {
  if (!retryWaiting_) return 0;
  // The signed difference holds across the wrap of the tick counter: due at 0x10 with the clock at
  // 0xFFFFFFF0 leaves 0x20, or 32 ms. A due time already past comes out negative and is reported
  // as 0.
  const int32_t left = static_cast<int32_t>(retryDueTick_ - TickCountMs());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Makes new budget objects instead of changing the old ones. Engines that took the old ones
// through ShareSpeedLimits keep them until they share again.
void CKxDiskOptWnd2::SetSpeedLimits(uint64_t upload, uint64_t download) {
  uploadLimit_ = upload != 0 ? std::make_shared<RateLimit>(upload) : nullptr;
  downloadLimit_ = download != 0 ? std::make_shared<RateLimit>(download) : nullptr;
}

// Copies the pointers and not the budgets, so both engines draw on the same RateLimit objects; a
// null limit means none here as well.
void CKxDiskOptWnd2::ShareSpeedLimits(const CKxDiskOptWnd2& other) {
  uploadLimit_ = other.uploadLimit_;
  downloadLimit_ = other.downloadLimit_;
}

// On true the caller must send nothing now: the timer is set, and OnSpeedTimer asks for the slice
// again if the same task is still running.
bool CKxDiskOptWnd2::WaitForSpeed(RateLimit* limit, const DiskTask& t) {
  if (limit == nullptr) return false;
  const uint32_t wait = limit->WaitMs(TickCountMs());
  if (wait == 0) return false;
  speedWaiting_ = &t;
  SetTimer(kSpeedTimerId, wait);
  return true;
}

void CKxDiskOptWnd2::OnSpeedTimer() {
  KillTimer(kSpeedTimerId);
  const DiskTask* waiting = speedWaiting_;
  // Cleared before the slice is tried again, since that attempt may have to wait once more and set
  // it anew.
  speedWaiting_ = nullptr;
  // The task that waited may have been stopped meanwhile.
  if (!current_ || current_.get() != waiting) return;
  if (current_->type == TASK_UPLOAD) {
    SendUploadSlice(*current_);
  } else if (current_->type == TASK_DOWNLOAD) {
    RequestDownload(*current_);
  }
}

// Takes the next task unless one is running or a retry waits, so a surplus start message has no
// effect. Without a session the task stays current through OnSessionResult, OnLoginResult and, for
// a protected disk, OnPasswordVerified, until LoggedIn calls Execute.
void CKxDiskOptWnd2::StartNext() {
  if (current_ || retryWaiting_) return;
  if (!PopNextTask()) return;
  if (center_.IsEstablished()) {
    Execute();
    return;
  }
  SetState(kStateConnecting);
  Trace("Trying to Connect!");
  // Only this task fails; the next one in the queue tries to open a session for itself.
  if (!center_.StartSession()) FinishTask(kTaskNoConnection, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::Execute() {
  if (!current_) return;
  // A name check belongs to one execution. Left over, a pending one would make a later upload take
  // a listing for its answer, and the rounds would not count from 0.
  nameCheck_ = NameCheck();
  const TaskKind* kind = KindOf(current_->type);
  if (!kind) {
    // A type this engine does not run yet: nothing to send.
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  (this->*kind->execute)();
}

void CKxDiskOptWnd2::SetState(int32_t state, bool announce) {
  if (!current_) return;
  current_->state = state;
  if (announce) TaskStateChanged.Fire(*current_);
}

// Fires the event only when the flag really changes, so repeated calls do not repeat it to the
// listeners.
void CKxDiskOptWnd2::MarkNoCancel(bool on) {
  if (!current_) return;
  const bool was = current_->Has(TASK_NO_CANCEL);
  if (on == was) return;
  current_->flags = on ? (current_->flags | TASK_NO_CANCEL) : (current_->flags & ~TASK_NO_CANCEL);
  NoCancelChanged.Fire(*current_);
}

void CKxDiskOptWnd2::ReportToOrigin(int kind, int32_t code) {
  if (!current_ || current_->origin == 0) return;
  // Stored before the event, so that a listener can read ReportedFile() while it handles the
  // report.
  reportedFile_ = current_->path;
  OriginReport.Fire(current_->origin, kind, code);
}

void CKxDiskOptWnd2::StoreStamp(uint32_t stamp) {
  // A stamp of 0 counts as no stamp and leaves the known one in place. ExecuteRefresh compares the
  // cached list with the stamp kept here.
  if (stamp == 0 || !data_) return;
  if (data_->GetDiskStamp() != stamp) {
    data_->SetDiskStamp(stamp);
    // Posted rather than fired, so listeners run after the handler that brought the stamp has done
    // its work.
    Post(WM_OPT_DISK_STAMP);
  }
}

BoxAnswer CKxDiskOptWnd2::Ask(const std::string& text, BoxIcon icon, BoxButtons buttons) {
  // Without prompts a plain notice counts as read, while a question with a choice is answered No,
  // so nothing is agreed to unasked.
  if (!prompts_) return buttons == BoxButtons::kOk ? BoxAnswer::kOk : BoxAnswer::kNo;
  return prompts_->ShowMessage(text, LoadKxString(TitleFor(icon)), icon, buttons);
}

bool CKxDiskOptWnd2::ConfirmReplace(ReplaceMode mode, const DiskItem& item, const std::string& local,
                                    uint32_t conflicts, bool* replaceAll, bool* cancelled) {
  // The return value decides this entry, the two flags the rest of the operation: "all" sets
  // replaceAll and later calls return true unasked, while a cancel sets cancelled and returns
  // false. An answer of no leaves both flags alone.
  if (*replaceAll) return true;
  ReplaceQuestion q;
  q.mode = mode;
  q.name = item.name;
  q.localPath = local;
  q.existingSize = item.size;
  q.existingTime = item.modifyTime;
  q.localSize = FileSizeOf(local);
  if (!FileModifiedTime(local, &q.localTime)) q.localSize = -1;
  // "All" is offered from two conflicts on; with one there is no further entry it could cover.
  q.allowAll = conflicts >= 2;
  // An engine without prompts answers with a cancel, which ends the whole operation and not just
  // this entry.
  const ReplaceAnswer a = prompts_ ? prompts_->AskReplace(q) : ReplaceAnswer::kCancel;
  if (a == ReplaceAnswer::kAll) *replaceAll = true;
  if (a == ReplaceAnswer::kCancel) *cancelled = true;
  return a == ReplaceAnswer::kYes || a == ReplaceAnswer::kAll;
}

// --- Completion -------------------------------------------------------------------------------

void CKxDiskOptWnd2::Complete(DiskTask* task, int32_t code, Session session, Next next) {
  // The outcome, the events and the closing session can all lead back to here. The guard keeps a
  // task from being completed a second time while its first completion is still under way.
  if (completing_ || !task) return;
  completing_ = true;
  // A queued task cancelled by CancelTask is not current: nothing of the running one is touched.
  const bool isCurrent = current_.get() == task;
  if (session == Session::kClose) center_.CloseSession();
  if (speedWaiting_ == task) {
    // A retry of the same task must not find the slice of its earlier run still due.
    KillTimer(kSpeedTimerId);
    speedWaiting_ = nullptr;
  }
  task->result = code;
  Outcome out;
  RunOutcome(task, &out);
  const uint32_t origin = task->origin;
  std::unique_ptr<DiskTask> owned;
  // Emptied before the events below, so the task that has just ended is no longer reported as the
  // running one.
  if (isCurrent) owned = std::move(current_);
  if (!out.retried) {
    // With opening set, the outcome has given the task a state of its own, which must not be
    // overwritten with the finished one.
    if (!out.opening) {
      task->state = kStateFinished;
      TaskStateChanged.Fire(*task);
    }
    task->startTick = 0;
    task->bytesSinceStart = 0;
    // The last waiting upload ends the batch: the replace-all answer, the upgrade marker and the
    // counts start afresh for the next. The outcome ran earlier and still saw the old values.
    // Downloads follow the same rule.
    if (task->type == TASK_UPLOAD && !HasQueuedUploads()) {
      upgradeShown_ = false;
      uploadReplaceAll_ = false;
      counters_.uploadsOk = counters_.uploadsFailed = 0;
    } else if (task->type == TASK_DOWNLOAD && !HasQueuedDownloads()) {
      downloadReplaceAll_ = false;
      counters_.downloadsOk = counters_.downloadsFailed = 0;
    }
  }
  // MarkNoCancel works on current_, which no longer holds this task, so the flag is cleared
  // directly. A retried task loses it too and can be cancelled again.
  if (task->Has(TASK_NO_CANCEL)) {
    task->flags &= ~TASK_NO_CANCEL;
    NoCancelChanged.Fire(*task);
  }
  // A failed upload of a new file stays "(待续传)" and can be given back to resume.
  const bool keep = owned && !out.retried && task->type == TASK_UPLOAD && code != kTaskOk &&
                    !task->Has(TASK_DIR_ENTRY) && (!task->Has(TASK_REPLACES) || task->Has(TASK_PANE_PENDING2)) &&
                    UploadItem(*task) != nullptr;
  // A kept upload is not released by the message; it stays until TakeKeptUpload hands it back. A
  // failed replacement qualifies only with TASK_PANE_PENDING2, and otherwise is retired.
  if (keep) {
    keptUploads_.push_back(std::move(owned));
  } else if (owned) {
    retired_.push_back(std::move(owned));
    Post(WM_OPT_RELEASE_TASKS);
  }
  // Comes before the start is posted, so this ending does not move the queue on until its box has
  // been answered.
  ShowOutcome(out, origin);
  // The open source file belongs to the running upload; cancelling a waiting task must leave it
  // open.
  if (isCurrent) uploadFile_.Close();
  if (next == Next::kStart && out.retried && !queue_.empty()) {
    // The retry waits, so that a break of a few seconds does not use up every attempt.
    const uint32_t delay = RetryDelayMs(queue_.front()->retries);
    // The task at the front sets the delay by its count of retries, and retryWaiting_ holds
    // StartNext back until the timer fires.
    retryWaiting_ = SetTimer(kRetryTimer, delay);
    retryDueTick_ = TickCountMs() + delay;
    // Without a timer nothing would wake the queue, so the retry goes ahead without its delay.
    if (!retryWaiting_) Post(WM_OPT_START_NEXT);
  } else if (next == Next::kStart) {
    Post(WM_OPT_START_NEXT);
  }
  // Closes the batch when this ending leaves nothing to run; with tasks still waiting it stays
  // open for them.
  EndChangeBatchIfIdle();
  completing_ = false;
}

// A kind without an outcome leaves the defaults in place, and ShowOutcome then shows nothing.
void CKxDiskOptWnd2::RunOutcome(DiskTask* task, Outcome* out) {
  const TaskKind* kind = KindOf(task->type);
  if (kind && kind->outcome) (this->*kind->outcome)(task, out);
}

// Shows at most one of the upgrade offer, the link, the formatted text and the plain text, in that
// order. A task with an origin gets no link or text box, but the upgrade offer and the player come
// before that check.
void CKxDiskOptWnd2::ShowOutcome(const Outcome& out, uint32_t origin) {
  if (out.upgrade) {
    if (!prompts_) return;
    const std::string text = out.text.empty() ? LoadKxString(kIdsAdvancedOnlyUpgrade) : out.text;
    if (prompts_->OfferUpgrade(LoadKxString(kIdsTipTitle), text)) {
      prompts_->ShowPage(PaymentPageUrlFor(core_), LoadKxString(kIdsUpgradePageTitle), 630, 470);
    }
    return;
  }
  // The player is what the user asked for, not a message.
  if (!out.playList.empty() && prompts_) prompts_->StartPlayer(out.playList);
  if (origin != 0) return;
  if (!out.link.empty()) {
    if (prompts_) prompts_->ShowDownloadLink(out.link);
  } else if (!out.text.empty()) {
    Ask(out.text, out.icon, BoxButtons::kOk);
  } else if (out.textId != 0) {
    Ask(LoadKxString(out.textId), out.icon, BoxButtons::kOk);
  }
}

// --- Session --------------------------------------------------------------------------------

void CKxDiskOptWnd2::OnSessionResult(SessionOutcome code) {
  if (!current_) return;
  // An open connection is not enough to run the task: it stays current until the login has been
  // answered.
  if (code == kSessionEstablished) {
    if (!center_.Login()) FinishTask(kTaskNoConnection, Session::kKeep, Next::kStart);
    return;
  }
  FinishTask(code == kSessionRefused ? kTaskServicePaused : kTaskNoConnection, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::OnSessionStatus(int code) {
  if (!current_) return;
  // A keep-alive ends on whatever status comes, with that status as its code. Other tasks ignore
  // the echo and take a different status as a lost connection.
  if (Awaits(kAwaitsEcho)) {
    // The echo proves the session alive: it stays open for the next task.
    FinishTask(code, code == kStatusKeepAliveEcho ? Session::kKeep : Session::kClose, Next::kStart);
    return;
  }
  if (code == kStatusKeepAliveEcho) return;
  FinishTask(kTaskConnectionClosed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnIdleAlarm(int /*level*/) {
  // Online play is exempt from the idle limit. Other tasks end here with their session, so the
  // next one does not inherit a connection that fell silent.
  if (!current_ || current_->type == TASK_PLAY_ONLINE) return;
  FinishTask(kTaskTimedOut, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnLoginResult(ResultCode code, const LoginInfo& info) {
  if (!current_) return;
  // Code 0 on a protected disk is not a login yet; the password has to be verified before LoggedIn
  // may run.
  if (code == 0 && info.passwordProtected) {
    if (!AskPasswordAndVerify()) FinishTask(kTaskNoConnection, Session::kClose, Next::kStart);
    return;
  }
  if (code != 0) {
    FinishTask(kTaskNoConnection, Session::kClose, Next::kStart);
    return;
  }
  LoggedIn(info);
}

bool CKxDiskOptWnd2::AskPasswordAndVerify() {
  std::string password;
  if (!prompts_ || !prompts_->AskDiskPassword(&password)) return false;
  passwords_.SetCurrentPassword(password);
  for (char& c : password) c = 0;
  return center_.VerifyPassword();
}

// Question and verification alternate, with the task still current, until the service accepts or
// AskPasswordAndVerify returns false.
void CKxDiskOptWnd2::OnPasswordVerified(uint32_t result, const LoginInfo& info) {
  if (!current_) return;
  if (result != 0) {
    // A rejected password asks again.
    if (!AskPasswordAndVerify()) FinishTask(kTaskNoConnection, Session::kClose, Next::kStart);
    return;
  }
  LoggedIn(info);
}

void CKxDiskOptWnd2::LoggedIn(const LoginInfo& info) {
  login_ = info;
  Post(WM_OPT_LOGIN_INFO);
  // Must precede Execute: a refresh compares its cached list with this stamp, and an old stamp
  // could make an outdated list look current.
  StoreStamp(info.diskStamp);
  Execute();
}

// --- Refresh --------------------------------------------------------------------------------

void CKxDiskOptWnd2::QueueBare(int32_t type) {
  auto task = std::make_unique<DiskTask>();
  task->type = type;
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::QueueRefresh() { QueueBare(TASK_REFRESH); }

void CKxDiskOptWnd2::QueueKeepAlive() { QueueBare(TASK_KEEPALIVE); }

// Success ends nothing here: the task stays current until OnSessionStatus receives the echo.
void CKxDiskOptWnd2::ExecuteKeepAlive() {
  if (!center_.KeepAlive()) FinishTask(kTaskNetworkFault, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::ExecuteRefresh() {
  if (data_) {
    uint32_t stamp = 0;
    DiskListing cached;
    // Equal stamps mean the disk has not changed since the list was saved: with 7 cached and 7
    // known, the cached list is delivered and nothing is sent; with 7 and 8 the service is asked.
    if (data_->LoadLocalList(&stamp, &cached) && stamp == data_->GetDiskStamp()) {
      ListingArrived.Fire(0, cached);
      FinishTask(kTaskOk, Session::kKeep, Next::kStart);
      return;
    }
  }
  if (!center_.ListDisk(kWholeDisk, 0)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnListingResult(uint32_t result, const DiskListing& listing) {
  // One event of the center serves three kinds of wait. An upload's mask contains the name check
  // at all times, so pending must also say that one was really started.
  if (Awaits(kAwaitsNameCheck) && nameCheck_.pending) {
    OnNameCheckListing(result, listing);
    return;
  }
  if (Awaits(kAwaitsFavoritesListing)) {
    OnFavoritesListing(result, listing);
    return;
  }
  if (!Awaits(kAwaitsListing)) return;
  // The listeners come before the save, because SaveLocalList is given no listing and can write
  // only what the model holds by then.
  ListingArrived.Fire(ServiceCode(result), listing);
  if (result == 0 && data_) data_->SaveLocalList();
  // Listeners receive the service's own code, while the task ends with the general network fault;
  // the session stays open in both cases.
  FinishTask(result == 0 ? kTaskOk : kTaskNetworkFault, Session::kKeep, Next::kStart);
}

}  // namespace kx
