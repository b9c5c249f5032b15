// What the panes ask of the task engines: opening the disk, listings, and the operations the
// user asks for once the panes' own checks have passed. Paths are tree paths (GBK). Until the
// engines are wired in, RecordedEngines keeps the calls and runs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/diskframe.h"

namespace kx {

struct DiskItem;
struct DiskTask;

class PaneEngines {
 public:
  virtual ~PaneEngines() = default;
  // True while no engine runs or waits with a task.
  virtual bool Idle() const = 0;
  // True while a task of the item at `path` is unfinished.
  virtual bool ItemBusy(const std::string& path) const = 0;
  // The unfinished task of an item, null when none (or unknown).
  virtual const DiskTask* TaskOf(const DiskItem* /*item*/) const { return nullptr; }

  // The upload engine: the root listing, listings of one folder, the sharing friends.
  virtual void OpenRoot() = 0;
  virtual void ListFolder(uint32_t folderId) = 0;
  virtual void ListSharingFriends() = 0;
  // The operation engine.
  virtual void MakeDir(const std::string& parentPath, const std::string& name) = 0;
  virtual void Rename(const std::string& path, const std::string& name) = 0;
  virtual void Delete(const std::string& path, int32_t favoritesFlag) = 0;
  virtual void Move(const std::vector<std::string>& paths, uint32_t targetId) = 0;
  virtual void Remark(const std::string& path, const std::string& remark) = 0;
  // A friend's items copied into an own folder.
  virtual void CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) = 0;
  // Transfers: the upload engine asks for the files or the folder itself.
  virtual void Upload(const std::string& folderPath, bool folder) = 0;
  virtual void Download(const std::vector<std::string>& paths) = 0;
  // A file downloaded into a new folder of the user's temporary folder and opened there.
  virtual void OpenFile(const std::string& path) = 0;
  // Any other command of the frame on the selection (sharing, mail, play, resume, ...).
  virtual void Command(unsigned id, const std::vector<std::string>& paths) = 0;

  // For other host components (`cookie` names the requester's sink, 0 for none):
  // the upload engine uploads these local files into the folder `folderId`;
  virtual void UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) = 0;
  // the operation engine creates a folder and calls `ended` once that task has ended, however;
  virtual void MakeRequestedDir(const std::string& parentPath, const std::string& name,
                                std::function<void()> ended) = 0;
  // the operation engine publishes the custom portrait the user has uploaded.
  virtual void PublishPortrait() = 0;
  // The downloads that failed since the last time, shown for resumption (message 2537).
  virtual void ShowFailedDownloads() {}
  // The upload engine's current task as a requester's sink sees it.
  virtual UploadEngineState UploadState() const { return UploadEngineState{}; }
};

// Keeps every call as one line of text ("MakeDir <parent>|<name>"), in order.
class RecordedEngines : public PaneEngines {
 public:
  std::vector<std::string> calls;
  bool idle = true;
  std::vector<std::string> busyPaths;

  bool Idle() const override { return idle; }
  bool ItemBusy(const std::string& path) const override;
  void OpenRoot() override { calls.push_back("OpenRoot"); }
  void ListFolder(uint32_t folderId) override { calls.push_back("ListFolder " + std::to_string(folderId)); }
  void ListSharingFriends() override { calls.push_back("ListSharingFriends"); }
  void MakeDir(const std::string& parentPath, const std::string& name) override {
    calls.push_back("MakeDir " + parentPath + "|" + name);
  }
  void Rename(const std::string& path, const std::string& name) override {
    calls.push_back("Rename " + path + "|" + name);
  }
  void Delete(const std::string& path, int32_t favoritesFlag) override {
    calls.push_back("Delete " + path + "|" + std::to_string(favoritesFlag));
  }
  void Move(const std::vector<std::string>& paths, uint32_t targetId) override;
  void Remark(const std::string& path, const std::string& remark) override {
    calls.push_back("Remark " + path + "|" + remark);
  }
  void CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) override;
  void Upload(const std::string& folderPath, bool folder) override {
    calls.push_back(std::string(folder ? "UploadFolder " : "UploadFiles ") + folderPath);
  }
  void Download(const std::vector<std::string>& paths) override;
  void OpenFile(const std::string& path) override { calls.push_back("OpenFile " + path); }
  void Command(unsigned id, const std::vector<std::string>& paths) override;
  void UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) override;
  void MakeRequestedDir(const std::string& parentPath, const std::string& name, std::function<void()> ended) override;
  void PublishPortrait() override { calls.push_back("PublishPortrait"); }

  // The `ended` calls of MakeRequestedDir not run yet, oldest first; a test runs them.
  std::vector<std::function<void()>> creationsRunning;
};

}  // namespace kx
