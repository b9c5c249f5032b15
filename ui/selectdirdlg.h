// The directory chooser (dialog 185): a heading above a tree of the own disk's folders from
// "我的网络硬盘", the root expanded and selected; OK keeps the selected folder. Nodes carry folder
// ids, not items: a listing may replace the tree's items while the dialog runs.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdint>
#include <string>

#include "model/diskdatamanager.h"
#include "ui/dialog.h"

namespace kx {

class CSelectDirDlg : public Dialog {
 public:
  // An empty title or heading keeps the dialog's own ("选择网络硬盘目录", "选择目录").
  CSelectDirDlg(CKxDiskDataManager* data, std::string title = std::string(), std::string heading = std::string());
  ~CSelectDirDlg() override;

  // Whether OK chose a folder, and its id.
  bool chosen() const { return chosen_; }
  uint32_t chosenId() const { return chosenId_; }
  HWND tree() const;
  std::string heading() const;
  // The node of a folder id, null when the tree does not show it.
  HTREEITEM NodeOf(uint32_t dirId) const;

 protected:
  bool OnInit() override;
  void OnOK() override;

 private:
  void FillTree();

  CKxDiskDataManager* data_;
  std::string title_;
  std::string heading_;
  bool chosen_ = false;
  uint32_t chosenId_ = 0;
};

}  // namespace kx
