#include "cli/taskrun.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/console.h"
#include "cli/progress.h"
#include "engine/downloadfiles.h"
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
constexpr uint32_t kRedrawMs = 200;

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool IsTransfer(const DiskTask& t) { return t.type == TASK_UPLOAD || t.type == TASK_DOWNLOAD; }

}  // namespace

std::string ShownText(const std::string& gbk) {
  std::string utf8;
  return GbkToUtf8(gbk, &utf8) ? utf8 : gbk;
}

std::string FailureText(int32_t result, int32_t type, const std::string& localFile) {
  if (result == kTaskConnectionClosed) return "the connection to the disk service was lost";
  if (result != kTaskLocalFileUnreadable || type != TASK_DOWNLOAD) return ShownText(ResultText(result));
  struct stat st {};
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

std::string ShownPath(const std::string& enginePath) {
  return LocalNamesUtf8() ? SystemPath(enginePath) : ShownText(enginePath);
}

bool EngineLocalPath(const std::string& utf8, std::string* enginePath) {
  std::string name;
  if (!Utf8ToGbk(GetFileNamePart(utf8), &name)) return false;
  *enginePath = EnginePath(utf8);
  return true;
}

TaskRun::TaskRun(DiskAccess& disk, Console& console, std::string command, ReplacePolicy replace)
    : disk_(disk), console_(console), command_(std::move(command)), prompts_(console, replace) {
  std::string password;
  if (disk_.DiskPassword(&password)) prompts_.SetDiskPassword(password);
  WipeSecret(&password);
  engine_.Attach(&disk_.Model(), disk_.Core());
  engine_.SetPrompts(&prompts_);
  engine_.SetSpeedLimits(disk_.Options().uploadLimit, disk_.Options().downloadLimit);
  // Nothing is opened after a download from the command line.
  engine_.SetShellOpen([](const std::string&, bool) { return false; });
  engine_.ListingArrived.Register(
      this,
      [this](int32_t code, const DiskListing& listing) {
        if (code == 0) disk_.Model().ApplyRootListing(listing);
      },
      alive_);
  engine_.TaskStateChanged.Register(this, &TaskRun::OnStateChanged, alive_);
}

TaskRun::~TaskRun() {
  alive_.Clear();
  console_.EndProgress();
}

void TaskRun::Fail(const std::string& text) {
  ++failed_;
  console_.Error(command_ + ": " + text);
}

int TaskRun::Wait() {
  engine_.RunQueue();
  MessageLoop& loop = MessageLoop::Instance();
  // The engine's own alarms end a task that hears nothing; no limit of the whole run here.
  while (engine_.CurrentTask() != nullptr || engine_.QueuedCount() != 0) {
    loop.RunUntil([this] { return engine_.CurrentTask() == nullptr && engine_.QueuedCount() == 0; }, kPollMs);
    DrawProgress();
  }
  loop.RunUntilIdle();
  console_.EndProgress();
  return failed_ == 0 && prompts_.Failures() == 0 ? kExitOk : kExitFailed;
}

void TaskRun::DrawProgress() {
  const DiskTask* t = engine_.CurrentTask();
  if (!console_.ShowsProgress() || t == nullptr || !IsTransfer(*t)) return;
  if (t->state != kStateSending && t->state != kStateReceiving) return;
  const uint32_t now = TickCountMs();
  if (lastDrawn_ != 0 && now - lastDrawn_ < kRedrawMs) return;
  lastDrawn_ = now;
  ProgressSample sample;
  sample.name = ShownPath(GetFileNamePart(Describe(*t)));
  sample.total = t->firstNumber;
  sample.done = engine_.CurrentOffset();
  sample.bytesPerSecond = engine_.CurrentSpeed();
  console_.Progress(FormatProgressLine(sample, TerminalColumns()));
}

std::string TaskRun::Describe(const DiskTask& t) const {
  std::string key;
  switch (t.type) {
    case TASK_UPLOAD:
      return t.path;
    case TASK_DOWNLOAD: {
      std::string final;
      return FinalPathOf(t.target, &final) ? final : t.target;
    }
    case TASK_MAKE_DIR:
      key = t.text == kCopyMarker ? t.text2 : t.path;
      break;
    case TASK_DISK_PASSWORD:
      return "the disk password";
    default:
      key = t.path;
      break;
  }
  const auto it = labels_.find(key);
  if (it != labels_.end()) return it->second;
  return GetFileNamePart(key.empty() || key.back() != '\\' ? key : key.substr(0, key.size() - 1));
}

void TaskRun::OnStateChanged(const DiskTask& t) {
  if (t.state == kStateRetrying) {
    console_.Note(command_ + ": " + ShownPath(Describe(t)) + ": " + ShownText(ResultText(t.result)) + "; trying again");
    return;
  }
  if (t.state == kStateFinished || t.state == kStateOpening) OnFinished(t);
}

void TaskRun::OnFinished(const DiskTask& t) {
  if (t.type == TASK_REFRESH || t.type == TASK_KEEPALIVE) return;
  const std::string what = ShownPath(Describe(t));
  if (t.result != kTaskOk) {
    ++failed_;
    console_.Error(command_ + ": " + what + ": " + FailureText(t.result, t.type, SystemPath(t.target)) + " (" +
                   std::to_string(t.result) + ")");
    return;
  }
  ++succeeded_;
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
    default:
      break;
  }
}

void TaskRun::CopyChildren(const DiskTask& t) {
  CKxDiskDataManager& model = disk_.Model();
  DiskItem* source = model.FindByPath(t.text2);
  if (source == nullptr) return;
  std::vector<std::string> children;
  const std::string label = Describe(t);
  for (auto& f : source->files) {
    children.push_back(model.GetItemPath(f.get()));
    labels_[children.back()] = label + "/" + f->name;
  }
  for (auto& d : source->subDirs) {
    children.push_back(model.GetItemPath(d.get()));
    labels_[children.back()] = label + "/" + d->name;
  }
  engine_.QueueCopyFromFriends(children, t.secondNumber);
}

}  // namespace kx::cli
