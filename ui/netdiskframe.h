// CKxNetDiskFrame: the disk window inside the host's panel. From top to bottom: the caption
// strip, the upper tool bar, the pane (tree and list), the lower tool bar. It owns the bars,
// their menus, the layout and the external request queues, and routes every other command to
// the pane, which decides whether it is possible.
#pragma once

#include <functional>
#include <string>

#include "model/diskdatamanager.h"
#include "plugin/diskframe.h"
#include "plugin/moduleapp.h"
#include "plugin/requests.h"
#include "ui/captionstrip.h"
#include "ui/diskpane.h"
#include "ui/framecommands.h"
#include "ui/panedialog.h"
#include "ui/requestprocessing.h"
#include "ui/toolbar.h"
#include "ui/window.h"

namespace kx {

class XPMenu;

class CKxNetDiskFrame final : public Window, public DiskFrame, public ModuleMessageHandler, private RequestSite {
 public:
  static constexpr char kClassName[] = "KxNetDiskFrame";
  static constexpr int kDropDownItemWidth = 90;
  static constexpr int kLowerChevronItemWidth = 100;

  explicit CKxNetDiskFrame(IKxCore* core);
  ~CKxNetDiskFrame() override;

  // DiskFrame. Once created, the object is freed with its window.
  bool CreateIn(HWND parent, UINT controlId) override;
  HWND Handle() const override { return hwnd(); }
  void ShowFrame(bool show, bool firstShow) override;
  void LayoutPanes() override { LayOut(); }
  void AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) override;
  bool AddPortraitRequest() override;
  void AddRefreshRequest(uint32_t folderId) override;
  // The upload engine's current task, as the pane's engines report it.
  UploadEngineState UploadEngine() const override;

  // ModuleMessageHandler: the host's idle time refreshes the bars' states.
  bool PreTranslateMessage(MSG* msg) override { return pane_ && pane_->PreTranslate(msg); }
  void OnIdle(LONG count) override;

  // The disk's data; every part of the window reaches it through the frame.
  CKxDiskDataManager& DataManager() { return data_; }
  // The root listing has arrived: the own root has folders.
  bool OwnRootHasSubfolders();

  // The pane asked for states and handed commands: the pane dialog, or another for tests.
  // Not owned; null leaves every pane command disabled.
  void SetPane(DiskPane* pane);
  DiskPane* pane() const { return pane_; }
  CDiskPaneDialog& paneDialog() { return paneDialog_; }
  ToolBar& upperBar() { return upper_; }
  ToolBar& lowerBar() { return lower_; }
  CCaptionStrip& captionStrip() { return caption_; }
  int viewMode() const { return viewMode_; }
  // The pictures of the context menu's new-folder and delete items: 0 normal, 1 lit.
  HIMAGELIST MenuIcons(int which) const { return menuIcons_[which ? 1 : 0]; }
  const ExternalRequests& Requests() const { return requests_; }
  // The pane's rectangle in the frame's client coordinates.
  RECT PaneRect() const;

  // Works the external requests off as far as the disk allows; false when nothing waited or
  // the documents folder, which holds the named upload folders, is missing.
  bool ProcessRequests();
  // The payment page with the user number and the value-added signature.
  std::string UpgradePageUrl() const;
  // The menus as they would open now (for the chevrons: of the bar's hidden buttons).
  void BuildDropDownMenu(UINT id, XPMenu& menu) const;
  void BuildChevronMenu(UINT chevronId, XPMenu& menu) const;

  // Pages opened with the shell's "open" verb (help, home page); tests record them instead.
  std::function<void(const std::string& url)> openPage;
  // The browse dialog for the upgrade page (title, address, width, height); the default is
  // the module's own (ShowWebPopup).
  std::function<void(const std::string& title, const std::string& url, int cx, int cy)> openBrowseDialog;
  // The folder for requested files whose folder is missing: the directory chooser titled
  // "选择上传目录" over the label given; false on Cancel. Tests answer it instead.
  std::function<bool(const std::string& label, uint32_t* folderId)> chooseUploadFolder;

  EventSource<int32_t, uint32_t> folderNotify;                  // never fired
  EventSource<int32_t, int32_t, int32_t, int32_t> layoutEvent;  // never fired
  EventSource<int32_t> captionSelect;                           // always 0

 protected:
  bool OnCreate(const CREATESTRUCTA& create) override;
  void OnSize(int cx, int cy) override;
  bool OnCommandId(UINT id) override;
  bool OnUpdateCommand(CommandState& state) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;
  void OnFinalMessage() override;

 private:
  bool CreateBars();
  void LayOut();
  void ShowDropDown(UINT id, const RECT& button);
  void ShowChevron(UINT chevronId);
  void OpenUpgradePage();
  void OpenWebPage(const std::string& path);
  void ShowAbout();
  // The pane's snapshot, with what the frame's data says of the root.
  PaneSelection PaneState();
  bool ChooseFolderInDialog(const std::string& label, uint32_t* folderId);

  // RequestSite: the pane and the chooser for the request processing.
  bool OpeningRoot() const override { return pane_ && pane_->OpeningRoot(); }
  void OpenDisk() override {
    if (pane_) pane_->OpenDisk();
  }
  bool RefreshFolder(uint32_t id) override { return pane_ && pane_->RefreshFolder(id); }
  bool ChooseUploadFolder(const std::string& label, uint32_t* folderId) override {
    return chooseUploadFolder && chooseUploadFolder(label, folderId);
  }
  void ProcessAgain() override { ProcessRequests(); }

  IKxCore* core_;
  CKxDiskDataManager data_;
  CDiskPaneDialog paneDialog_;
  DiskPane* pane_ = &paneDialog_;
  int viewMode_ = kViewTree;
  CCaptionStrip caption_;
  ToolBar upper_;
  ToolBar lower_;
  ExternalRequests requests_;
  bool processing_ = false;  // inside ProcessRequests (the chooser runs a message loop)
  bool processAgain_ = false;
  HIMAGELIST menuIcons_[2] = {nullptr, nullptr};
  bool ownedByWindow_ = false;
};

}  // namespace kx
