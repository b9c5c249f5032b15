// Downloads into a temporary ".kxt" file beside the target, with break points in the cache
// file, link files written locally, and opening after the download.
#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <vector>

#include "engine/downloadfiles.h"
#include "engine/favorites.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/localname.h"
#include "engine/messagetext.h"
#include "engine/retrypolicy.h"
#include "engine/taskfields.h"
#include "engine/taskkeys.h"
#include "engine/transferstats.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/shellopen.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "util/files.h"
#include "util/pathparts.h"

namespace kx {
namespace {

bool IsLinkFile(const DiskItem& item) { return item.serverKey.bytes[0] == 'F'; }

}  // namespace

// --- Adding ---------------------------------------------------------------------------------

void CKxDiskOptWnd2::DownloadPath(const std::string& treePath, const std::string& folder, bool startNow) {
  if (!data_) return;
  DiskItem* item = data_->FindByPath(treePath);
  if (!item) return;
  // Counted before anything is added, because adding already writes link files, which would then
  // count as conflicts themselves.
  const uint32_t conflicts = CountDownloadConflicts({treePath}, folder);
  counters_.linksOk = counters_.linksFailed = 0;
  bool cancelled = false;
  AddDownloadPath(item, folder, conflicts, &cancelled);
  ShowLinkSummary();
  if (startNow) RunQueue();
}

void CKxDiskOptWnd2::DownloadPaths(const std::vector<std::string>& treePaths, const std::string& folder) {
  if (!data_) return;
  const uint32_t conflicts = CountDownloadConflicts(treePaths, folder);
  counters_.linksOk = counters_.linksFailed = 0;
  bool cancelled = false;
  for (const std::string& p : treePaths) {
    DiskItem* item = data_->FindByPath(p);
    if (item) AddDownloadPath(item, folder, conflicts, &cancelled);
    // A cancel stops the adding only: tasks queued before it stay, and RunQueue below still starts
    // them.
    if (cancelled) break;
  }
  ShowLinkSummary();
  RunQueue();
}

// The link files the operation wrote or failed to write, once at its end.
void CKxDiskOptWnd2::ShowLinkSummary() {
  if (counters_.linksOk + counters_.linksFailed == 0) return;
  Ask(FillString(kIdsFavoriteLinksSummary, {std::to_string(counters_.linksOk), std::to_string(counters_.linksFailed)}),
      BoxIcon::kInformation, BoxButtons::kOk);
  counters_.linksOk = counters_.linksFailed = 0;
}

void CKxDiskOptWnd2::AddOpenAfterDownload(const std::string& path) {
  if (!path.empty()) openAfterDownload_.push_back(path);
}

void CKxDiskOptWnd2::AddOpenInNotepad(const std::string& path) {
  // Kept free of duplicates because DownloadOutcome erases one entry per finished download; a
  // second entry would send a later download of the same path to Notepad too.
  if (std::find(openInNotepad_.begin(), openInNotepad_.end(), path) == openInNotepad_.end()) {
    openInNotepad_.push_back(path);
  }
}

uint32_t CKxDiskOptWnd2::CountDownloadConflicts(const std::vector<std::string>& treePaths, const std::string& folder) {
  uint32_t count = 0;
  std::vector<std::pair<DiskItem*, std::string>> pending;
  for (const std::string& p : treePaths) {
    if (DiskItem* item = data_->FindByPath(p)) pending.emplace_back(item, folder);
  }
  while (!pending.empty() && count < 2) {
    auto [item, into] = pending.back();
    pending.pop_back();
    std::string local;
    if (!JoinLocalName(into, item->name, &local)) continue;
    if (!item->IsDirectory()) {
      if (FileExists(local)) ++count;
      continue;
    }
    if (FileExists(local)) {
      ShowError(FillString(kIdsDownloadFolderOverFile, {item->name}));
      continue;
    }
    for (auto& f : item->files) pending.emplace_back(f.get(), local);
    for (auto& d : item->subDirs) pending.emplace_back(d.get(), local);
  }
  return count;
}

// Walked with a stack of its own, each folder's local path made once and shared by its
// children: recursing with a whole path per level made a get 20,000 folders deep take 527 MiB.
bool CKxDiskOptWnd2::AddDownloadPath(DiskItem* item, const std::string& folder, uint32_t conflicts, bool* cancelled) {
  struct Step {
    DiskItem* item;
    std::shared_ptr<const std::string> into;
  };
  std::vector<Step> pending{{item, std::make_shared<const std::string>(folder)}};
  while (!pending.empty()) {
    Step step = std::move(pending.back());
    pending.pop_back();
    DiskItem* at = step.item;
    if (!at->IsDirectory()) {
      if (at->attributes & ATTR_NEWER) {
        ShowError(FillString(kIdsDownloadVersionTooOld, {at->name}));
        continue;
      }
      AddDownloadFile(at, *step.into, conflicts, cancelled);
      if (*cancelled) return true;
      continue;
    }
    std::string sub;
    if (!JoinLocalName(*step.into, at->name, &sub)) {
      ShowError(FillString(kIdsUnsafeName, {at->name}));
      continue;
    }
    step.into.reset();
    if (at->files.empty() && at->subDirs.empty()) {
      CreateFolderChain(sub);
      continue;
    }
    auto into = std::make_shared<const std::string>(std::move(sub));
    // Files first, then the folders, each in order: pushed in reverse.
    for (size_t i = at->subDirs.size(); i-- > 0;) pending.push_back({at->subDirs[i].get(), into});
    for (size_t i = at->files.size(); i-- > 0;) pending.push_back({at->files[i].get(), into});
  }
  return true;
}

bool CKxDiskOptWnd2::AddDownloadFile(DiskItem* item, const std::string& folder, uint32_t conflicts, bool* cancelled) {
  std::string target;
  if (!JoinLocalName(folder, item->name, &target)) {
    ShowError(FillString(kIdsUnsafeName, {item->name}));
    if (IsLinkFile(*item)) ++counters_.linksFailed;
    return true;
  }
  if (FolderExists(target)) {
    ShowError(FillString(kIdsDownloadFileOverFolder, {item->name}));
    return true;
  }
  if (FileExists(target) &&
      !ConfirmReplace(ReplaceMode::kDownload, *item, target, conflicts, &downloadReplaceAll_, cancelled)) {
    return true;
  }
  if (IsLinkFile(*item)) {
    // A shortcut from the service could otherwise name a local program, an icon file or a
    // working folder: only a web address is written.
    if (!IsWritableShortcutUrl(item->description)) {
      ++counters_.linksFailed;
      return true;
    }
    CreateFolderChain(folder);
    LocalFile link;
    const std::string text = ShortcutText(item->description);
    if (link.Open(target, LocalFile::Mode::kCreate) && link.Write(text.data(), text.size()) == text.size()) {
      ++counters_.linksOk;
    } else {
      ShowError(FillString(kIdsLinkFileCreateFailed, {target}));
      ++counters_.linksFailed;
    }
    return true;
  }
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_DOWNLOAD;
  task->path = KeyText(item->serverKey);
  task->target = TempPathFor(target);
  DownloadFields fields(*task);
  fields.Size() = task->remaining = item->size;
  fields.AuxSize() = item->auxSize;
  fields.SetOwner(static_cast<uint32_t>(item->ownerUin));
  DownloadRecord record;
  const bool haveRecord =
      data_->ReadDownloadRecord(item->serverKey, task->target, &record.size, &record.received, &record.remaining);
  const BreakPoint start = ResolveBreakPoint(item->size, haveRecord ? &record : nullptr, FileSizeOf(task->target));
  if (start.resume) {
    task->offset = start.offset;
    task->remaining = start.remaining;
  } else {
    RemoveFile(task->target);
    EnsureFileExists(task->target);
  }
  EnqueueTask(std::move(task), false);
  return true;
}

// --- Running --------------------------------------------------------------------------------

void CKxDiskOptWnd2::ExecuteDownload() {
  DiskTask& t = *current_;
  const ItemId key = KeyOf(t.path);
  if (!t.Has(TASK_LOCATED)) {
    if (!center_.GetDownloadServer(key, DownloadFields(t).Owner()))
      FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  uploadFile_.Close();
  if (t.remaining == 0) {
    FinishTask(kTaskOk, Session::kKeep, Next::kStart);
    return;
  }
  SetState(kStateDownloadRequested);
  t.startTick = TickCountMs();
  t.bytesSinceStart = 0;
  RequestDownload(t);
}

void CKxDiskOptWnd2::RequestDownload(DiskTask& t) {
  downloadAsked_ = t.remaining;
  if (downloadLimit_) {
    if (WaitForSpeed(downloadLimit_.get(), t)) return;
    downloadAsked_ = std::min(t.remaining, downloadLimit_->Slice());
    downloadLimit_->Spend(downloadAsked_, TickCountMs());
  }
  if (!center_.DownloadRange(KeyOf(t.path), DownloadFields(t).Owner(), t.offset, downloadAsked_)) {
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
  }
}

void CKxDiskOptWnd2::OnDownloadServerResult(uint32_t result, const std::string& address, int32_t port) {
  if (!Awaits(kAwaitsDownload)) return;
  current_->flags |= TASK_LOCATED;
  if (result == 0 && !address.empty() && port != 0) {
    redirectHost_ = address;
    redirectPort_ = port;
    Post(WM_OPT_OTHER_SERVER);
    return;
  }
  ExecuteDownload();
}

void CKxDiskOptWnd2::OnOtherServer() {
  if (!Awaits(kAwaitsDownload)) return;
  center_.CloseSession();
  center_.SetRedirect(redirectHost_, redirectPort_);
  SetState(kStateConnecting);
  if (!center_.StartSession()) FinishTask(kTaskNoConnection, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::OnDownloadHeader(uint32_t result, int32_t length) {
  if (!Awaits(kAwaitsDownload)) return;
  DiskTask& t = *current_;
  if (result != 0) {
    FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
    return;
  }
  if (length < 0 || static_cast<uint32_t>(length) != downloadAsked_ || downloadAsked_ > t.remaining) {
    FinishTask(kTaskReceiveFailed, Session::kClose, Next::kStart);
    return;
  }
  // The file's position is the writer's while a buffer is being written.
  if (!FinishBufferWrite()) {
    FinishTask(WriteFailureCode(), Session::kClose, Next::kStart);
    return;
  }
  downloadFill_ = 0;
  if (!downloadFile_.IsOpen()) {
    // Written in place at the break point: bytes beyond it (written after the last record) are
    // cut, so that the file never holds more than the record says.
    const bool opened =
        t.offset != 0 ? downloadFile_.Open(t.target, LocalFile::Mode::kReadWrite) && downloadFile_.Truncate(t.offset)
                      : downloadFile_.Open(t.target, LocalFile::Mode::kCreate);
    if (!opened) {
      downloadFile_.Close();
      FinishTask(kTaskLocalFileUnreadable, Session::kKeep, Next::kStart);
      return;
    }
    downloadStarted_ = true;
    flushedOffset_ = t.offset;
  }
  if (!downloadFile_.SeekTo(t.offset)) {
    FinishTask(kTaskLocalFileUnreadable, Session::kKeep, Next::kStart);
    return;
  }
  flushedOffset_ = t.offset;
  try {
    downloadBuffer_.resize(DownloadBufferCapacity(DownloadFields(t).Size()));
  } catch (const std::bad_alloc&) {
    FinishTask(kTaskTempStreamFailed, Session::kClose, Next::kStart);
  }
}

void CKxDiskOptWnd2::OnDownloadData(int last, int32_t length, const uint8_t* bytes) {
  if (!Awaits(kAwaitsDownload) || downloadBuffer_.empty()) return;
  DiskTask& t = *current_;
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  if (n > t.remaining) {
    FinishTask(kTaskReceiveFailed, Session::kClose, Next::kStart);
    return;
  }
  t.bytesSinceStart += n;
  size_t done = 0;
  while (done < n) {
    if (downloadFill_ == downloadBuffer_.size() && !WriteDwnFile()) {
      FinishTask(WriteFailureCode(), Session::kClose, Next::kStart);
      return;
    }
    const size_t piece = std::min<size_t>(n - done, downloadBuffer_.size() - downloadFill_);
    std::copy_n(bytes + done, piece, downloadBuffer_.begin() + static_cast<std::ptrdiff_t>(downloadFill_));
    downloadFill_ += piece;
    done += piece;
    t.offset += static_cast<uint32_t>(piece);
    t.remaining -= static_cast<uint32_t>(piece);
  }
  t.retries = 0;
  progress_ = ProgressFraction(t.offset, DownloadFields(t).Size());
  const DiskTask* self = current_.get();
  SetState(kStateReceiving);
  ReportToOrigin(kReportProgress, 0);
  // A listener may have stopped the task meanwhile.
  if (current_.get() != self || !last) return;
  if (t.remaining > 0) {
    // The next range starts where this one ended: what the buffer holds goes to the file first.
    if (!WriteDwnFile() || !FinishBufferWrite()) {
      FinishTask(WriteFailureCode(), Session::kClose, Next::kStart);
      return;
    }
    RequestDownload(t);
    return;
  }
  FinishTask(CloseDwnFilePtr() ? kTaskOk : WriteFailureCode(), Session::kKeep, Next::kStart);
}

// Why the buffer could not be written: the file left the tree (10), or the disk did not take it (12).
int32_t CKxDiskOptWnd2::WriteFailureCode() {
  const bool listed = current_ && data_ && data_->FindFile(KeyOf(current_->path));
  return listed ? kTaskTempStreamFailed : kTaskNoSuchFile;
}

// Hands the full buffer to the background write at the break point and goes on with the other
// one; the write before it is waited for and recorded first. A write that fails or comes up
// short records what the file really holds and reports false.
bool CKxDiskOptWnd2::WriteDwnFile() {
  if (!Awaits(kAwaitsDownload)) return true;
  DiskTask& t = *current_;
  if (downloadBuffer_.empty() || !downloadFile_.IsOpen() || downloadFill_ == 0 ||
      downloadFill_ > downloadBuffer_.size()) {
    return true;
  }
  if (!FinishBufferWrite()) {
    downloadFill_ = 0;
    return false;
  }
  if (!data_ || !data_->FindFile(KeyOf(t.path))) {
    // The file left the tree: nothing more is written, and the record still says what the
    // temporary file holds.
    downloadFill_ = 0;
    return false;
  }
  const size_t fill = downloadFill_;
  downloadFill_ = 0;
  downloadWriting_.swap(downloadBuffer_);
  try {
    downloadBuffer_.resize(downloadWriting_.size());
  } catch (const std::bad_alloc&) {
    // No second buffer: this one is written before it fills again.
    downloadWrite_.Start(&downloadFile_, downloadWriting_.data(), fill);
    if (!FinishBufferWrite()) return false;
    downloadBuffer_.swap(downloadWriting_);
    return true;
  }
  downloadWrite_.Start(&downloadFile_, downloadWriting_.data(), fill);
  return true;
}

// Waits for the buffer being written, if any, and records the new break point.
bool CKxDiskOptWnd2::FinishBufferWrite() {
  if (!downloadWrite_.Busy()) return true;
  bool whole = false;
  flushedOffset_ += static_cast<uint32_t>(downloadWrite_.Wait(&whole));
  if (!Awaits(kAwaitsDownload) || !data_) return whole;
  DiskTask& t = *current_;
  const uint32_t size = DownloadFields(t).Size();
  const ItemId key = KeyOf(t.path);
  if (!whole) {
    t.offset = flushedOffset_;
    t.remaining = size - flushedOffset_;
    data_->WriteDownloadRecord(key, t.target, size, t.offset, t.remaining);
    Trace("Exception :CKxDiskOptWnd2::WriteDwnFile...");
    return false;
  }
  if (flushedOffset_ < size) {
    data_->WriteDownloadRecord(key, t.target, size, flushedOffset_, size - flushedOffset_);
  } else {
    data_->DeleteResumeRecord(key, kResumeDownload);
  }
  return true;
}

// Writes the partly filled buffer, waits for it, closes the file and frees both buffers. A second
// call finds nothing open and returns true, so DownloadOutcome may call it again after a failure.
bool CKxDiskOptWnd2::CloseDwnFilePtr() {
  bool ok = true;
  if (downloadFile_.IsOpen() || !downloadBuffer_.empty() || downloadWrite_.Busy()) {
    if (downloadFill_ > 0) ok = WriteDwnFile();
    // Called first in the expression so that it runs even after a failed write: the background
    // write uses downloadFile_ and must be over before the close.
    ok = FinishBufferWrite() && ok;
    downloadFile_.Close();
    downloadBuffer_.clear();
    downloadBuffer_.shrink_to_fit();
    downloadWriting_.clear();
    downloadWriting_.shrink_to_fit();
    downloadFill_ = 0;
  }
  return ok;
}

// --- Outcome --------------------------------------------------------------------------------

void CKxDiskOptWnd2::DownloadOutcome(DiskTask* task, Outcome* out) {
  const ItemId key = KeyOf(task->path);
  const uint32_t size = DownloadFields(*task).Size();
  const bool isCurrent = task == current_.get();
  if (task->result != kTaskOk) {
    if (isCurrent) CloseDwnFilePtr();
    if (isCurrent && downloadStarted_) {
      // The next attempt starts where the file really ends.
      task->offset = flushedOffset_;
      task->remaining = size - flushedOffset_;
    }
    if (isCurrent) downloadStarted_ = false;
    const RetryDecision d = DecideRetry(task->type, task->result, &task->retries, maxRetries_);
    if (d.retry) {
      if (current_.get() == task) SetState(kStateRetrying);
      Trace("Dwn Retry: " + std::to_string(task->retries) + "    BreakPoint: " + std::to_string(task->offset) +
            "    RequestLen: " + std::to_string(task->remaining));
      auto again = std::make_unique<DiskTask>(*task);
      again->origin = 0;
      again->context = nullptr;
      again->state = 0;
      again->flags &= ~TASK_NO_CANCEL;
      EnqueueTask(std::move(again), true);
      out->retried = true;
      return;
    }
    ++counters_.downloadsFailed;
    DropOpenOnlyDownload(*task);
    // One that ends with nothing received leaves no empty ".kxt" behind; one with bytes keeps
    // them to continue from.
    if (FileSizeOf(task->target) == 0 && RemoveFile(task->target) && data_) {
      data_->DeleteResumeRecord(key, kResumeDownload);
    }
    if (task->origin != 0 && current_.get() == task) ReportToOrigin(kReportEnded, task->result);
    return;
  }
  downloadStarted_ = false;
  std::string final;
  if (!FinalPathOf(task->target, &final)) {
    ++counters_.downloadsFailed;
    return;
  }
  const bool existed = FileExists(final);
  if (existed) {
    ClearReadOnly(final);
    RemoveFile(final);
  }
  if (!RenameFile(task->target, final)) {
    // The data stays in the temporary file with a record that says it is complete, so that a
    // retry only renames.
    data_->WriteDownloadRecord(key, task->target, size, size, 0);
    out->text = FillString(existed ? kIdsReplaceFileFailed : kIdsCopyDataFailed, {GetFileNamePart(final)});
    out->icon = BoxIcon::kError;
    task->result = kTaskReplaceFailed;
    ++counters_.downloadsFailed;
    return;
  }
  // The shell's own checks (and its warning before running it) apply to the file from now on.
  MarkDownloaded(final);
  ++counters_.downloadsOk;
  auto inNotepad = std::find(openInNotepad_.begin(), openInNotepad_.end(), final);
  if (inNotepad != openInNotepad_.end()) {
    openInNotepad_.erase(inNotepad);
    task->state = kStateOpening;
    TaskStateChanged.Fire(*task);
    out->opening = true;
    OpenInNotepad.Fire(final);
    return;
  }
  if (std::find(openAfterDownload_.begin(), openAfterDownload_.end(), final) != openAfterDownload_.end()) {
    task->state = kStateOpening;
    TaskStateChanged.Fire(*task);
    out->opening = true;
    OpenDownloaded(final);
  }
}

bool CKxDiskOptWnd2::OpenDownloaded(const std::string& path) {
  if (!shellOpen_) shellOpen_ = [](const std::string& p, bool) { return ShellOpenPath(p); };
  if (shellOpen_(path, false)) return true;
  const bool program = [&] {
    std::string ext = GetExtension(GetFileNamePart(path));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "exe";
  }();
  if (Ask(FillString(program ? kIdsRunProgramFailed : kIdsOpenFileFailed, {path}), BoxIcon::kQuestion,
          BoxButtons::kRetryCancel) != BoxAnswer::kRetry) {
    return false;
  }
  const std::string folder = GetParentPath(path);
  if (shellOpen_(folder, true)) return true;
  ShowError(FillString(kIdsFolderNotFound, {folder}));
  return false;
}

}  // namespace kx
