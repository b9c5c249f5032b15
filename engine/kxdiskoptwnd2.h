// CKxDiskOptWnd2: one task engine. It keeps a queue of DiskTasks and runs them one at a
// time on its own protocol center (its own connection and session), starting a session on
// demand, retrying broken transfers and telling its listeners about every change. Every step
// that waits runs from a message posted to its own hidden window, on the UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/backgroundwrite.h"
#include "engine/disktask.h"
#include "engine/ratelimit.h"
#include "engine/readaheadfile.h"
#include "engine/sharerequest.h"
#include "platform/eventsource.h"
#include "platform/localfile.h"
#include "platform/msgwnd.h"
#include "platform/prompts.h"
#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"

namespace kx {

class CKxDiskDataManager;
struct DiskItem;

// The engine's own messages.
constexpr uint32_t WM_OPT_START_NEXT = kWmUser + 300;
constexpr uint32_t WM_OPT_TASK_FINISHED = kWmUser + 301;  // wParam code, lParam kFinishCloses | kFinishStartsNext
constexpr uint32_t WM_OPT_LOGIN_INFO = kWmUser + 302;
constexpr uint32_t WM_OPT_DISK_STAMP = kWmUser + 303;
constexpr uint32_t WM_OPT_OTHER_SERVER = kWmUser + 304;
constexpr uint32_t WM_OPT_RELEASE_TASKS = kWmUser + 305;
constexpr uint32_t WM_OPT_SIGNATURE = kWmUser + 306;  // wParam 1: the friends' signature arrived
constexpr uint32_t WM_OPT_FAVORITES_NEXT = kWmUser + 307;  // the favorites' follow-up after their listing

// Reports to the frame for a task of a host request.
constexpr int kReportEnded = 1;
constexpr int kReportProgress = 16;

struct EngineCounters {
  uint32_t uploadsOk = 0;
  uint32_t uploadsFailed = 0;
  uint32_t downloadsOk = 0;
  uint32_t downloadsFailed = 0;
  uint32_t linksOk = 0;
  uint32_t linksFailed = 0;
};

class CKxDiskOptWnd2 final : public MessageWindow {
 public:
  // A slice held back by the speed limit goes when this timer fires.
  static constexpr uintptr_t kSpeedTimerId = 0x5350;

  CKxDiskOptWnd2();
  ~CKxDiskOptWnd2() override;

  // Both are kept without a reference and must outlive the engine.
  void Attach(CKxDiskDataManager* data, IKxCore* core);
  // Who answers the engine's questions; without one, every question is answered No/Cancel.
  void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
  CPIMProtocolCenter& Center() { return center_; }
  DiskPasswordStore& Passwords() { return passwords_; }
  // Bytes per second of uploads and of downloads; 0: none. Applies from the next slice on.
  void SetSpeedLimits(uint64_t upload, uint64_t download);
  // The same budgets as `other`'s: engines of one thread that share them together stay within.
  void ShareSpeedLimits(const CKxDiskOptWnd2& other);

  // What ending a task does with the session, and whether the queue goes on with the next
  // task. The values start at 2, so that no stray bool passes for one.
  enum class Session { kKeep = 2, kClose };
  enum class Next { kStart = 2, kHold };

  // Retries of a broken transfer (3 unless set); each waits RetryDelayMs on the engine's clock.
  void SetMaxRetries(int32_t retries) { maxRetries_ = retries; }
  static uint32_t RetryDelayMs(int32_t attempt);
  // A retry waits for its delay: nothing starts meanwhile.
  bool WaitingToRetry() const { return retryWaiting_; }
  uint32_t RetryDueInMs() const;

  // The queue.
  void EnqueueTask(std::unique_ptr<DiskTask> task, bool atFront);
  void RunQueue();
  bool PopNextTask();
  void EndChangeBatchIfIdle();
  void FinishTask(int32_t code, Session session, Next next);
  void FinishTaskNow(int32_t code, Session session, Next next);
  void StopCurrent();
  void StopAll();
  void CancelTask(int32_t type, const void* context);
  bool HasQueuedUploads() const { return HasQueued(TASK_UPLOAD); }
  bool HasQueuedDownloads() const { return HasQueued(TASK_DOWNLOAD); }
  uint32_t CurrentSpeed() const;
  uint32_t CurrentOffset() const { return current_ ? current_->offset : 0; }
  double Progress() const { return progress_; }
  const DiskTask* CurrentTask() const { return current_.get(); }
  size_t QueuedCount() const { return queue_.size(); }
  const EngineCounters& Counters() const { return counters_; }
  const LoginInfo& LastLogin() const { return login_; }
  // The path of the task last reported to the frame.
  const std::string& ReportedFile() const { return reportedFile_; }

  // Simple tasks.
  void QueueRefresh();
  void QueueKeepAlive();

  // Uploads.
  void UploadPaths(const std::vector<std::string>& paths, uint32_t targetDir, uint32_t origin);
  void UploadPath(const std::string& path, uint32_t targetDir, uint32_t origin);
  bool UploadFileReplacing(const std::string& path, uint32_t targetDir);
  // Entries of an uploaded folder for which `keep` is false are left out, as if the folder
  // did not hold them (the command-line client's names that the disk would refuse).
  void SetUploadFilter(std::function<bool(const std::string& localPath)> keep) { uploadFilter_ = std::move(keep); }
  void ResumeUpload(const ItemId& key, bool startNow, int32_t retries, uint32_t origin);
  // Queues the replacement of a complete file that broke off, from the file's replace record;
  // false without one.
  bool ResumeReplace(const ItemId& oldKey, bool startNow);
  // Failed uploads whose entry stays "(待续传)" are kept here until given back.
  std::unique_ptr<DiskTask> TakeKeptUpload(const ItemId& key);

  // Downloads.
  void DownloadPath(const std::string& treePath, const std::string& folder, bool startNow);
  void DownloadPaths(const std::vector<std::string>& treePaths, const std::string& folder);
  void AddOpenAfterDownload(const std::string& path);
  void AddOpenInNotepad(const std::string& path);
  // How a downloaded file or its folder is opened; false when it failed. The default is the
  // shell's "open" (ShellOpenPath).
  void SetShellOpen(std::function<bool(const std::string& path, bool folder)> open) { shellOpen_ = std::move(open); }

  // Directory operations.
  void QueueMakeDir(const std::string& parentPath, const std::string& name);
  void QueueRename(const std::string& path, const std::string& newName);
  void QueueRemark(const std::string& path, const std::string& remark);
  void QueueDelete(const std::string& path, uint32_t favoritesFlag);
  void QueueMove(const std::vector<std::string>& paths, uint32_t targetDir);

  // Friends' shares (engine/optwnd_share.cpp).
  void QueueGetSharers();
  void QueueListShared(uint32_t friendUin);
  // Folders become "MOVE-SHARE-D" folder tasks, files copies; link and partial files are
  // refused (each message once per process).
  void QueueCopyFromFriends(const std::vector<std::string>& paths, uint32_t targetDir);
  // The key of the file the last copy made.
  const ItemId& LastCopiedKey() const { return lastCopiedKey_; }

  // Sharing, mail and links (engine/optwnd_sharing.cpp, engine/optwnd_mail.cpp).
  // The answer goes to `window` as `message` with wParam = the code and lParam = a
  // const std::vector<uint32_t>* of the friends, valid during the call; the page must
  // CancelTask(TASK_GET_SHARE_USERS, window) before its window goes.
  void QueueGetShareUsers(uint32_t folder, WindowHandle window, uint32_t message);
  // Added friends need their signatures from the host first; only removals go at once.
  void QueueSetShare(uint32_t folder, const std::vector<uint32_t>& newList, const std::vector<uint32_t>& added,
                     const std::vector<uint32_t>& removed);
  size_t PendingShareRequests() const { return pendingShares_.size(); }
  void QueueMail(const MailRequest& mail);
  // One task per path that is a file of the tree.
  void QueueDownloadLinks(const std::vector<std::string>& treePaths);
  const std::string& LastDownloadLink() const { return lastLink_; }

  // Portraits (engine/optwnd_portrait.cpp).
  void QueuePublishPortrait();
  // Nothing for a folder.
  void QueueActivatePortrait(const DiskItem* item);
  // Plays the files of these server keys (as tasks carry them) online.
  void QueuePlayOnline(const std::vector<std::string>& keys);

  // The disk password: sends what Passwords() holds as the new password (set, change or
  // remove), once the password dialog has filled it.
  void QueueChangePassword();

  // Network favorites (engine/optwnd_favorites.cpp). `localFolder` is the local Favorites
  // folder (empty: it could not be found). Until folder 18 has been listed on its own, it is
  // listed first and the action follows the listing's success.
  void UploadFavorites(const std::string& localFolder, uint32_t uin);
  void DownloadFavorites(const std::string& localFolder, uint32_t uin);
  void QueueListFavorites(uint32_t uin);
  // 0 none, 1 upload, 2 download: what follows the favorites listing.
  int FavoritesFollowUp() const { return favoritesFollowUp_; }

  // Events. A listing of folder 18 alone arrives with its `folder` 18.
  EventSource<int32_t, const DiskListing&> ListingArrived;
  EventSource<const DiskTask&> TaskAdded;
  EventSource<const DiskTask&> TaskStateChanged;
  EventSource<int> DiskStampChanged;
  EventSource<const LoginInfo&> LoginInfoChanged;
  EventSource<uint32_t, const std::string&, int*> ServiceNotice;
  EventSource<const std::string&> ServiceBulletin;
  EventSource<const DiskItem*, const DiskTask**> FindItemTask;
  EventSource<const std::string&, const DiskTask**> FindPendingEntry;
  EventSource<const DiskTask&> NoCancelChanged;
  // origin, kind (1 ended, 16 progress), code
  EventSource<uint32_t, int, int32_t> OriginReport;
  // A downloaded note for the network notepad.
  EventSource<const std::string&> OpenInNotepad;
  // The friends who share with the user, and one friend's shared folders.
  EventSource<const std::vector<uint32_t>&> SharersArrived;
  EventSource<uint32_t, const DiskListing&> SharedListingArrived;

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

 private:
  struct Outcome {
    bool retried = false;
    bool opening = false;  // state 10 was set
    uint32_t textId = 0;   // a message box for a task without origin
    std::string text;      // the formatted text of that box (when textId alone is not enough)
    BoxIcon icon = BoxIcon::kError;
    bool upgrade = false;  // the upgrade offer with `text` (empty: the general offer)
    std::string link;      // the download-link dialog with this text
    std::string playList;  // the player started with this play list
  };

  // The protocol center's answers a task kind waits for. An answer that the running task's
  // kind does not wait for is not its own (a late reply to a task that ended) and is dropped.
  enum Awaited : uint32_t {
    kAwaitsListing = 1u << 0,
    kAwaitsEcho = 1u << 1,          // the keep-alive's echo, which ends the task
    kAwaitsCreate = 1u << 2,        // an upload's folder or file entry
    kAwaitsDirCreate = 1u << 3,     // a folder of its own
    kAwaitsNameCheck = 1u << 4,     // the listing that looks for a name another client took
    kAwaitsUploadDelete = 1u << 5,  // the link entry an upload replaces
    kAwaitsUpload = 1u << 6,        // query, pulls, end of stream, finish
    kAwaitsDownload = 1u << 7,      // file server, header, data
    kAwaitsDelete = 1u << 8,
    kAwaitsEdit = 1u << 9,   // rename and remark: the service's code stands
    kAwaitsMove = 1u << 10,  // a failure becomes 4
    kAwaitsSharers = 1u << 11,
    kAwaitsSharedListing = 1u << 12,
    kAwaitsCopy = 1u << 13,
    kAwaitsShareUsers = 1u << 14,
    kAwaitsSetShare = 1u << 15,
    kAwaitsMail = 1u << 16,
    kAwaitsLink = 1u << 17,
    kAwaitsPortraitPut = 1u << 18,
    kAwaitsPortraitActivate = 1u << 19,
    kAwaitsPassword = 1u << 20,
    kAwaitsFavoritesListing = 1u << 21,
    kAwaitsPlayList = 1u << 22,
  };

  // One entry per task kind: how it starts, which answers are its own, and what its ending
  // shows (no outcome: nothing beyond the state change).
  struct TaskKind {
    int32_t type;
    void (CKxDiskOptWnd2::*execute)();
    void (CKxDiskOptWnd2::*outcome)(DiskTask* task, Outcome* out);
    uint32_t awaits;
  };
  static const TaskKind kTaskKinds[];
  static const TaskKind* KindOf(int32_t type);
  // The running task's kind waits for `answer`.
  bool Awaits(uint32_t answer) const;

  // A task of `type` with no arguments, appended and started.
  void QueueBare(int32_t type);

  // Steps.
  void StartNext();
  void Execute();
  void Complete(DiskTask* task, int32_t code, Session session, Next next);
  void RunOutcome(DiskTask* task, Outcome* out);
  void SetState(int32_t state, bool announce = true);
  void MarkNoCancel(bool on);
  void ReportToOrigin(int kind, int32_t code);
  void ShowOutcome(const Outcome& out, uint32_t origin);
  bool HasQueued(int32_t type) const;
  std::unique_ptr<DiskTask> TakeQueued(int32_t type, const void* context);
  void StoreStamp(uint32_t stamp);
  BoxAnswer Ask(const std::string& text, BoxIcon icon, BoxButtons buttons);
  // The replace question for `item` meeting `local`, unless replace-all is set; false skips the
  // entry ("否(&N)"), and "取消(C)" also cancels the rest of the operation.
  bool ConfirmReplace(ReplaceMode mode, const DiskItem& item, const std::string& local, uint32_t conflicts,
                      bool* replaceAll, bool* cancelled);
  void ShowError(const std::string& text) { Ask(text, BoxIcon::kError, BoxButtons::kOk); }

  // Session events.
  void OnSessionResult(SessionOutcome code);
  void OnSessionStatus(int code);
  void OnIdleAlarm(int level);
  void OnLoginResult(ResultCode code, const LoginInfo& info);
  void OnPasswordVerified(uint32_t result, const LoginInfo& info);
  bool AskPasswordAndVerify();
  void LoggedIn(const LoginInfo& info);

  // Refresh and keep-alive.
  void ExecuteRefresh();
  void ExecuteKeepAlive();
  void OnListingResult(uint32_t result, const DiskListing& listing);

  // Network favorites.
  enum FavoritesAction { kFavoritesNone = 0, kFavoritesUpload = 1, kFavoritesDownload = 2 };
  void StartFavorites(int action, const std::string& localFolder, uint32_t uin);
  void RunFavoritesAction(int action, const std::string& localFolder);
  void ShowFavoritesBox(uint32_t textId, uint32_t titleId);
  void ExecuteListFavorites();
  void OnFavoritesListing(uint32_t result, const DiskListing& listing);
  void FavoritesListOutcome(DiskTask* task, Outcome* out);
  void RunFavoritesFollowUp();

  // Uploads (engine/optwnd_upload.cpp).
  // `targetDir` is what the tree holds at `targetPath` (the chosen folder at the top), else null.
  bool AddUploadPath(const std::string& local, DiskItem* targetDir, const std::string& targetPath, uint32_t conflicts,
                     bool* cancelled);
  bool AddUploadEntry(const std::string& local, const std::string& targetPath, bool isFolder, uint32_t conflicts,
                      bool* cancelled);
  void ExecuteUpload();
  void ExecuteUploadByPath();
  void ExecuteUploadByKey();
  bool OpenUploadSource(DiskTask& t);
  void StartReplacement(const DiskItem& old, uint32_t parentId);
  void CreateReplacement();
  bool SwapReplaced(uint32_t stamp);
  bool UploadKey(const DiskTask& task, ItemId* key);
  void OnCreateResult(uint32_t result, bool isFile, const ItemId& id, uint32_t value, uint32_t stamp);
  void OnUploadDeleteResult(uint32_t result, uint32_t stamp);
  void OnUploadQueryResult(uint32_t result, int32_t held);
  void StartUploadData();
  // The next piece of the upload: all that is left, or a slice of the speed limit when it allows.
  // `t` is the task it belongs to, which a listener may have finished meanwhile.
  void SendUploadSlice(DiskTask& t);
  // The download's next range, likewise.
  void RequestDownload(DiskTask& t);
  void OnSpeedTimer();
  // A slice's wait on the speed limit; false when the slice may go now.
  bool WaitForSpeed(RateLimit* limit, const DiskTask& t);
  void OnUploadPull(uint8_t* buffer, int32_t capacity, int32_t* filled);
  void OnUploadEnded(int failed);
  void OnUploadFinishResult(uint32_t result, uint32_t stamp);
  void CommitUpload();
  void UploadOutcome(DiskTask* task, Outcome* out);
  // The service refused a name that another client took meanwhile: the folder is listed, and
  // the upload goes into the folder of that name or asks whether to replace the file.
  bool StartNameCheck(bool folder);
  void OnNameCheckListing(uint32_t result, const DiskListing& listing);
  DiskItem* UploadItem(const DiskTask& task);
  uint32_t CountUploadConflicts(const std::vector<std::string>& paths, const std::string& targetPath);

  // Downloads (engine/optwnd_download.cpp).
  bool AddDownloadPath(DiskItem* item, const std::string& folder, uint32_t conflicts, bool* cancelled);
  bool AddDownloadFile(DiskItem* item, const std::string& folder, uint32_t conflicts, bool* cancelled);
  void ExecuteDownload();
  void OnDownloadServerResult(uint32_t result, const std::string& address, int32_t port);
  void OnOtherServer();
  void OnDownloadHeader(uint32_t result, int32_t length);
  void OnDownloadData(int last, int32_t length, const uint8_t* bytes);
  bool WriteDwnFile();
  bool FinishBufferWrite();
  int32_t WriteFailureCode();
  bool CloseDwnFilePtr();
  void DownloadOutcome(DiskTask* task, Outcome* out);
  bool OpenDownloaded(const std::string& path);
  void ShowLinkSummary();
  uint32_t CountDownloadConflicts(const std::vector<std::string>& treePaths, const std::string& folder);

  // Directory operations (engine/optwnd_dirops.cpp).
  void ExecuteMakeDir();
  DiskItem* EditedItem(ItemId* id, bool* isFile);
  void ExecuteRename();
  void ExecuteRemark();
  void ExecuteMove();
  void ExecuteDelete();
  void OnDirCreateResult(uint32_t result, const ItemId& id, uint32_t stamp);
  void OnEditResult(uint32_t result, uint32_t stamp);
  void OnDeleteResult(uint32_t result, const ItemId& id, uint32_t stamp);

  // Friends' shares.
  void ExecuteGetSharers();
  void ExecuteListShared();
  void ExecuteCopyFromShare();
  void OnSharersResult(uint32_t result, const std::vector<uint32_t>& users);
  void OnSharedListingResult(uint32_t result, const DiskListing& listing);
  void OnCopyResult(uint32_t result, const ItemId& key);
  void CopyOutcome(DiskTask* task, Outcome* out);

  // Share users, share changes and their signatures.
  class SignatureSink;
  void ExecuteShareUsers();
  void ExecuteSetShare();
  void OnShareUsersResult(uint32_t result, const std::vector<uint32_t>& users);
  void OnSetShareResult(uint32_t result, uint32_t modifyTime);
  void AnswerShareUsers(DiskTask* task, int32_t code);
  void ShareUsersOutcome(DiskTask* task, Outcome* out);
  void ShareOutcome(DiskTask* task, Outcome* out);
  void QueueShareTask(std::unique_ptr<ShareRequest> request);
  void RunSignatureStep();
  void OnSignatureReply(IKxData* reply);
  void OnSignatureAnswer(bool ok);
  uint32_t ServerFolderOf(uint32_t folder);
  void DetachSignatureSink();

  // Mail and links.
  void ExecuteMail();
  void ExecuteDownloadLink();
  void OnMailResult(uint32_t result);
  void OnDownloadLinkResult(uint32_t result, const std::string& link);
  void MailOutcome(DiskTask* task, Outcome* out);
  void LinkOutcome(DiskTask* task, Outcome* out);

  // Portraits and the disk password.
  void ExecutePutPortrait();
  void ExecuteActivatePortrait();
  void OnPortraitResult(uint32_t code);
  void PutPortraitOutcome(DiskTask* task, Outcome* out);
  void ActivatePortraitOutcome(DiskTask* task, Outcome* out);
  void ExecutePlayOnline();
  void OnPlayListResult(uint32_t result, const std::string& list);
  void PlayOutcome(DiskTask* task, Outcome* out);
  void ExecuteChangePassword();
  void OnPasswordChanged(uint32_t result, int operation);
  void PasswordOutcome(DiskTask* task, Outcome* out);

  // What the service refused to publish: the modeless notice, or the code for a host request.
  void ShowContentRefused();
  // A file fetched only to be opened leaves nothing behind when its download fails.
  void DropOpenOnlyDownload(const DiskTask& task);

  AliveMarker alive_;
  CPIMProtocolCenter center_;
  DiskPasswordStore passwords_;
  CKxDiskDataManager* data_ = nullptr;
  bool changeBatch_ = false;  // a batch of the model's changes is open for the running queue
  IKxCore* core_ = nullptr;
  IPrompts* prompts_ = nullptr;

  std::deque<std::unique_ptr<DiskTask>> queue_;
  std::unique_ptr<DiskTask> current_;
  std::vector<std::unique_ptr<DiskTask>> keptUploads_;
  // Finished tasks, freed from a posted message: a listener may still hold the one it was told about.
  std::vector<std::unique_ptr<DiskTask>> retired_;
  bool completing_ = false;
  bool finishPosted_ = false;  // a completion for the current task is already on its way
  int32_t maxRetries_ = 3;
  bool retryWaiting_ = false;
  uint32_t retryDueTick_ = 0;
  LoginInfo login_;
  EngineCounters counters_;
  double progress_ = 0;
  std::string reportedFile_;

  // Upload batch.
  bool upgradeShown_ = false;
  bool uploadReplaceAll_ = false;
  std::function<bool(const std::string&)> uploadFilter_;
  uint32_t batchTargetDir_ = 0;
  uint32_t batchOrigin_ = 0;
  uint32_t batchFolders_ = 0;
  uint32_t batchFiles_ = 0;
  bool batchLimitHit_ = false;
  ReadAheadFile uploadFile_;
  struct NameCheck {
    bool pending = false;
    bool folder = false;
    uint32_t parent = 0;
    uint32_t refused = 0;  // the create's code, which stands when nothing of the name is found
    int rounds = 0;        // of this task's execution
    std::string name;
  };
  NameCheck nameCheck_;
  std::vector<std::string> deleteAfterUpload_;

  // Download batch and file.
  bool downloadReplaceAll_ = false;
  LocalFile downloadFile_;
  std::vector<uint8_t> downloadBuffer_;
  size_t downloadFill_ = 0;
  std::shared_ptr<RateLimit> uploadLimit_;
  std::shared_ptr<RateLimit> downloadLimit_;
  uint32_t downloadAsked_ = 0;              // bytes of the range asked for last
  const DiskTask* speedWaiting_ = nullptr;  // the task whose slice waits for the timer
  uint32_t flushedOffset_ = 0;  // what the temporary file holds
  // The full buffer being written meanwhile, while downloadBuffer_ fills again.
  std::vector<uint8_t> downloadWriting_;
  BackgroundWrite downloadWrite_;
  std::vector<std::string> openAfterDownload_;
  std::vector<std::string> openInNotepad_;
  bool downloadStarted_ = false;  // the temporary file was opened in this attempt
  std::function<bool(const std::string&, bool)> shellOpen_;
  ItemId lastCopiedKey_;

  // Sharing and links.
  std::deque<std::unique_ptr<ShareRequest>> pendingShares_;
  ComPtr<IKxCsCmdSink> signatureSink_;
  SignatureSink* sink_ = nullptr;  // the same object, told when the engine goes
  bool signatureAsked_ = false;    // a signature request is on its way
  int signatureFailures_ = 0;      // in a row, for the first pending request
  std::string lastSignature_;
  std::string lastLink_;
  int favoritesFollowUp_ = kFavoritesNone;
  std::string favoritesFolder_;  // the local folder of the follow-up
  std::string redirectHost_;
  int32_t redirectPort_ = 0;
};

}  // namespace kx
