#include "ui/netdiskframe.h"

#include <shellapi.h>

#include "browser/htmlbrowsedlg.h"
#include "kx_string_ids.h"
#include "platform/strings.h"
#include "plugin/application.h"
#include "res/ui_ids.h"
#include "ui/aboutdlg.h"
#include "ui/selectdirdlg.h"
#include "ui/uimodule.h"
#include "ui/websettings.h"
#include "ui/xpmenu.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/wipe.h"

namespace kx {

namespace {

constexpr int kUpgradeWidth = 630;
constexpr int kUpgradeHeight = 470;
constexpr COLORREF kMask = RGB(255, 0, 255);

enum class Tone { Normal, Grey };

// A picture as a pale grey: the control's own greying turns a filled picture into a blot.
void MakeGrey(HBITMAP bitmap) {
  // Only a 24-bit DIB section gives direct access to its pixels in the layout used below; other
  // bitmaps are left as they are.
  DIBSECTION dib = {};
  if (GetObjectA(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 24 || !dib.dsBm.bmBits) return;
  auto* bits = static_cast<BYTE*>(dib.dsBm.bmBits);
  for (LONG y = 0; y < dib.dsBm.bmHeight; ++y) {
    // Rows are padded to whole double words, so each row starts at a multiple of bmWidthBytes, not
    // of three times the width.
    BYTE* p = bits + y * dib.dsBm.bmWidthBytes;
    for (LONG x = 0; x < dib.dsBm.bmWidth; ++x, p += 3) {
      // Mask pixels keep their colour, or the image list would no longer find them as transparent.
      // The bytes lie in the order blue, green, red.
      if (RGB(p[2], p[1], p[0]) == kMask) continue;
      const int light = (p[2] * 30 + p[1] * 59 + p[0] * 11) / 100;
      // Squeezes the brightness into 150 to 240: black gives 150, 128 gives 150 + 45 = 195 and
      // white gives 240.
      p[0] = p[1] = p[2] = static_cast<BYTE>(150 + light * 90 / 255);
    }
  }
}

// The images of a strip bitmap of 16 x 16 pictures, plus an optional single picture.
HIMAGELIST LoadStrip(UINT bitmapId, UINT extraId, Tone tone = Tone::Normal) {
  // The list grows in width order of the strip: AddMasked cuts a wide bitmap into 16-pixel images
  // and copies them, so the bitmap can be deleted at once.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 12, 2);
  if (!list) return nullptr;
  for (UINT id : {bitmapId, extraId}) {
    if (!id) continue;
    HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageA(UiModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // One missing bitmap gives up the whole list, so the caller gets either every requested
    // picture or null.
    if (!bitmap) {
      ImageList_Destroy(list);
      return nullptr;
    }
    if (tone == Tone::Grey) MakeGrey(bitmap);
    ImageList_AddMasked(list, bitmap, kMask);
    DeleteObject(bitmap);
  }
  return list;
}

void ShellOpen(const std::string& url) { ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL); }

}  // namespace

CKxNetDiskFrame::CKxNetDiskFrame(IKxCore* core) : core_(core), data_(core, GetBaseFolder(false)) {
  openPage = ShellOpen;
  // The page carries the user's signature: the module's own dialog shows it, no other program.
  openBrowseDialog = [](const std::string& title, const std::string& url, int cx, int cy) {
    ShowWebPopup(url, title, cx, cy);
  };
  chooseUploadFolder = [this](const std::string& label, uint32_t* folderId) {
    return ChooseFolderInDialog(label, folderId);
  };
}

// The frame owns both icon lists, though the first is also handed to the pane dialog.
CKxNetDiskFrame::~CKxNetDiskFrame() {
  for (HIMAGELIST& list : menuIcons_) {
    if (list) ImageList_Destroy(list);
    list = nullptr;
  }
}

bool CKxNetDiskFrame::CreateIn(HWND parent, UINT controlId) {
  // A frame that already has a window refuses a second one.
  if (hwnd() || !RegisterWindowClass(kClassName, CS_HREDRAW | CS_VREDRAW, GetSysColorBrush(COLOR_BTNFACE))) {
    return false;
  }
  const RECT r = {0, 0, 1, 1};
  // The 1 x 1 size is only a start; LayOut follows the real size later. On failure ownedByWindow_
  // is still false, so OnFinalMessage does not delete the object and it stays with the caller.
  if (!Create(kClassName, 0, WS_CHILD | WS_CLIPCHILDREN, "", r, parent, controlId)) return false;
  // From here on the window frees the object.
  ownedByWindow_ = true;
  TheModuleApp().SetHandler(this);
  return true;
}

// The icons must be loaded before the pane dialog, which receives the first list. LayOut comes
// last, when all children exist.
bool CKxNetDiskFrame::OnCreate(const CREATESTRUCTA&) {
  if (!caption_.Create(hwnd()) || !CreateBars()) return false;
  menuIcons_[0] = LoadStrip(IDB_MENU_ICONS, 0);
  menuIcons_[1] = LoadStrip(IDB_MENU_ICONS_HOT, 0);
  if (!paneDialog_.Create(hwnd(), &data_, core_, this, menuIcons_[0])) return false;
  paneDialog_.container().processRequests = [this] { return ProcessRequests(); };
  paneDialog_.originReport = [this](int32_t kind, uint32_t cookie) { taskNotify.Fire(kind, cookie); };
  ShowWindow(paneDialog_.hwnd(), SW_SHOWNA);
  LayOut();
  return true;
}

bool CKxNetDiskFrame::CreateBars() {
  const bool alt = AltEdition();
  if (!upper_.Create(hwnd(), kUpperBarId, ToolBar::Edge::Top, this)) return false;
  const UINT upper = alt ? IDB_UPPER_ALT : IDB_UPPER;
  HIMAGELIST normal = LoadStrip(upper, 0);
  HIMAGELIST hot = LoadStrip(alt ? IDB_UPPER_HOT_ALT : IDB_UPPER_HOT, 0);
  upper_.SetImageLists(normal, hot, LoadStrip(upper, 0, Tone::Grey));
  if (!normal || !hot || !upper_.SetButtons(UpperButtons())) return false;
  upper_.SetDropDown(kCmdViewMenu);
  upper_.SetDropDown(kCmdHelpMenu);
  upper_.tipText = [this](UINT id) { return TipFor(id, PaneState().searchBar); };
  upper_.onDropDown = [this](UINT id, const RECT& button) { ShowDropDown(id, button); };

  if (!lower_.Create(hwnd(), kLowerBarId, ToolBar::Edge::Bottom, this)) return false;
  // The upgrade label's picture follows the buttons' in the same lists.
  const UINT label = alt ? IDB_UPGRADE_LABEL_ALT : IDB_UPGRADE_LABEL;
  const UINT lower = alt ? IDB_LOWER_ALT : IDB_LOWER;
  normal = LoadStrip(lower, label);
  hot = LoadStrip(alt ? IDB_LOWER_HOT_ALT : IDB_LOWER_HOT, label);
  lower_.SetImageLists(normal, hot, LoadStrip(lower, label, Tone::Grey));
  if (!normal || !hot || !lower_.SetButtons(LowerButtons())) return false;
  lower_.SetLabel(LoadKxString(kIdsUpgradeLabel), ImageList_GetImageCount(normal) - 1, LoadKxString(kIdsUpgradeHint));
  lower_.EnableLabel(true);
  return true;
}

bool CKxNetDiskFrame::OwnRootHasSubfolders() { return !data_.OwnRoot()->subDirs.empty(); }

// Without a pane the selection has its default values, but the subfolder flag still comes from
// data_, since it does not depend on what is selected.
PaneSelection CKxNetDiskFrame::PaneState() {
  PaneSelection selection = pane_ ? pane_->Selection() : PaneSelection();
  selection.ownRootHasSubfolders = OwnRootHasSubfolders();
  return selection;
}

void CKxNetDiskFrame::SetPane(DiskPane* pane) {
  pane_ = pane;
  // The new pane changes which commands are possible, so the buttons need a fresh look.
  RequestIdleUpdate(hwnd());
}

UploadEngineState CKxNetDiskFrame::UploadEngine() const { return paneDialog_.container().engines().UploadState(); }

// Takes the top from where the upper bar really stands, mapped from screen to client coordinates,
// so the caption height needs no separate sum. The rectangle counts as two points in that call.
RECT CKxNetDiskFrame::PaneRect() const {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  RECT upper = {};
  GetWindowRect(upper_.hwnd(), &upper);
  MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&upper), 2);
  RECT pane = {client.left, upper.bottom, client.right, client.bottom - lower_.Height()};
  if (pane.bottom < pane.top) pane.bottom = pane.top;
  return pane;
}

// Caption strip, upper bar, pane, lower bar; the pane takes what the bars leave.
void CKxNetDiskFrame::LayOut() {
  // A size change before both bars exist has nothing to place; OnCreate lays out once more at its
  // end.
  if (!upper_.hwnd() || !lower_.hwnd()) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int width = client.right - client.left;
  int top = 0;
  if (caption_.hwnd()) {
    MoveWindow(caption_.hwnd(), 0, 0, width, caption_.Height(), TRUE);
    top = caption_.Height();
  }
  MoveWindow(upper_.hwnd(), 0, top, width, upper_.Height(), TRUE);
  top += upper_.Height();
  int lowerTop = client.bottom - lower_.Height();
  // Keeps the pane's height from going negative. With a caption of 20, an upper bar of 40 and a
  // lower bar of 30, a height of 300 gives the pane 60 to 270; at 70 the lower bar moves from 40
  // to 60 and the pane gets no height.
  if (lowerTop < top) lowerTop = top;
  MoveWindow(lower_.hwnd(), 0, lowerTop, width, lower_.Height(), TRUE);
  if (paneDialog_.hwnd()) MoveWindow(paneDialog_.hwnd(), 0, top, width, lowerTop - top, TRUE);
  if (pane_) pane_->LayOut();
}

void CKxNetDiskFrame::OnSize(int, int) { LayOut(); }

void CKxNetDiskFrame::ShowFrame(bool show, bool firstShow) {
  if (!show) {
    ShowWindow(hwnd(), SW_HIDE);
    return;
  }
  ShowWindow(hwnd(), SW_SHOW);
  LayOut();
  if (firstShow) {
    // The disk is opened only if no subfolders are loaded and no opening is already under way,
    // which avoids a second request for the root.
    if (pane_ && !OwnRootHasSubfolders() && !pane_->OpeningRoot()) pane_->OpenDisk();
    // Fitting comes after LayOut, when the bars have their current width.
    upper_.FitButtons();
    lower_.FitButtons();
  }
  RequestIdleUpdate(hwnd());
}

void CKxNetDiskFrame::OnIdle(LONG count) {
  // Once per idle period, as the class library does it.
  if (count == 0 && hwnd() && IsWindowVisible(hwnd())) RunIdleUpdate(hwnd());
}

// --- External requests

void CKxNetDiskFrame::AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) {
  // With no pane yet the accepted request just stays in the queue.
  if (requests_.AddUploadRequest(paths, kind, cookie)) ProcessRequests();
}

bool CKxNetDiskFrame::AddPortraitRequest() {
  if (!requests_.AddPortraitRequest()) return false;
  ProcessRequests();
  return true;
}

void CKxNetDiskFrame::AddRefreshRequest(uint32_t folderId) {
  requests_.AddRefreshRequest(folderId);
  ProcessRequests();
}

// A run started while another is inside the chooser's message loop (a request that arrives
// meanwhile, a folder made at once) would change the queue under it: the outer run goes
// round again instead.
bool CKxNetDiskFrame::ProcessRequests() {
  if (!pane_) return false;
  if (processing_) {
    processAgain_ = true;
    // A nested call cannot give the outer run's result, so it reports whether requests are still
    // waiting.
    return !requests_.Empty();
  }
  processing_ = true;
  bool result = false;
  do {
    // Cleared before the run, not after it, so a request that arrives during the run causes
    // another round.
    processAgain_ = false;
    result = WorkOffRequests(requests_, data_, paneDialog_.container().engines(), *this);
  } while (processAgain_);
  processing_ = false;
  return result;
}

bool CKxNetDiskFrame::ChooseFolderInDialog(const std::string& label, uint32_t* folderId) {
  CSelectDirDlg dialog(&data_, LoadKxString(kIdsChooseUploadTitle), label);
  // `folderId` is written only after OK with a folder chosen; otherwise the caller's value stays.
  if (dialog.DoModal(hwnd()) != IDOK || !dialog.chosen()) return false;
  *folderId = dialog.chosenId();
  return true;
}

// --- Commands

bool CKxNetDiskFrame::OnUpdateCommand(CommandState& state) {
  const PaneSelection selection = PaneState();
  state = CommandStateFor(state.id, pane_ ? &selection : nullptr, viewMode_);
  // A chevron has something to show only while its bar hides buttons.
  if (state.id == kCmdUpperChevron || state.id == kCmdLowerChevron) {
    const ToolBar& bar = state.id == kCmdLowerChevron ? lower_ : upper_;
    state.enabled = state.enabled && !bar.HiddenButtons().empty();
  }
  return state.known;
}

bool CKxNetDiskFrame::OnCommandId(UINT id) {
  const CommandState state = QueryCommand(id);
  if (!state.known) return false;
  // What is not possible now does nothing, whoever sent it.
  if (!state.enabled) return true;
  switch (id) {
    case kCmdViewMenu:
    case kCmdHelpMenu:
      ShowDropDown(id, upper_.ButtonScreenRect(id));
      return true;
    case kCmdUpperChevron:
    case kCmdLowerChevron:
      ShowChevron(id);
      return true;
    case kCmdHelpPage:
      OpenWebPage("/function.htm");
      return true;
    case kCmdHomePage:
      OpenWebPage("/");
      return true;
    case kCmdUpgrade:
    case kCmdUpgradeAlias:
      OpenUpgradePage();
      return true;
    case kCmdFavorites:
      favoritesCommand.Fire();
      return true;
    case kCmdAbout:
      ShowAbout();
      return true;
    default:
      break;
  }
  if (!pane_) return true;
  if (const int mode = ViewModeOf(id)) viewMode_ = mode;
  pane_->RunCommand(id == kCmdDownloadAlias ? kCmdDownload : id);
  return true;
}

void CKxNetDiskFrame::BuildDropDownMenu(UINT id, XPMenu& menu) const {
  menu.SetItemWidth(id == kCmdViewMenu ? kDropDownItemWidth : 0);
  if (id == kCmdViewMenu) AddViewItems(menu);
  if (id == kCmdHelpMenu) AddHelpItems(menu);
}

void CKxNetDiskFrame::ShowDropDown(UINT id, const RECT& button) {
  XPMenu menu;
  BuildDropDownMenu(id, menu);
  // The menu opens at the button's lower left corner, so `button` must be in screen coordinates.
  if (menu.ItemCount() > 0) menu.Track(hwnd(), button.left, button.bottom);
}

void CKxNetDiskFrame::BuildChevronMenu(UINT chevronId, XPMenu& menu) const {
  // Any id but the lower chevron's means the upper bar. The bar's own image list goes along, as
  // the picture indices count within it.
  const ToolBar& bar = chevronId == kCmdLowerChevron ? lower_ : upper_;
  HIMAGELIST images = bar.images();
  menu.SetItemWidth(chevronId == kCmdLowerChevron ? kLowerChevronItemWidth : 0);
  bar.BuildChevronMenu(menu, [images](XPMenu& m, UINT id) { AddChevronItems(m, id, images); });
}

void CKxNetDiskFrame::ShowChevron(UINT chevronId) {
  ToolBar& bar = chevronId == kCmdLowerChevron ? lower_ : upper_;
  HIMAGELIST images = bar.images();
  bar.ShowChevronMenu([images](XPMenu& m, UINT id) { AddChevronItems(m, id, images); },
                      chevronId == kCmdLowerChevron ? kLowerChevronItemWidth : 0);
}

void CKxNetDiskFrame::ShowAbout() {
  CAboutDlg about(ServiceWebSite(), [this](const std::string& site) {
    if (openPage) openPage(site);
  });
  about.DoModal(hwnd());
}

void CKxNetDiskFrame::OpenWebPage(const std::string& path) {
  if (openPage) openPage(ServiceWebSite() + path);
}

// Builds the page's address with the user's number and signature in it, so the result is itself a
// secret and the caller has to wipe it.
std::string CKxNetDiskFrame::UpgradePageUrl() const {
  std::string url = ServiceWebSite() +
                    "/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=" + std::to_string(GetCurrentUin(core_)) +
                    "&clientkey=";
  ComPtr<IKxData> record;
  if (GetCurrentSysTempData(core_, record.Put())) {
    unsigned char key[kValueAddedSignatureSize] = {};
    // If the signature cannot be read, the address ends after "clientkey=". The buffer is wiped in
    // both cases.
    if (record->GetBytes(kKeySz32byteValueAddedSignature, key, sizeof key) == S_OK)
      url += HexText(key, sizeof key, true);
    WipeBytes(key, sizeof key);
  }
  return url;
}

void CKxNetDiskFrame::OpenUpgradePage() {
  if (!openBrowseDialog || !QueryCommand(kCmdUpgrade).enabled) return;
  std::string url = UpgradePageUrl();
  openBrowseDialog(LoadKxString(kIdsUpgradeTitle), url, kUpgradeWidth, kUpgradeHeight);
  WipeSecret(&url);
}

// --- Messages

LRESULT CKxNetDiskFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kMsgBarHint:
      // Answers 1 when there is no pane to show the hint and 0 when it was passed on. lParam is a
      // pointer to the text, which must stay valid until the message returns.
      if (!pane_) return 1;
      pane_->ShowHint(reinterpret_cast<const char*>(lParam));
      return 0;
    case kMsgBarLabelClick:
      OpenUpgradePage();
      return 0;
    case kMsgCaptionSelect:
      captionSelect.Fire(0);
      return 0;
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

void CKxNetDiskFrame::OnDestroy() {
  // Another frame may have registered itself since, and its entry must stay.
  if (TheModuleApp().Handler() == this) TheModuleApp().SetHandler(nullptr);
}

void CKxNetDiskFrame::OnFinalMessage() {
  // No member may be touched after this. The flag is set only once CreateIn has a window, so a
  // failed creation does not delete the object under its caller.
  if (ownedByWindow_) delete this;
}

}  // namespace kx
