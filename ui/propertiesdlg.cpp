/*
 * Shows the properties of one item or of several in a modeless dialog with tabs, whose pages are
 * dialogs of their own. AddSharePage has to come before Open, since OnInit builds the pages while
 * the window is created. OK passes the edited values to the callbacks and then destroys the
 * window; Cancel destroys it without calling them. After a successful Open the object deletes
 * itself in OnFinalMessage, so it must come from new.
 */
#include "ui/propertiesdlg.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/fileicons.h"

namespace kx {

namespace {

// Centres a page in the tab's display area.
void PlacePage(HWND tab, const RECT& tabRect, HWND page) {
  RECT area = tabRect;
  TabCtrl_AdjustRect(tab, FALSE, &area);
  RECT own = {};
  GetWindowRect(page, &own);
  const int cx = own.right - own.left;
  const int cy = own.bottom - own.top;
  // With an area from 10 to 310 and a page 200 wide, x is (10 + 310 - 200) / 2 = 60, which leaves
  // 50 on both sides.
  SetWindowPos(page, HWND_TOP, (area.left + area.right - cx) / 2, (area.top + area.bottom - cy) / 2, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW);
}
constexpr int kRemarkLimit = 64;

}  // namespace

CPropertyPage::~CPropertyPage() {
  if (hwnd()) DestroyWindow(hwnd());
}

LRESULT CPropertyPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (di->CtlType == ODT_STATIC && di->CtlID == IDC_PROP_ICON) {
      // The page asks itself for its background brush, so the icon's ground matches the dialog.
      // The fill must come first, as the icon is drawn transparent over it.
      FillRect(di->hDC, &di->rcItem, reinterpret_cast<HBRUSH>(SendMessageA(hwnd(), WM_CTLCOLORDLG,
                                                                            reinterpret_cast<WPARAM>(di->hDC),
                                                                            reinterpret_cast<LPARAM>(hwnd()))));
      const RECT& r = di->rcItem;
      // The icon is centred as 32 by 32: in an item 40 wide it starts 4 from the left edge.
      ImageList_Draw(SharedFileIcons(true), info_.icon, di->hDC, r.left + (r.right - r.left - 32) / 2,
                     r.top + (r.bottom - r.top - 32) / 2, ILD_TRANSPARENT);
      return TRUE;
    }
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

CItemGeneralPage::CItemGeneralPage(const ItemInfo& info) : CPropertyPage(IDD_PROPERTIES_GENERAL, info) {}

bool CItemGeneralPage::OnInit() {
  SetItemText(IDC_PROP_NAME, info_.name);
  SendMessageA(Item(IDC_PROP_NAME), EM_SETREADONLY, !info_.mayRename, 0);
  SetItemText(IDC_PROP_TYPE_LABEL, LoadKxString(info_.file ? kIdsFileTypeLabel : kIdsTypeLabel));
  SetItemText(IDC_PROP_TYPE, info_.type);
  // The limit holds for typing, not for text set by the program, so a longer stored remark is
  // still shown whole.
  SendMessageA(Item(IDC_PROP_REMARK), EM_LIMITTEXT, kRemarkLimit, 0);
  SetItemText(IDC_PROP_REMARK, info_.remark);
  SendMessageA(Item(IDC_PROP_REMARK), EM_SETREADONLY, !info_.mayRemark, 0);
  SetItemText(IDC_PROP_LOCATION, info_.location);
  SetItemText(IDC_PROP_SIZE, info_.size);
  SetItemText(IDC_PROP_CONTENTS, info_.contents);
  SetItemText(IDC_PROP_CREATED, info_.created);
  SetItemText(IDC_PROP_MODIFIED, info_.modified);
  if (info_.file) {
    // A file has no contents row; the rows above close up.
    ShowItem(IDC_PROP_CONTENTS, false);
    ShowItem(IDC_PROP_CONTENTS_LABEL, false);
    for (int id : {IDC_PROP_LOCATION, IDC_PROP_LOCATION_LABEL}) MoveItemBy(id, 0, 6);
    for (int id : {IDC_PROP_SIZE, IDC_PROP_SIZE_LABEL}) MoveItemBy(id, 0, 10);
  }
  return true;
}

std::string CItemGeneralPage::Name() const { return ItemText(IDC_PROP_NAME); }
std::string CItemGeneralPage::Remark() const { return ItemText(IDC_PROP_REMARK); }

CMultiItemPage::CMultiItemPage(const ItemInfo& info) : CPropertyPage(IDD_PROPERTIES_MULTI, info) {}

bool CMultiItemPage::OnInit() {
  SetItemText(IDC_MULTI_LOCATION, info_.location);
  SetItemText(IDC_MULTI_SIZE, info_.size);
  SetItemText(IDC_MULTI_CONTENTS, info_.contents);
  return true;
}

CPropertiesDlg::CPropertiesDlg(ItemInfo info, Apply apply)
    : Dialog(IDD_PROPERTIES), info_(std::move(info)), apply_(std::move(apply)) {}

CPropertiesDlg::~CPropertiesDlg() {
  share_.reset();
  general_.reset();
  multi_.reset();
  if (hwnd()) {
    // Destroying the window leads to OnFinalMessage, which would delete the object a second time
    // if owned_ were still set.
    owned_ = false;
    DestroyWindow(hwnd());
  }
}

Dialog* CPropertiesDlg::page() const {
  if (general_) return general_.get();
  return multi_.get();
}

bool CPropertiesDlg::Open(HWND owner) {
  if (!CreateModeless(owner)) return false;
  // Set after the window exists: when Open returns false the caller still owns the object.
  owned_ = true;
  ShowWindow(hwnd(), SW_SHOW);
  return true;
}

bool CPropertiesDlg::OnInit() {
  HWND tab = Item(IDC_PROP_TAB);
  const std::string general = LoadKxString(kIdsGeneralTab);
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>(general.c_str());
  SendMessageA(tab, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  Dialog* page = nullptr;
  if (info_.several) {
    multi_ = std::make_unique<CMultiItemPage>(info_);
    if (multi_->CreateModeless(hwnd())) page = multi_.get();
  } else {
    general_ = std::make_unique<CItemGeneralPage>(info_);
    if (general_->CreateModeless(hwnd())) page = general_.get();
  }
  if (page) PlacePage(tab, ItemRect(IDC_PROP_TAB), page->hwnd());
  // A selection of several items gets no share page, even when AddSharePage was called.
  if (wantShare_ && !info_.several) {
    share_ = std::make_unique<CSharePage>(shareSite_, Item(IDC_PROP_OK));
    if (share_->CreateModeless(hwnd())) {
      const std::string shareTab = LoadKxString(kIdsShareTab);
      item.pszText = const_cast<char*>(shareTab.c_str());
      SendMessageA(tab, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
      PlacePage(tab, ItemRect(IDC_PROP_TAB), share_->hwnd());
      // PlacePage also shows the page it places, so the share page is hidden again while the
      // general tab is in front.
      ShowWindow(share_->hwnd(), SW_HIDE);
    } else {
      // With share_ null and no second tab inserted, the rest of the dialog works as if no share
      // page had been asked for.
      share_.reset();
    }
  }
  return true;
}

void CPropertiesDlg::AddSharePage(ShareSite site, SetShare setShare) {
  shareSite_ = std::move(site);
  setShare_ = std::move(setShare);
  wantShare_ = true;
}

void CPropertiesDlg::SelectTab(int index) {
  HWND tab = Item(IDC_PROP_TAB);
  // Without a share page there is one tab, so index 1 is ignored.
  if (index < 0 || index >= TabCtrl_GetItemCount(tab)) return;
  // Setting the selection by message sends no TCN_SELCHANGE, so the pages are switched here by
  // hand. This lets OnOK use the same path as a click on a tab.
  TabCtrl_SetCurSel(tab, index);
  if (Dialog* general = page()) ShowWindow(general->hwnd(), index == 0 ? SW_SHOW : SW_HIDE);
  if (share_) {
    ShowWindow(share_->hwnd(), index == 1 ? SW_SHOW : SW_HIDE);
    share_->Shown(index == 1);
  }
}

bool CPropertiesDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom == IDC_PROP_TAB && header->code == TCN_SELCHANGE) {
    SelectTab(TabCtrl_GetCurSel(Item(IDC_PROP_TAB)));
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

bool CPropertiesDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_PROP_OK && code == BN_CLICKED) {
    OnOK();
    return true;
  }
  if (id == IDC_PROP_CANCEL && code == BN_CLICKED) {
    OnCancel();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CPropertiesDlg::OnOK() {
  // Copied before the share page handles OK, because setShare_ gets this earlier state together
  // with the list as it stands afterwards.
  const ShareSite before = shareSite_;
  const CSharePage::Answer share = share_ ? share_->OnDialogOK() : CSharePage::Answer::kNoChange;
  // The share page wants the dialog kept open. Its tab comes to the front, and neither the name
  // and remark nor the sharing has been passed on yet.
  if (share == CSharePage::Answer::kStay) {
    SelectTab(1);
    return;
  }
  ShowWindow(hwnd(), SW_HIDE);
  // The texts are read from the page's edits, so this has to happen before the window is
  // destroyed. With several items general_ is null and apply_ is not called.
  if (general_ && apply_) apply_(general_->Name(), general_->Remark());
  if (share == CSharePage::Answer::kChange && setShare_) setShare_(before, shareSite_.list);
  // This stays the last statement, since OnFinalMessage may delete the object and no member can be
  // used after that.
  DestroyWindow(hwnd());
}

void CPropertiesDlg::OnCancel() {
  if (share_) share_->OnDialogCancel();
  ShowWindow(hwnd(), SW_HIDE);
  DestroyWindow(hwnd());
}

void CPropertiesDlg::OnFinalMessage() {
  // The closed callback runs while the object still exists; whoever keeps a pointer to an owned
  // dialog has to drop it here.
  if (closed) closed();
  if (owned_) delete this;
}

}  // namespace kx
