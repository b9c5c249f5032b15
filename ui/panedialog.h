// The pane dialog (140) between the frame's tool bars: the address box above the pane
// container, the message panel below it, the place of the transfer status panel, and the hint
// line at the bottom. It answers the frame for the pane (ui/diskpane.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/diskdatamanager.h"
#include "ui/diskpane.h"
#include "ui/panecontainer.h"
#include "ui/prettycombo.h"
#include "ui/searchbar.h"
#include "ui/transferstatus.h"
#include "ui/window.h"

namespace kx {

class CUpgradeTipDlg;

constexpr UINT kPaneDialogId = 140;
constexpr UINT kIdAddressBox = 1020;
constexpr UINT kIdMessagePanel = 1028;
constexpr UINT kIdHintLine = 1040;

class CDiskPaneDialog final : public Window, public DiskPane {
 public:
  static constexpr char kClassName[] = "KxDiskPaneDialog";
  static constexpr char kUpgradeMark[] = "SHOW_UPGRADE";

  CDiskPaneDialog();
  ~CDiskPaneDialog() override;

  // `commands` is the frame; `menuIcons` the context menu's pictures.
  bool Create(HWND frame, CKxDiskDataManager* data, IKxCore* core, CommandTarget* commands, HIMAGELIST menuIcons);

  // DiskPane.
  PaneSelection Selection() const override { return container_.Selection(); }
  bool OpeningRoot() const override { return container_.busy(); }
  void OpenDisk() override { container_.OpenDisk(); }
  bool RefreshFolder(uint32_t id) override { return container_.RefreshFolder(id); }
  void RunCommand(UINT id) override { container_.RunCommand(id); }
  void ShowHint(const char* text) override;
  void LayOut() override;
  bool PreTranslate(MSG* msg) override;

  CDiskPaneViewContainer& container() { return container_; }
  const CDiskPaneViewContainer& container() const { return container_; }
  bool firstOpen() const { return firstOpen_; }
  bool waitCursor() const { return waitCursor_; }
  // The message panel's text ("" while it is hidden), the last hint (the container's, shown in
  // the status panel, or the frame's, in the hint line) and the address box's.
  std::string MessageText() const;
  bool MessageShown() const;
  std::string HintText() const { return hint_; }
  std::string AddressText() const;
  const std::vector<std::string>& notices() const { return notices_; }
  CSearchBar& searchBar() { return searchBar_; }
  bool searchBarShown() const { return searchBarShown_; }
  // The upgrade notice's window, null until one is shown.
  CUpgradeTipDlg* upgradeTip() const { return upgradeTip_.get(); }

  // The transfer status panel's window, laid out below the message panel once it exists.
  void SetStatusPanel(HWND panel, int height);
  CTransferStatusDlg& statusPanel() { return status_; }

  // The upload engine's report for a task of a host request (kind 16 progress, 1 ended).
  std::function<void(int32_t kind, uint32_t cookie)> originReport;

 protected:
  bool OnCreate(const CREATESTRUCTA& create) override;
  void OnSize(int cx, int cy) override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnRootListing(uint32_t code, const DiskListing* listing);
  void ShowMessage(const std::string& text, const std::string& link);
  void HideMessage();
  void UpdateAddress();
  void ShowUpgradeTip(const std::string& notice);
  POINT UpgradeTipPlace() const;
  void Place();
  // The search bar's messages (ui/panesearch.cpp); false for any other message.
  bool OnSearchMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

  std::vector<std::string> notices_;
  // Before the container, whose engines report to it until they go.
  CTransferStatusDlg status_;
  CDiskPaneViewContainer container_;
  CPrettyComboBox address_;
  HWND addressLabel_ = nullptr;
  HWND message_ = nullptr;
  HWND hintLine_ = nullptr;
  HWND statusPanel_ = nullptr;
  int statusHeight_ = 0;
  HFONT font_ = nullptr;
  CKxDiskDataManager* data_ = nullptr;
  IKxCore* core_ = nullptr;
  CommandTarget* commands_ = nullptr;
  HIMAGELIST menuIcons_ = nullptr;
  bool firstOpen_ = true;
  bool waitCursor_ = false;
  std::string hint_;
  std::unique_ptr<CUpgradeTipDlg> upgradeTip_;
  CSearchBar searchBar_;
  bool searchBarShown_ = false;
  std::string savedAddress_;  // the address box's text before the first search
};

}  // namespace kx
