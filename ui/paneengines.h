// What the panes ask of the task engines: opening the disk, listings, and the operations the
// user asks for once the panes' own checks have passed. Paths are tree paths (GBK).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/diskframe.h"
#include "protocol/sharerecords.h"

namespace kx {

class PaneEngines {
 public:
  virtual ~PaneEngines() = default;
  // True while no engine runs or waits with a task.
  virtual bool Idle() const = 0;
  // True while a task of the item at `path` is unfinished.
  virtual bool ItemBusy(const std::string& path) const = 0;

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
  // Transfers: the upload engine asks for the files or the folder itself to upload into the
  // folder `folderId`.
  virtual void Upload(uint32_t folderId, bool folder) = 0;
  virtual void Download(const std::vector<std::string>& paths) = 0;
  // A file downloaded into a new folder of the user's temporary folder and opened there.
  virtual void OpenFile(const std::string& path) = 0;
  // Any other command of the frame on the selection (sharing, mail, play, resume, ...).
  virtual void Command(unsigned id, const std::vector<std::string>& paths) = 0;

  // For other host components (`cookie` names the requester's sink, 0 for none):
  // the upload engine uploads these local files into the folder `folderId`;
  virtual void UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) = 0;
  // Downloads the tree paths into a local folder chosen by a drop (no folder dialog).
  virtual void DownloadInto(const std::vector<std::string>& treePaths, const std::string& folder) = 0;
  // the operation engine creates a folder and calls `ended` once that task has ended, however;
  virtual void MakeRequestedDir(const std::string& parentPath, const std::string& name,
                                std::function<void()> ended) = 0;
  // the operation engine publishes the custom portrait the user has uploaded.
  virtual void PublishPortrait() = 0;
  // The downloads that failed since the last time, shown for resumption (message 2537).
  virtual void ShowFailedDownloads() {}
  // The upload engine's current task as a requester's sink sees it.
  virtual UploadEngineState UploadState() const { return UploadEngineState{}; }
  // A folder's sharers, answered to `page` as `message` (wParam the code, lParam the numbers);
  // the page cancels what it still waits for before it goes.
  virtual void AskShareUsers(uint32_t /*folder*/, void* /*page*/, unsigned /*message*/) {}
  virtual void CancelShareUsers(void* /*page*/) {}
  // A folder's new share list with the friends it gains and loses.
  virtual void SetShare(uint32_t /*folder*/, const std::vector<uint32_t>& /*list*/,
                        const std::vector<uint32_t>& /*added*/, const std::vector<uint32_t>& /*removed*/) {}
  // The mail dialog's request, queued on the operation engine.
  virtual void Mail(const MailRequest& /*mail*/) {}
};

}  // namespace kx
