/*
 * Builds and runs the pane window: OnCreate makes the child controls and hands the transfer
 * engines to the container, and Place divides the client area among them. Rows are taken off the
 * bottom edge and off the top edge, and the container gets what is left between. Opening the disk
 * arrives as messages: kMsgOpeningBegan turns the wait state on, and kMsgRootListing ends it
 * through OnRootListing, which uses firstOpen_ to choose between the message panel and a message
 * box. Typed or chosen addresses go to the container, which reports back through folderShown so
 * that the address box follows.
 */
#include "ui/panedialog.h"

#include <richedit.h>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"
#include "ui/upgradetipdlg.h"

namespace kx {

namespace {

// Row heights in pixels. kAddressHeight sizes the label alone; Place measures the combo box
// itself.
constexpr int kAddressHeight = 22;
constexpr int kMessageHeight = 36;
constexpr int kHintHeight = 20;
constexpr int kGap = 2;

// Rich Edit 2.0, from the system folder only.
bool LoadRichEdit() {
  // Loaded on the first call and kept loaded, because the RichEdit20A window class needs its DLL.
  // A failed load is remembered as well, so later calls do not try again.
  static HMODULE module = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr;
}

std::string WindowText(HWND window) {
  if (!window) return std::string();
  // A rich edit counts characters here, and a GBK character takes two bytes.
  const int n = GetWindowTextLengthA(window);
  // Five characters give 11 bytes: room for ten bytes of text and the closing zero.
  std::string text(static_cast<size_t>(n > 0 ? n : 0) * 2 + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  // The returned count leaves out the closing zero, so this cuts the padding; a failed read gives
  // an empty string.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

CDiskPaneDialog::CDiskPaneDialog() = default;

CDiskPaneDialog::~CDiskPaneDialog() {
  // The stock font OnCreate may fall back on is not kept in font_, so what is deleted here is the
  // pane's own.
  if (font_) DeleteObject(font_);
}

bool CDiskPaneDialog::Create(HWND frame, CKxDiskDataManager* data, IKxCore* core, CommandTarget* commands,
                             HIMAGELIST menuIcons) {
  // Stored before the window is made, because OnCreate runs during that call and passes these on
  // to the engines and the container.
  data_ = data;
  core_ = core;
  commands_ = commands;
  menuIcons_ = menuIcons;
  if (!RegisterWindowClass(kClassName, 0, GetSysColorBrush(COLOR_BTNFACE))) return false;
  // The window starts hidden and with no size; OnSize lays the children out once it gets one.
  const RECT none = {0, 0, 0, 0};
  return Window::Create(kClassName, WS_EX_CONTROLPARENT, WS_CHILD | WS_CLIPCHILDREN, nullptr, none, frame,
                        kPaneDialogId);
}

// A false return gives up the window. The address label is the one child whose absence is
// tolerated; the combo box, message panel, hint line, container, search bar and status panel are
// required.
bool CDiskPaneDialog::OnCreate(const CREATESTRUCTA&) {
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd(), GWLP_HINSTANCE));
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font_ = CreateFontIndirectA(&metrics.lfMessageFont);
  }
  HFONT font = font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Children are made with no size because Place positions them later. The font is set on each
  // one, since a new control would otherwise draw in the system font.
  auto child = [&](DWORD exStyle, const char* cls, DWORD style, UINT id) {
    HWND w = CreateWindowExA(exStyle, cls, "", WS_CHILD | style, 0, 0, 0, 0, hwnd(),
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), module, nullptr);
    if (w) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w;
  };
  addressLabel_ = child(0, "STATIC", WS_VISIBLE | SS_CENTERIMAGE | SS_NOPREFIX, 0xFFFF);
  if (addressLabel_) SetWindowTextA(addressLabel_, LoadKxString(kIdsAddress).c_str());
  HWND combo =
      child(0, WC_COMBOBOXA, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, kIdAddressBox);
  if (!combo || !address_.Attach(combo)) return false;
  // Made without WS_VISIBLE, so the panel starts hidden and MessageShown is false. The plain edit
  // is the fallback when the rich edit DLL does not load; it shows the text but cannot draw links.
  message_ = LoadRichEdit() ? child(0, "RichEdit20A", ES_MULTILINE | ES_READONLY | WS_BORDER, kIdMessagePanel)
                            : child(0, "EDIT", ES_MULTILINE | ES_READONLY | WS_BORDER, kIdMessagePanel);
  if (!message_) return false;
  // Without this mask a rich edit sends no EN_LINK, and a click on the retry link would not reach
  // OnNotify.
  SendMessageA(message_, EM_SETEVENTMASK, 0, ENM_LINK);
  SendMessageA(message_, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_INFOBK));
  hintLine_ = child(0, "STATIC", WS_VISIBLE | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, kIdHintLine);
  if (!hintLine_) return false;
  // Made before the container, which takes them; they report to it and the panel once tasks run.
  auto engines = std::make_unique<DiskEngines>(&container_, data_, core_, &status_);
  engines->SetOwner(GetAncestor(hwnd(), GA_ROOT));
  // The member is tested at the time of each report, so originReport may be set after Create or
  // left empty.
  engines->originReport = [this](int32_t kind, uint32_t cookie) {
    if (originReport) originReport(kind, cookie);
  };
  if (!container_.Create(hwnd(), data_, core_, commands_, menuIcons_, std::move(engines))) return false;
  container_.folderShown = [this] { UpdateAddress(); };
  if (!searchBar_.Create(hwnd())) return false;
  if (!status_.Create(hwnd())) return false;
  ShowWindow(status_.hwnd(), SW_SHOWNA);
  statusPanel_ = status_.hwnd();
  statusHeight_ = status_.PreferredHeight();
  return true;
}

// A null panel gets height 0, so its row disappears and the container grows into it.
void CDiskPaneDialog::SetStatusPanel(HWND panel, int height) {
  statusPanel_ = panel;
  statusHeight_ = panel ? height : 0;
  Place();
}

void CDiskPaneDialog::LayOut() { Place(); }

void CDiskPaneDialog::OnSize(int, int) { Place(); }

// Address box, container, message panel (while it shows), status panel, hint line.
void CDiskPaneDialog::Place() {
  // Size messages can arrive while OnCreate is still making the children; nothing is placed before
  // the hint line and the container exist.
  if (!hintLine_ || !container_.hwnd()) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int width = client.right;
  // `bottom` is the upper edge of what has been placed so far. In a client area 500 high with a
  // status panel of 60, the hint line starts at 480, the status panel at 420 and a shown message
  // panel at 384, which leaves the container ending at 382.
  int bottom = client.bottom - kHintHeight;
  if (bottom < 0) bottom = 0;
  MoveWindow(hintLine_, 4, bottom, width > 8 ? width - 8 : 0, kHintHeight, TRUE);
  if (statusPanel_) {
    bottom -= statusHeight_;
    MoveWindow(statusPanel_, 0, bottom, width, statusHeight_, TRUE);
  }
  // The tip is placed in screen coordinates, so it does not follow the layout unless it is moved
  // here.
  if (upgradeTip_ && upgradeTip_->IsOpen()) upgradeTip_->MoveTo(UpgradeTipPlace());
  if (MessageShown()) {
    bottom -= kMessageHeight;
    MoveWindow(message_, 0, bottom, width, kMessageHeight, TRUE);
    bottom -= kGap;
  }
  // The width of 36 stands in when no device context is available for measuring.
  SIZE label = {36, kAddressHeight};
  if (HDC dc = GetDC(addressLabel_)) {
    // A fresh device context holds the system font, so the label's own font is selected to get the
    // true width. The old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(addressLabel_, WM_GETFONT, 0, 0)));
    const std::string text = WindowText(addressLabel_);
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &label);
    SelectObject(dc, old);
    ReleaseDC(addressLabel_, dc);
  }
  // For a text 36 wide this is 44: the label covers 4 to 44 and the combo box begins at 44.
  const int labelWidth = label.cx + 8;
  // The search bar, while it shows, across the top; the address box and the rest below it.
  const int barHeight = searchBarShown_ ? searchBar_.Height() : 0;
  if (searchBarShown_) MoveWindow(searchBar_.hwnd(), 0, 0, width, barHeight, TRUE);
  MoveWindow(addressLabel_, 4, barHeight + kGap, labelWidth - 4, kAddressHeight, TRUE);
  // A drop-down combo's height is that of its list as well.
  MoveWindow(address_.hwnd(), labelWidth, barHeight + kGap, width > labelWidth + 2 ? width - labelWidth - 2 : 0, 200,
             TRUE);
  RECT combo = {};
  // The window rectangle of a closed combo box covers just the box, whose height follows its font.
  // With no search bar and a box 24 high, the container starts at 2 + 24 + 2 = 28.
  GetWindowRect(address_.hwnd(), &combo);
  const int top = barHeight + kGap + (combo.bottom - combo.top) + kGap;
  // In a very low pane the bottom rows can rise above `top`; the area then becomes empty instead
  // of having a negative height.
  RECT area = {0, top, width, bottom > top ? bottom : top};
  container_.LayOut(area);
}

void CDiskPaneDialog::ShowHint(const char* text) {
  hint_ = text ? text : "";
  SetWindowTextA(hintLine_, hint_.c_str());
}

std::string CDiskPaneDialog::MessageText() const { return MessageShown() ? WindowText(message_) : std::string(); }

// Shown in the pane, whether or not the frame itself is on the screen.
bool CDiskPaneDialog::MessageShown() const {
  return message_ && (GetWindowLongPtrA(message_, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string CDiskPaneDialog::AddressText() const { return address_.Text(); }

// The panel's text, with `link` (a part of it) drawn as a link that opens the disk again.
void CDiskPaneDialog::ShowMessage(const std::string& text, const std::string& link) {
  SetWindowTextA(message_, text.c_str());
  // Searching for an empty string would succeed at position 0, so no link is treated as not found.
  // A link that is not part of the text leaves the message plain.
  const size_t at = link.empty() ? std::string::npos : text.find(link);
  if (at != std::string::npos) {
    // Rich edit positions count characters; a GBK character is one of them.
    const LONG start = static_cast<LONG>(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(at), nullptr, 0));
    const LONG length =
        static_cast<LONG>(MultiByteToWideChar(CP_ACP, 0, link.data(), static_cast<int>(link.size()), nullptr, 0));
    // On a GBK system, a link of two characters after five others has `at` 10 and 4 bytes, which
    // gives the range 5 to 7.
    CHARRANGE range = {start, start + length};
    // SCF_SELECTION formats what is selected, so the link is selected first and the selection is
    // dropped afterwards to keep it from showing.
    SendMessageA(message_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2A format = {};
    format.cbSize = sizeof format;
    format.dwMask = CFM_LINK;
    format.dwEffects = CFE_LINK;
    SendMessageA(message_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    CHARRANGE none = {0, 0};
    SendMessageA(message_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
  }
  // Shown before Place, which reserves the panel's row by looking at the visible style.
  // HideMessage keeps the same order.
  ShowWindow(message_, SW_SHOWNA);
  Place();
}

void CDiskPaneDialog::HideMessage() {
  SetWindowTextA(message_, "");
  ShowWindow(message_, SW_HIDE);
  Place();
}

// The address of the folder shown; each address shown once in the box's list.
void CDiskPaneDialog::UpdateAddress() {
  const std::string text = container_.AddressText();
  address_.SetText(text);
  if (text.empty()) return;
  HWND combo = address_.hwnd();
  // The search starts at the top of the list and ignores case, so addresses that differ in case
  // alone share an entry. New ones go in first place.
  if (SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())) ==
      CB_ERR) {
    SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  address_.SetText(text);
}

// Handles both outcomes of an opening. The wait cursor is ended first, whatever the result was.
void CDiskPaneDialog::OnRootListing(uint32_t code, const DiskListing* listing) {
  waitCursor_ = false;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  if (code != 0 || !listing) {
    if (firstOpen_) {
      const uint32_t text = ListingFailureText(code);
      // Just the text that offers a retry gets a link; other failures are shown as plain text.
      ShowMessage(LoadKxString(text), text == kIdsRefreshFailedRetry ? LoadKxString(kIdsRetryWord) : std::string());
    } else {
      container_.messageBox(LoadKxString(kIdsRefreshFailed), LoadKxString(kIdsTipTitle), MB_OK | MB_ICONERROR);
    }
  } else if (listing->folder == -1) {
    if (firstOpen_) HideMessage();
    container_.LandRootListing(*listing);
    if (firstOpen_) {
      const DiskAccountInfo& account = data_->AccountInfo();
      const std::string notice = UpgradeNotice(account.accountLevel, account.usedSpace, account.capacity);
      if (!notice.empty()) {
        // Each notice is stored as a pair, its text and then the mark, so a size of 2 means this
        // is the first one and its window is opened.
        notices_.push_back(notice);
        notices_.push_back(kUpgradeMark);
        if (notices_.size() == 2) ShowUpgradeTip(notice);
      }
    }
    container_.engines().ListSharingFriends();
  }
  if (firstOpen_) {
    // A failed first try leaves firstOpen_ set, so the next one shows the wait text, and its own
    // failure, in the panel again.
    if (code == 0) firstOpen_ = false;
    data_->PruneResumeRecords();
  }
}

void CDiskPaneDialog::ShowUpgradeTip(const std::string& notice) {
  HWND frame = GetParent(hwnd());
  // The click handler holds the frame's handle and not this pane. If the window cannot be shown,
  // the pointer is reset so that upgradeTip() gives null.
  upgradeTip_ = std::make_unique<CUpgradeTipDlg>(
      notice, true, [frame] { SendMessageA(frame, WM_COMMAND, MAKEWPARAM(kCmdUpgrade, 0), 0); });
  if (!upgradeTip_->Show(frame, UpgradeTipPlace())) upgradeTip_.reset();
}

// Just above the transfer status panel (or the hint line while there is none), at the pane's
// right edge; in a pane narrower than the notice, at its left edge, so that it stays inside.
POINT CDiskPaneDialog::UpgradeTipPlace() const {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  int bottom = client.bottom - kHintHeight - (statusPanel_ ? statusHeight_ : 0);
  // Keeps the tip's upper edge inside the pane: with a tip 100 high and a bottom of 60, bottom
  // becomes 100 and the tip starts at 0.
  if (bottom < CUpgradeTipDlg::kSize.cy) bottom = CUpgradeTipDlg::kSize.cy;
  int left = client.right - CUpgradeTipDlg::kSize.cx;
  if (left < 0) left = 0;
  POINT at = {left, bottom - CUpgradeTipDlg::kSize.cy};
  ClientToScreen(hwnd(), &at);
  return at;
}

// True means the message is used up and must not be dispatched. The focus is usually in the
// combo's inner edit, so children of the box count as the box.
bool CDiskPaneDialog::PreTranslate(MSG* msg) {
  if (!msg) return false;
  // Enter in the address box goes to the folder it names.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
      (msg->hwnd == address_.hwnd() || IsChild(address_.hwnd(), msg->hwnd))) {
    container_.GoToAddress(address_.Text());
    return true;
  }
  return container_.PreTranslate(*msg);
}

bool CDiskPaneDialog::OnCommand(UINT id, UINT code, HWND control) {
  if (id == kIdAddressBox && control) {
    // This notice can come before the edit part has taken the new choice, so the text is read from
    // the list entry.
    if (code == CBN_SELENDOK) {
      const LRESULT index = SendMessageA(control, CB_GETCURSEL, 0, 0);
      if (index != CB_ERR) {
        const LRESULT n = SendMessageA(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        // CB_GETLBTEXT also writes a closing zero, which needs the extra byte and is cut off
        // afterwards.
        std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
        // A choice while results show ends the search view first.
        if (!container_.ResultsShown() || container_.SearchCommand()) container_.GoToAddress(text);
      }
    }
    return true;
  }
  return Window::OnCommand(id, code, control);
}

bool CDiskPaneDialog::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->hwndFrom == message_ && header->code == EN_LINK) {
    const auto* link = reinterpret_cast<ENLINK*>(header);
    // The disk opens when the button is released. Other mouse messages over the link get result 0,
    // which lets the rich edit handle them as usual.
    if (link->msg == WM_LBUTTONUP) container_.OpenDisk();
    *result = 0;
    return true;
  }
  return Window::OnNotify(header, result);
}

LRESULT CDiskPaneDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The search bar's messages are taken first; the switch sees what OnSearchMessage declines.
  LRESULT searchResult = 0;
  if (OnSearchMessage(msg, wParam, lParam, &searchResult)) return searchResult;
  switch (msg) {
    case kMsgHint:
      // The container's hints take the status panel's space row; the hint line keeps the
      // frame's.
      if (!status_.hwnd()) {
        ShowHint(reinterpret_cast<const char*>(lParam));
        return 0;
      }
      hint_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
      status_.SetHint(hint_);
      return 0;
    case kMsgStatusRelayout:
      // The status panel's wanted height has changed, so it is read again and every row is placed
      // anew.
      if (status_.hwnd()) SetStatusPanel(status_.hwnd(), status_.PreferredHeight());
      return 0;
    case kMsgOpeningBegan:
      // The flag keeps the wait cursor through later mouse moves until the listing arrives;
      // SetCursor changes it at once, without waiting for a move.
      waitCursor_ = true;
      SetCursor(LoadCursor(nullptr, IDC_WAIT));
      if (firstOpen_) ShowMessage(LoadKxString(kIdsRefreshWait), std::string());
      return 0;
    case kMsgRootListing:
      OnRootListing(static_cast<uint32_t>(wParam), reinterpret_cast<const DiskListing*>(lParam));
      return 0;
    case WM_SETCURSOR:
      if (waitCursor_) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // TRUE stops the child under the mouse from putting its own cursor back.
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // Read-only edits ask for their colours here too, so the plain edit fallback gets the same
      // background as the labels. The system owns the brush, and it must not be deleted.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
