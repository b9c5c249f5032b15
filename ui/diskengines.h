// The task engines behind the panes: the pane container's upload engine (opening the disk,
// listings, the sharing friends, uploads), download engine and operation engine, and the pane
// dialog's own. Each has its own protocol center; all are attached to the frame's data manager
// and the host core, and ask the user through the module's dialogs. Their results are applied
// to the container's tree and list, their transfers reported to the status panel.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/kxdiskoptwnd2.h"
#include "notepad/disknotepad.h"
#include "ui/dialogprompts.h"
#include "ui/downloaderrordlg.h"
#include "ui/paneengines.h"
#include "ui/statusrules.h"
#include "ui/transferstatus.h"
#include "ui/transferwiring.h"

namespace kx {

class CDiskPaneViewContainer;

class DiskEngines final : public PaneEngines {
 public:
  // `status` may be null (no panel to report to); its buttons reach these engines while they
  // live. The container and the panel outlive the engines.
  DiskEngines(CDiskPaneViewContainer* container, CKxDiskDataManager* data, IKxCore* core, CTransferStatusDlg* status);
  ~DiskEngines() override;

  // The notepad once "打开网络记事本" has made it, else null.
  NotepadLauncher* notepad() { return notepad_.get(); }

  // PaneEngines.
  bool Idle() const override;
  bool ItemBusy(const std::string& path) const override;
  void OpenRoot() override;
  void ListFolder(uint32_t folderId) override;
  void ListSharingFriends() override;
  void MakeDir(const std::string& parentPath, const std::string& name) override;
  void Rename(const std::string& path, const std::string& name) override;
  void Delete(const std::string& path, int32_t favoritesFlag) override;
  void Move(const std::vector<std::string>& paths, uint32_t targetId) override;
  void Remark(const std::string& path, const std::string& remark) override;
  void CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) override;
  void Upload(uint32_t folderId, bool folder) override;
  void Download(const std::vector<std::string>& paths) override;
  void OpenFile(const std::string& path) override;
  void Command(unsigned id, const std::vector<std::string>& paths) override;
  void UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) override;
  void DownloadInto(const std::vector<std::string>& treePaths, const std::string& folder) override;
  void MakeRequestedDir(const std::string& parentPath, const std::string& name, std::function<void()> ended) override;
  void PublishPortrait() override;
  UploadEngineState UploadState() const override;
  void ShowFailedDownloads() override;
  void AskShareUsers(uint32_t folder, void* page, unsigned message) override;
  void CancelShareUsers(void* page) override;
  void SetShare(uint32_t folder, const std::vector<uint32_t>& list, const std::vector<uint32_t>& added,
                const std::vector<uint32_t>& removed) override;
  void Mail(const MailRequest& mail) override;
  // Links, online play, the player choice and portraits; false for any other command.
  bool ItemCommand(unsigned id, const std::vector<std::string>& paths);

  CKxDiskOptWnd2& upload() { return upload_; }
  CKxDiskOptWnd2& download() { return download_; }
  CKxDiskOptWnd2& operation() { return operation_; }
  CKxDiskOptWnd2& paneEngine() { return pane_; }
  DialogPrompts& prompts() { return prompts_; }
  // The owner of the dialogs and boxes.
  void SetOwner(HWND owner);

  // What to upload (several files, or one folder) and where downloads go; the system's
  // dialogs by default. False when the user cancelled.
  std::function<bool(bool folder, std::vector<std::string>* paths)> pickUploads;
  std::function<bool(std::string* folder)> pickDownloadFolder;
  // The local Favorites folder (empty when it cannot be found): the shell's by default.
  std::function<std::string()> favoritesFolder;
  // The password settings dialog, run modally: true on OK with the new password (or the
  // removal word) in `typed`. The module's dialog 233 by default.
  std::function<bool(bool hasPassword, std::function<bool(const std::string&)> check, std::string* typed)>
      askPasswordSettings;
  // The failed-downloads dialog, run modally: true on "续传(R)" with one flag per entry. The
  // module's dialog 194 by default.
  std::function<bool(const std::vector<FailedDownload>& entries, std::vector<bool>* resume)> askFailedDownloads;
  // The downloads that failed since the list was last shown (the file's key as the task
  // carries it, the temporary file, the code).
  struct Failed {
    std::string path;
    std::string target;
    int32_t result = 0;
  };
  const std::vector<Failed>& failedDownloads() const { return failed_; }
  // The upload engine's report for a task of a host request: kind 16 progress, 1 ended.
  std::function<void(int32_t kind, uint32_t cookie)> originReport;

 private:
  // Calls run from a message of their own, after the caller's stack has unwound.
  class Later final : public MessageWindow {
   public:
    void Run(std::function<void()> call);

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

   private:
    std::vector<std::function<void()>> calls_;
  };

  void Listen(CKxDiskOptWnd2& engine);
  void OnStateChanged(CKxDiskOptWnd2& engine, const DiskTask& task);
  void OnFinished(CKxDiskOptWnd2& engine, const DiskTask& task);
  void OnRootListing(int32_t code, const DiskListing& listing);
  void OnSharedListing(uint32_t uin, const DiskListing& listing);
  void OnLoginInfo(const LoginInfo& info);
  void ReportTransfer(CKxDiskOptWnd2& engine, const DiskTask& task);
  std::string TransferName(const DiskTask& task);
  void ApplyEdit(const DiskTask& task);
  void ChangePassword();
  // The notepad, made on its first use.
  NotepadLauncher& Notepad();

  AliveMarker alive_;
  CDiskPaneViewContainer* container_;
  CKxDiskDataManager* data_;
  CTransferStatusDlg* status_;
  HWND owner_ = nullptr;
  DialogPrompts prompts_;
  CKxDiskOptWnd2 upload_;
  CKxDiskOptWnd2 download_;
  CKxDiskOptWnd2 operation_;
  CKxDiskOptWnd2 pane_;
  EngineTransferControls<CKxDiskOptWnd2> controls_;
  // The row's redraws of a transfer's progress, per engine.
  ProgressRedrawLimit lastUpload_, lastDownload_;
  // The tree paths of every unfinished task, by task.
  std::map<const DiskTask*, std::vector<std::string>> unfinished_;
  std::vector<Failed> failed_;
  // What to call when a folder made for a request has ended, by task; the one being queued.
  std::map<const DiskTask*, std::function<void()>> requestedDirs_;
  std::function<void()> queuingRequestedDir_;
  Later later_;
  bool rootListingDelivered_ = false;
  int32_t lastOriginCode_ = 0;
  // The network notepad, made on the first "打开网络记事本" or note opened; last, so it goes before the engines.
  IKxCore* core_ = nullptr;
  std::unique_ptr<NotepadLauncher> notepad_;
};

}  // namespace kx
