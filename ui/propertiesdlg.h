// The properties of the selected items (dialog 164): the general page (165) of one item, with
// its name and remark editable where the pane allows, or the page of several items (166). The
// share page of a folder takes the second tab. Modeless, one per request; it frees itself when
// its window goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/sharepage.h"

namespace kx {

// What the pane says of its selection.
struct ItemInfo {
  bool several = false;  // the multi-item page
  bool file = false;
  bool mayRename = false;
  bool mayRemark = false;
  int icon = 0;     // in the system's small image list
  int overlay = 0;  // 13 for a partially uploaded file
  std::string name;
  std::string type;
  std::string remark;
  std::string location;
  std::string size;
  std::string created;
  std::string modified;
  std::string contents;
  uint32_t dirId = 0;
};

// A page draws the item's picture (1067) from the system's large file pictures.
class CPropertyPage : public Dialog {
 public:
  CPropertyPage(UINT templateId, const ItemInfo& info) : Dialog(templateId), info_(info) {}
  ~CPropertyPage() override;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const ItemInfo& info_;
};

class CItemGeneralPage : public CPropertyPage {
 public:
  explicit CItemGeneralPage(const ItemInfo& info);
  std::string Name() const;
  std::string Remark() const;

 protected:
  bool OnInit() override;
};

class CMultiItemPage : public CPropertyPage {
 public:
  explicit CMultiItemPage(const ItemInfo& info);

 protected:
  bool OnInit() override;
};

class CPropertiesDlg : public Dialog {
 public:
  // `apply` gets the general page's name and remark after OK.
  using Apply = std::function<void(const std::string& name, const std::string& remark)>;
  CPropertiesDlg(ItemInfo info, Apply apply);
  ~CPropertiesDlg() override;

  // Creates and shows the dialog; on false the caller still owns the object.
  bool Open(HWND owner);
  // Called once the window has gone, before the object is freed.
  std::function<void()> closed;

  const ItemInfo& info() const { return info_; }
  Dialog* page() const;

  // A folder's share page on the tab "共享"; before Open. `setShare` gets the folder's share state
  // as it was and the new list (empty: unshare) after an OK that changed it.
  using SetShare = std::function<void(const ShareSite& before, const std::vector<uint32_t>& list)>;
  void AddSharePage(ShareSite site, SetShare setShare);
  CSharePage* sharePage() const { return share_.get(); }
  // Shows the page of tab `index` (0 the general page, 1 the share page).
  void SelectTab(int index);

 protected:
  bool OnInit() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  void OnFinalMessage() override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;

 private:
  ItemInfo info_;
  Apply apply_;
  std::unique_ptr<CItemGeneralPage> general_;
  std::unique_ptr<CMultiItemPage> multi_;
  bool owned_ = false;
  ShareSite shareSite_;
  SetShare setShare_;
  bool wantShare_ = false;
  std::unique_ptr<CSharePage> share_;
};

}  // namespace kx
