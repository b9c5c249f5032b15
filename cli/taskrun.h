// One engine for one kxdisk command: attached to the opened disk, its questions answered by
// ConsolePrompts, its listings applied to the model, the progress line drawn from its
// progress and speed, and every finished task reported with the engine's result text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "cli/consoleprompts.h"
#include "cli/operations.h"
#include "engine/kxdiskoptwnd2.h"

namespace kx::cli {

class TaskRun {
 public:
  TaskRun(DiskAccess& disk, Console& console, std::string command, ReplacePolicy replace);
  ~TaskRun();
  TaskRun(const TaskRun&) = delete;
  TaskRun& operator=(const TaskRun&) = delete;

  CKxDiskOptWnd2& Engine() { return engine_; }
  // Engine `index` of the command, each on a connection of its own (0 is Engine()); made and
  // wired on first use. Wait waits for all of them.
  CKxDiskOptWnd2& EngineAt(size_t index);
  ConsolePrompts& Prompts() { return prompts_; }
  CKxDiskDataManager& Model() { return disk_.Model(); }
  // How a finished task on `treePath` is named in messages (the path as the user wrote it).
  void Label(const std::string& treePath, const std::string& text) { labels_[treePath] = text; }
  // A failure found before anything was queued, with the exit status it stands for.
  void Fail(const std::string& text, int status = kExitFailed);
  // Runs until nothing is running or queued: kExitOk only when every task succeeded and no
  // error was shown. The last wait of a command ends with its summary; one between batches
  // (`last` false) does not.
  int Wait(bool last = true);
  bool Interrupted() const { return stopping_; }

  int Succeeded() const { return succeeded_; }
  int Failed() const { return failed_; }
  // "put: 3 of 4 files, 1.2 MiB in 0:02, 1 failed": what the command moved.
  std::string SummaryLine() const;

 private:
  void OnStateChanged(const DiskTask& task);
  void OnFinished(const DiskTask& task);
  // The remaining children of a friend's folder, once its copy exists in the own disk.
  void CopyChildren(const DiskTask& folderTask);
  void DrawProgress();
  void Wire(CKxDiskOptWnd2& engine);
  std::vector<CKxDiskOptWnd2*> Engines();
  std::string Describe(const DiskTask& task) const;

  DiskAccess& disk_;
  Console& console_;
  std::string command_;
  ConsolePrompts prompts_;
  CKxDiskOptWnd2 engine_;
  std::vector<std::unique_ptr<CKxDiskOptWnd2>> extra_;  // destroyed before engine_
  AliveMarker alive_;
  std::map<std::string, std::string> labels_;
  int succeeded_ = 0;
  int failed_ = 0;
  int status_ = kExitOk;  // the worst status of the failures
  // Files of transfers (folder entries left out): queued, done, failed, and their bytes.
  int transfersAdded_ = 0;
  int transfersDone_ = 0;
  int transfersFailed_ = 0;
  uint64_t bytesAdded_ = 0;
  uint64_t bytesDone_ = 0;
  uint32_t startTick_ = 0;
  bool stopping_ = false;  // Ctrl-C: the engine is being stopped
  bool changedDisk_ = false;  // a task that changes the disk ended
  uint32_t lastDrawn_ = 0;
};

// A text of the engines or the service (GBK) in UTF-8.
std::string ShownText(const std::string& gbk);
// What kxdisk says of a failed task: the module's text, or a clearer one where the module has
// only "内部错误" (a dropped connection; a download's local file that cannot be written, and why).
// `localFile` is the download's temporary file as the system names it.
std::string FailureText(int32_t result, int32_t type, const std::string& localFile);
// A path the engines hold (GBK, the platform's separator) as the terminal shows it.
std::string ShownPath(const std::string& enginePath);
// A local path from the command line (UTF-8) in the engines' form; false when its own name
// has no GBK form (the name it would take on the disk).
bool EngineLocalPath(const std::string& utf8, std::string* enginePath);

}  // namespace kx::cli
