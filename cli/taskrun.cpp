/*
 * Runs a command's disk tasks on one or more engines and turns their events into console lines,
 * totals and an exit status. Each engine is wired to the same model, prompts and handlers; the
 * caller queues tasks, and Wait then pumps the message loop until no engine has work. Meanwhile
 * the handlers count added and finished transfers, which feed both the progress line and the
 * closing summary. A finished folder copy queues the folder's children from inside its handler, so
 * work may grow while Wait runs. The destructor ends the progress line and releases the model's
 * held saves.
 */
#include "cli/taskrun.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "engine/downloadfiles.h"
#include "protocol/results.h"
#include "engine/taskresults.h"
#include "engine/transferstats.h"
#include "model/diskdatamanager.h"
#include "platform/posix/localnames.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"
#include "util/pathparts.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

constexpr char kCopyMarker[] = "MOVE-SHARE-D";
// The loop returns at least this often, for the progress line.
constexpr int kPollMs = 250;
// Events can wake the loop far more often than the poll does, so redrawing has a limit of its own.
constexpr uint32_t kRedrawMs = 200;

int TerminalColumns() {
  winsize size{};
  // Without a terminal on stdout, or with one that reports no width, 80 columns are assumed.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool IsTransfer(const DiskTask& t) { return t.type == TASK_UPLOAD || t.type == TASK_DOWNLOAD; }

// The handler does nothing but set this flag, since little else may be done inside a signal
// handler; Wait looks at it between turns of the loop.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C while the engine runs stops it cleanly (the progress line ended, the break kept to
// continue from); elsewhere it ends the process as usual.
class InterruptWatch {
 public:
  InterruptWatch() {
    // Cleared before the handler is installed, so an interrupt from an earlier wait doesn't stop
    // this one.
    g_interrupted = 0;
    struct sigaction on {};
    on.sa_handler = &OnInterrupt;
    sigemptyset(&on.sa_mask);
    sigaction(SIGINT, &on, &saved_);
  }
  // Puts back the action that was in force before, so the watch's handler lasts no longer than one
  // Wait.
  ~InterruptWatch() { sigaction(SIGINT, &saved_, nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  bool Interrupted() const { return g_interrupted != 0; }

 private:
  struct sigaction saved_ {};
};

}  // namespace

std::string ShownText(const std::string& gbk) {
  std::string utf8;
  // Bytes that don't convert are shown as they are, so a message never loses the name.
  return GbkToUtf8(gbk, &utf8) ? utf8 : gbk;
}

// The engine's code says only that the local file failed, so the cause is looked for again on the
// file itself. The tests go from the path, to the kind of file, to the permission, and the first
// that fails gives the text. If none fails now, the plain sentence without a cause remains.
std::string FailureText(int32_t result, int32_t type, const std::string& localFile) {
  if (result != kTaskLocalFileUnreadable || type != TASK_DOWNLOAD) return TaskFailureMessage(result);
  struct stat st {};
  // lstat looks at a link itself, not at its target, so the next test can tell a link from a
  // regular file.
  if (lstat(localFile.c_str(), &st) != 0) {
    if (errno == ENAMETOOLONG) return "the name is too long for the local file system";
    return "cannot write " + localFile + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return localFile + " is not a regular file (a link or the like); nothing was written through it";
  }
  if (access(localFile.c_str(), W_OK) != 0) return "cannot write " + localFile + ": " + std::strerror(errno);
  return "cannot write " + localFile;
}

namespace {

// The local-file reasons above carry no code of their own.
std::string FailureLine(int32_t result, int32_t type, const std::string& localFile) {
  // The service's codes mean other things for a mail.
  if (type == TASK_SEND_MAIL && result == static_cast<int32_t>(kResultNoSpace)) {
    return "a recipient has no mailbox on this service, or its mailboxes are of another domain (--domain) (1044)";
  }
  if (type == TASK_SEND_MAIL && result == static_cast<int32_t>(kResultAccessDenied)) {
    return "only friends can be mailed (1005)";
  }
  const std::string text = FailureText(result, type, localFile);
  if (result == kTaskLocalFileUnreadable && type == TASK_DOWNLOAD) return text + " (" + std::to_string(result) + ")";
  return text;
}

}  // namespace

std::string ShownPath(const std::string& enginePath) {
  return LocalNamesUtf8() ? SystemPath(enginePath) : ShownText(enginePath);
}

bool EngineLocalPath(const std::string& utf8, std::string* enginePath) {
  std::string name;
  // Only the last part of the path must have a GBK form; the folders before it aren't tested here.
  // On failure the caller's path is left unset.
  if (!Utf8ToGbk(GetFileNamePart(utf8), &name)) return false;
  *enginePath = EnginePath(utf8);
  return true;
}

TaskRun::TaskRun(DiskAccess& disk, Console& console, std::string command, ReplacePolicy replace)
    : disk_(disk), console_(console), command_(std::move(command)), prompts_(console, replace) {
  std::string password;
  if (disk_.DiskPassword(&password)) prompts_.SetDiskPassword(password);
  // The prompts have been given the password by now, so this local copy is no longer needed.
  WipeSecret(&password);
  Wire(engine_);
  // A command may run hundreds of engine batches (a folder each, per engine); saving the whole
  // tree at each of their ends cost more than the transfers.
  disk_.Model().HoldBatchSaves();
  startTick_ = TickCountMs();
}

// Gives an engine the run's shared model, prompts, limits and handlers. It is called once for each
// engine, and engine_ must come first, because the others take their speed limits from it.
void TaskRun::Wire(CKxDiskOptWnd2& engine) {
  engine.Attach(&disk_.Model(), disk_.Core());
  engine.SetPrompts(&prompts_);
  engine.SetMaxRetries(disk_.Options().retries);
  // One budget for all the run's engines: --bwlimit is the command's, whatever --transfers is.
  if (&engine == &engine_) {
    engine.SetSpeedLimits(disk_.Options().uploadLimit, disk_.Options().downloadLimit);
  } else {
    engine.ShareSpeedLimits(engine_);
  }
  // Nothing is opened after a download from the command line.
  engine.SetShellOpen([](const std::string&, bool) { return false; });
  engine.ListingArrived.Register(
      this,
      [this](int32_t code, const DiskListing& listing) {
        // Only a listing that came without an error may replace what the model holds.
        if (code == 0) disk_.Model().ApplyRootListing(listing);
      },
      alive_);
  engine.TaskStateChanged.Register(this, &TaskRun::OnStateChanged, alive_);
  engine.TaskAdded.Register(
      this,
      [this](const DiskTask& t) {
        // A retry is the same file again, queued anew.
        if (!IsTransfer(t) || t.Has(TASK_DIR_ENTRY) || t.retries > 0) return;
        ++transfersAdded_;
        // For a transfer, firstNumber is its size in bytes. The same field is added to bytesDone_
        // when the task succeeds, so both totals use one measure.
        bytesAdded_ += t.firstNumber;
      },
      alive_);
}

// Index 0 is the built-in engine, and higher ones are made on demand: EngineAt(3) on a new run
// makes three, and returns the last, extra_[2]. They are held by pointer, so an engine keeps its
// address, and its handlers stay valid, while the vector grows.
CKxDiskOptWnd2& TaskRun::EngineAt(size_t index) {
  if (index == 0) return engine_;
  while (extra_.size() < index) {
    extra_.push_back(std::make_unique<CKxDiskOptWnd2>());
    Wire(*extra_.back());
  }
  return *extra_[index - 1];
}

std::vector<CKxDiskOptWnd2*> TaskRun::Engines() {
  std::vector<CKxDiskOptWnd2*> all{&engine_};
  for (auto& e : extra_) all.push_back(e.get());
  return all;
}

TaskRun::~TaskRun() {
  // Comes first, as the handlers registered with this marker use members of this object.
  alive_.Clear();
  console_.EndProgress();
  // The stamps of the replies to this run's changes may also count another client's changes
  // made meanwhile, which this tree does not hold: the next command lists the disk again.
  if (changedDisk_) {
    disk_.Model().SetDiskStamp(0);
    disk_.Model().SaveLocalList();
  }
  disk_.Model().ReleaseBatchSaves();
}

// For errors found outside an engine task. It feeds the same counter and status as a failed task,
// so Wait returns them in its exit status.
void TaskRun::Fail(const std::string& text, int status) {
  ++failed_;
  status_ = WorseStatus(status_, status);
  console_.Error(command_ + ": " + text);
}

// Starts every engine's queue and returns the exit status once all are idle. It may be called
// several times in a run: the counters carry on, and `last` only decides whether the summary is
// printed. The list of engines is taken at the start, so an engine must exist by then to be waited
// for.
int TaskRun::Wait(bool last) {
  InterruptWatch interrupt;
  const std::vector<CKxDiskOptWnd2*> engines = Engines();
  for (CKxDiskOptWnd2* e : engines) e->RunQueue();
  MessageLoop& loop = MessageLoop::Instance();
  bool stopped = false;
  // The engine's own alarms end a task that hears nothing; no limit of the whole run here.
  // A share that adds friends waits for their signatures before its task is queued.
  auto busy = [&engines] {
    for (const CKxDiskOptWnd2* e : engines) {
      if (e->CurrentTask() != nullptr || e->QueuedCount() != 0 || e->PendingShareRequests() != 0) return true;
    }
    return false;
  };
  // An interruption doesn't leave this loop at once. It goes on until the stopped engines report
  // no more work, so their last state changes still reach the handlers.
  while (busy()) {
    loop.RunUntil([&] { return !busy() || interrupt.Interrupted(); }, kPollMs);
    if (interrupt.Interrupted() && !stopped) {
      stopped = true;
      // Tells OnFinished to keep quiet about the cancelled tasks; it has to be set before StopAll,
      // which may finish tasks at once.
      stopping_ = true;
      console_.EndProgress();
      for (CKxDiskOptWnd2* e : engines) e->StopAll();
    }
    DrawProgress();
  }
  loop.RunUntilIdle();
  console_.EndProgress();
  if (stopped) {
    console_.Error(command_ + ": interrupted; \"kxdisk resume\" or the same command again continues");
    if (last && transfersAdded_ > 0) console_.Note(SummaryLine());
    return kExitFailed;
  }
  if (last && transfersAdded_ > 0) console_.Note(SummaryLine());
  if (failed_ == 0 && prompts_.Failures() == 0) {
    // Every file left unasked, and nothing else done: a script learns that nothing moved.
    if (prompts_.Unasked() > 0 && transfersDone_ == 0) return kExitNothingDone;
    return kExitOk;
  }
  // Failures known only to the prompts never touch status_, so it can still say success here; the
  // general failure code is returned then.
  return status_ == kExitOk ? kExitFailed : status_;
}

std::string TaskRun::SummaryLine() const {
  const double seconds = static_cast<double>(TickCountMs() - startTick_) / 1000.0;
  // Reads like "get: 3 of 4 files, ... in ..., 1 failed". Files declined at a prompt are added
  // only when there are any.
  std::string line = command_ + ": " + std::to_string(transfersDone_) + " of " + std::to_string(transfersAdded_) +
                     (transfersAdded_ == 1 ? " file, " : " files, ") + ByteCountText(bytesDone_) + " in " +
                     DurationText(seconds);
  if (transfersFailed_ > 0) line += ", " + std::to_string(transfersFailed_) + " failed";
  const int left = prompts_.Declined();
  if (left > 0) line += ", " + std::to_string(left) + " left as they were";
  return line;
}

void TaskRun::DrawProgress() {
  if (!console_.ShowsProgress()) return;
  // The first engine's transfer names the line; the bytes and speed are of all of them.
  const DiskTask* shown = nullptr;
  uint64_t moving = 0;
  double speed = 0;
  for (const CKxDiskOptWnd2* e : Engines()) {
    const DiskTask* t = e->CurrentTask();
    // Tasks that aren't moving bytes, such as a folder being made or a transfer not yet sending or
    // receiving, don't appear in the line.
    if (t == nullptr || !IsTransfer(*t) || (t->state != kStateSending && t->state != kStateReceiving)) continue;
    if (shown == nullptr) shown = t;
    moving += e->CurrentOffset();
    speed += e->CurrentSpeed();
  }
  if (shown == nullptr) return;
  const uint32_t now = TickCountMs();
  // A lastDrawn_ of 0 means that nothing was drawn yet, so the first line appears without delay.
  if (lastDrawn_ != 0 && now - lastDrawn_ < kRedrawMs) return;
  lastDrawn_ = now;
  ProgressSample sample;
  sample.name = ShownPath(GetFileNamePart(Describe(*shown)));
  sample.total = shown->firstNumber;
  sample.done = moving;
  sample.bytesPerSecond = speed;
  CommandProgress whole;
  whole.filesDone = transfersDone_ + transfersFailed_;
  whole.files = transfersAdded_;
  // Finished files plus the part of those under way: with 10 MB finished and two engines at 3 MB
  // and 1 MB, this is 14 MB.
  whole.bytesDone = bytesDone_ + moving;
  whole.bytes = bytesAdded_;
  whole.elapsedSeconds = static_cast<double>(now - startTick_) / 1000.0;
  console_.Progress(FormatCommandProgressLine(sample, whole, TerminalColumns()));
}

// Gives the name a user knows for a task. Transfers are named by their local path; other tasks are
// looked up in labels_ by disk path, and without a label the last part of the path is used.
std::string TaskRun::Describe(const DiskTask& t) const {
  std::string key;
  switch (t.type) {
    case TASK_UPLOAD:
      return t.path;
    case TASK_DOWNLOAD: {
      std::string final;
      // The target may be the temporary name used during the download; the final name is shown
      // when it can be derived.
      return FinalPathOf(t.target, &final) ? final : t.target;
    }
    case TASK_MAKE_DIR:
      // A copied folder is labelled under its source path, which such a task carries in text2.
      key = t.text == kCopyMarker ? t.text2 : t.path;
      break;
    case TASK_DISK_PASSWORD:
      return "the disk password";
    case TASK_SEND_MAIL:
      return "the mail";
    case TASK_SET_SHARE_USERS:
      return "the share";
    default:
      key = t.path;
      break;
  }
  const auto it = labels_.find(key);
  if (it != labels_.end()) return it->second;
  // A folder path may end in a backslash, which is cut first: "A\\B\\" becomes "A\\B" and gives
  // "B", where the uncut path has nothing after its last separator.
  return GetFileNamePart(key.empty() || key.back() != '\\' ? key : key.substr(0, key.size() - 1));
}

void TaskRun::OnStateChanged(const DiskTask& t) {
  if (t.state == kStateRetrying) {
    console_.Note(command_ + ": " + ShownPath(Describe(t)) + ": " + TaskFailureMessage(t.result, false) + "; trying again in " +
                  std::to_string(CKxDiskOptWnd2::RetryDelayMs(t.retries) / 1000) + " s");
    return;
  }
  // These two states are the ones treated as an end; other changes pass without a word.
  if (t.state == kStateFinished || t.state == kStateOpening) OnFinished(t);
}

void TaskRun::OnFinished(const DiskTask& t) {
  if (t.type == TASK_REFRESH || t.type == TASK_KEEPALIVE) return;
  switch (t.type) {
    case TASK_DOWNLOAD:
    case TASK_DOWNLOAD_LINK:
    case TASK_GET_SHARE_USERS:
    case TASK_SEND_MAIL:
    case TASK_LIST_SHARED:
    case TASK_GET_SHARERS:
    case TASK_DISK_PASSWORD:
      break;
    default:
      // Set before the result is looked at, so a failed change counts too. The cost is only a new
      // listing by the next command. Tasks that just read, or that send a mail, are listed above
      // and leave the flag alone.
      changedDisk_ = true;
      break;
  }
  const std::string what = ShownPath(Describe(t));
  // The same test as when tasks are added, so folder entries stay out of both numbers in "3 of 4
  // files".
  const bool counted = IsTransfer(t) && !t.Has(TASK_DIR_ENTRY);
  if (t.result != kTaskOk) {
    ++failed_;
    if (counted) ++transfersFailed_;
    // Keeps the worst status of all the tasks, whatever order they finish in.
    status_ = WorseStatus(status_, StatusOfTaskCode(t.result));
    if (stopping_ && t.result == kTaskCancelled) return;  // one message for the interruption
    console_.Error(command_ + ": " + what + ": " + FailureLine(t.result, t.type, SystemPath(t.target)));
    return;
  }
  ++succeeded_;
  if (counted) {
    ++transfersDone_;
    bytesDone_ += t.firstNumber;
  }
  switch (t.type) {
    case TASK_UPLOAD:
      if (!t.Has(TASK_DIR_ENTRY)) console_.Note("uploaded " + what);
      break;
    case TASK_DOWNLOAD:
      console_.Note("downloaded " + what);
      break;
    case TASK_MAKE_DIR:
      if (t.text == kCopyMarker) {
        console_.Note("copied " + what);
        // The children can be queued only now, when the folder that is to hold them has been made.
        CopyChildren(t);
      } else {
        console_.Note("made " + what);
      }
      break;
    case TASK_COPY_FROM_SHARE:
      console_.Note("copied " + what);
      break;
    case TASK_MOVE:
      console_.Note("moved " + what);
      break;
    case TASK_RENAME:
      console_.Note("renamed " + what + " to " + ShownText(t.target));
      break;
    case TASK_REMARK:
      console_.Note("remark set on " + what);
      break;
    case TASK_DELETE:
      console_.Note("deleted " + what);
      break;
    case TASK_DOWNLOAD_LINK:
      // The link on stdout, one a line in the order asked, for scripts.
      console_.Out(ShownText(t.text) + "\n");
      console_.Note("link of " + what);
      break;
    default:
      break;
  }
}

// Queues one level: the files and folders directly inside the copied folder. A subfolder comes
// back here when its own marked task succeeds, so a tree is walked from the top down.
void TaskRun::CopyChildren(const DiskTask& t) {
  CKxDiskDataManager& model = disk_.Model();
  DiskItem* source = model.FindByPath(t.text2);
  // If the model no longer holds the source, nothing more is queued and the folder stays as it was
  // made.
  if (source == nullptr) return;
  std::vector<std::string> children;
  const std::string label = Describe(t);
  for (auto& f : source->files) {
    children.push_back(model.GetItemPath(f.get()));
    // Labels are entered before the tasks are queued, since Describe needs them at the first
    // event. A file a.jpg in a folder shown as Photos becomes "Photos/a.jpg", and deeper levels
    // extend that label in turn.
    labels_[children.back()] = label + "/" + f->name;
  }
  for (auto& d : source->subDirs) {
    children.push_back(model.GetItemPath(d.get()));
    labels_[children.back()] = label + "/" + d->name;
  }
  // The children go to the first engine, whichever engine finished the folder. Wait sees them in
  // its queue and keeps running.
  engine_.QueueCopyFromFriends(children, t.secondNumber);
}

}  // namespace kx::cli
