/*
 * Wraps a common tool bar in a window that draws the etched lines and an optional text label
 * around it. Create makes both windows, SetButtons fills the inner bar with the chevron as its
 * last button, and every change of buttons, label or size runs through LayOut, which gives the
 * label its room and then lets FitButtons hide what no longer fits. The hidden state kept in the
 * inner bar is what the chevron menu is later built from. Commands and hints travel up to the
 * owner window, while enabled and checked states are pulled from the command target on the idle
 * message.
 */
#include "ui/toolbar.h"

#include "platform/strings.h"
#include "ui/gdi.h"
#include "ui/xpmenu.h"

namespace kx {

namespace {

constexpr int kBorder = 2;  // an etched line: shadow and light
constexpr int kLabelGap = 4;
constexpr COLORREF kLabelText = RGB(0, 70, 200);

std::string LineOf(const std::string& text, int line) {
  const size_t nl = text.find('\n');
  if (line == 0) return nl == std::string::npos ? text : text.substr(0, nl);
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

}  // namespace

// The window goes first, so that the inner bar no longer uses the image lists when they are freed;
// a common tool bar does not free them itself.
ToolBar::~ToolBar() {
  Destroy();
  if (normal_) ImageList_Destroy(normal_);
  if (hot_) ImageList_Destroy(hot_);
  if (disabled_) ImageList_Destroy(disabled_);
}

std::string ToolBar::HintOf(UINT id) { return LineOf(LoadKxString(id), 0); }
std::string ToolBar::TipOf(UINT id) { return LineOf(LoadKxString(id), 1); }

// Both windows start with no size; the owner has to size this one, and OnSize then places the
// inner bar.
bool ToolBar::Create(HWND owner, UINT barId, Edge edge, CommandTarget* target) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  if (!RegisterWindowClass(kClassName, CS_HREDRAW | CS_VREDRAW, GetSysColorBrush(COLOR_BTNFACE))) return false;
  owner_ = owner;
  target_ = target;
  edge_ = edge;
  const RECT none = {0, 0, 0, 0};
  // A size message that arrives during this call finds toolbar_ still null, and LayOut returns at
  // once.
  if (!Window::Create(kClassName, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, none, owner, barId)) {
    return false;
  }
  // The CCS_ styles stop the control from sizing, aligning and edging itself, since LayOut places
  // it and Paint draws the lines.
  toolbar_ = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr,
                             WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN, 0,
                             0, 0, 0, hwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(barId)), nullptr, nullptr);
  if (!toolbar_) return false;
  // A tool bar made with CreateWindowEx must know the structure size before any button is added.
  SendMessageA(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Without this style a BTNS_DROPDOWN button shows no separate arrow.
  SendMessageA(toolbar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  // The tool bar adds a tool for each button to the tip it is given before its buttons.
  if (tip_.Create(hwnd())) SendMessageA(toolbar_, TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tip_.hwnd()), 0);
  // Replaces whatever was set before, so a caller's own tipText must be assigned after Create.
  tipText = TipOf;
  return true;
}

// A handle passed again in its old role is kept, so one list can be replaced alone. Create does
// not hand over lists set earlier, so call this once the inner bar exists. The roles need
// different lists, as each handle is destroyed on its own.
void ToolBar::SetImageLists(HIMAGELIST normal, HIMAGELIST hot, HIMAGELIST disabled) {
  if (normal_ && normal_ != normal) ImageList_Destroy(normal_);
  if (hot_ && hot_ != hot) ImageList_Destroy(hot_);
  if (disabled_ && disabled_ != disabled) ImageList_Destroy(disabled_);
  normal_ = normal;
  hot_ = hot;
  disabled_ = disabled;
  if (!toolbar_) return;
  SendMessageA(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal_));
  SendMessageA(toolbar_, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot_));
  SendMessageA(toolbar_, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled_));
}

bool ToolBar::SetButtons(const std::vector<ToolButton>& buttons) {
  if (!toolbar_ || buttons.empty()) return false;
  while (SendMessageA(toolbar_, TB_BUTTONCOUNT, 0, 0) > 0) SendMessageA(toolbar_, TB_DELETEBUTTON, 0, 0);
  std::vector<TBBUTTON> tb(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    tb[i] = {};
    tb[i].idCommand = static_cast<int>(buttons[i].id);
    tb[i].fsState = TBSTATE_ENABLED;
    tb[i].fsStyle = buttons[i].id ? BTNS_BUTTON : BTNS_SEP;
    // For a separator iBitmap is its width, and 0 asks for the default; a button with a negative
    // image gets none.
    tb[i].iBitmap = buttons[i].id ? (buttons[i].image >= 0 ? buttons[i].image : I_IMAGENONE) : 0;
  }
  // The chevron is found by this id from here on, so it must be nonzero and differ from the ids of
  // the other buttons.
  chevron_ = buttons.back().id;
  tb.back().iBitmap = I_IMAGENONE;
  if (!SendMessageA(toolbar_, TB_ADDBUTTONSA, tb.size(), reinterpret_cast<LPARAM>(tb.data()))) return false;
  // The width can be set only now, because the message finds the button by its command id.
  TBBUTTONINFOA info = {};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_SIZE;
  info.cx = kChevronWidth;
  SendMessageA(toolbar_, TB_SETBUTTONINFOA, chevron_, reinterpret_cast<LPARAM>(&info));
  LayOut();
  // New buttons start enabled until their target has been asked.
  RequestIdleUpdate(hwnd());
  return true;
}

// The present style is read first, so that only the drop-down bit is added. The arrow widens the
// button, hence the new layout; an unknown id changes nothing.
void ToolBar::SetDropDown(UINT id) {
  TBBUTTONINFOA info = {};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STYLE;
  if (SendMessageA(toolbar_, TB_GETBUTTONINFOA, id, reinterpret_cast<LPARAM>(&info)) < 0) return;
  info.fsStyle |= BTNS_DROPDOWN;
  SendMessageA(toolbar_, TB_SETBUTTONINFOA, id, reinterpret_cast<LPARAM>(&info));
  LayOut();
}

void ToolBar::EnableLabel(bool enabled) {
  if (enabled == labelEnabled_) return;
  labelEnabled_ = enabled;
  // The label lights up again only at the next mouse move over it after it is enabled.
  labelHot_ = false;
  if (hwnd()) InvalidateRect(hwnd(), &label_, TRUE);
}

// An empty text removes the label and gives its room back to the buttons; a negative image leaves
// the text alone.
void ToolBar::SetLabel(const std::string& text, int image, const std::string& hint) {
  labelText_ = text;
  labelImage_ = image;
  labelHint_ = hint;
  LayOut();
}

int ToolBar::Height() const {
  const int buttons = toolbar_ ? HIWORD(SendMessageA(toolbar_, TB_GETBUTTONSIZE, 0, 0)) : 0;
  // A top bar has one line, below the buttons; a bottom bar has one above and one below. Buttons
  // 22 high give 24 and 26.
  return buttons + (edge_ == Edge::Top ? kBorder : 2 * kBorder);
}

int ToolBar::ButtonCount() const {
  return toolbar_ ? static_cast<int>(SendMessageA(toolbar_, TB_BUTTONCOUNT, 0, 0)) : 0;
}

UINT ToolBar::IdAt(int index) const {
  TBBUTTON b = {};
  SendMessageA(toolbar_, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b));
  return static_cast<UINT>(b.idCommand);
}

BYTE ToolBar::StateAt(int index) const {
  TBBUTTON b = {};
  SendMessageA(toolbar_, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b));
  return b.fsState;
}

// By index, since every separator has the command id 0.
void ToolBar::SetStateAt(int index, BYTE state) {
  TBBUTTONINFOA info = {};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STATE | TBIF_BYINDEX;
  info.fsState = state;
  SendMessageA(toolbar_, TB_SETBUTTONINFOA, index, reinterpret_cast<LPARAM>(&info));
}

int ToolBar::WidthAt(int index) const {
  RECT r = {};
  SendMessageA(toolbar_, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
  return r.right - r.left;
}

// Walks from the left, adding widths, and hides everything from the first button that would leave
// no room for the chevron. In a client width of 100 with a chevron of 12, four buttons of 30 need
// 42, 72 and then 102, so the third and fourth are hidden. The chevron's room is counted even for
// the last button.
void ToolBar::FitButtons() {
  const int n = ButtonCount();
  if (n == 0) return;
  // Everything shown first, the chevron too: a hidden button has no width to measure.
  for (int i = 0; i < n; ++i) SetStateAt(i, StateAt(i) & ~TBSTATE_HIDDEN);
  int chevron = WidthAt(n - 1);
  // An implausible measured width would spoil the sums below, so the intended one takes its place.
  if (chevron < 0 || chevron > 20) chevron = kChevronWidth;
  RECT client = {};
  GetClientRect(toolbar_, &client);
  int hideFrom = -1;
  int sum = 0;
  for (int i = 0; i < n - 1; ++i) {
    sum += WidthAt(i);
    if (client.right < chevron + sum) {
      hideFrom = i;
      break;
    }
  }
  if (hideFrom >= 0) {
    // Later buttons go too, even narrow ones that would fit, so the menu continues the bar in
    // order.
    for (int i = hideFrom; i < n - 1; ++i) SetStateAt(i, StateAt(i) | TBSTATE_HIDDEN);
  } else {
    SetStateAt(n - 1, StateAt(n - 1) | TBSTATE_HIDDEN);
  }
  InvalidateRect(toolbar_, nullptr, TRUE);
}

bool ToolBar::IsButtonHidden(UINT id) const {
  return toolbar_ && SendMessageA(toolbar_, TB_ISBUTTONHIDDEN, id, 0) != 0;
}

bool ToolBar::IsChevronShown() const { return chevron_ && !IsButtonHidden(chevron_); }

// Goes by index, because separators share the id 0 and could not be told apart by id.
std::vector<UINT> ToolBar::HiddenButtons() const {
  std::vector<UINT> hidden;
  const int n = ButtonCount();
  for (int i = 0; i < n - 1; ++i) {
    if (StateAt(i) & TBSTATE_HIDDEN) hidden.push_back(IdAt(i));
  }
  return hidden;
}

void ToolBar::UpdateButtons() {
  if (!target_) return;
  const int n = ButtonCount();
  for (int i = 0; i < n - 1; ++i) {
    const UINT id = IdAt(i);
    if (!id) continue;
    const CommandState state = target_->QueryCommand(id);
    const BYTE old = StateAt(i);
    // The other bits stay, above all TBSTATE_HIDDEN, so an idle update does not undo FitButtons.
    BYTE now = old & ~(TBSTATE_ENABLED | TBSTATE_CHECKED);
    if (state.enabled) now |= TBSTATE_ENABLED;
    if (state.checked) now |= TBSTATE_CHECKED;
    // Writing only real changes spares the bar a redraw on every idle pass.
    if (now != old) SetStateAt(i, now);
  }
}

void ToolBar::BuildChevronMenu(XPMenu& menu, const std::function<void(XPMenu&, UINT id)>& addItems) const {
  for (UINT id : HiddenButtons()) {
    if (id == 0) {
      menu.AppendSeparator();
    } else {
      addItems(menu, id);
    }
  }
}

void ToolBar::ShowChevronMenu(const std::function<void(XPMenu&, UINT id)>& addItems, int itemWidth) {
  XPMenu menu;
  menu.SetItemWidth(itemWidth);
  BuildChevronMenu(menu, addItems);
  const RECT chevron = ButtonScreenRect(chevron_);
  // A bar in the lower half of its window opens its menu upwards, so that it stays inside.
  RECT root = {};
  GetWindowRect(GetAncestor(toolbar_, GA_ROOT), &root);
  // Compares the middles: in a window from 0 to 600, a chevron from 570 to 590 has its middle at
  // 580, beyond 300, so the menu's bottom edge is put at 570.
  const bool upwards = (chevron.top + chevron.bottom) / 2 > (root.top + root.bottom) / 2;
  if (menu.ItemCount() > 0) {
    menu.Track(owner_, chevron.left, upwards ? chevron.top : chevron.bottom, upwards ? TPM_BOTTOMALIGN : 0);
  }
  InvalidateRect(toolbar_, nullptr, TRUE);
}

RECT ToolBar::ButtonScreenRect(UINT id) const {
  RECT r = {};
  SendMessageA(toolbar_, TB_GETRECT, id, reinterpret_cast<LPARAM>(&r));
  // Two points are mapped, the upper left and lower right corners of the rectangle.
  MapWindowPoints(toolbar_, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The order matters: the label takes its width from the right, the inner bar gets the rest, and
// only then can FitButtons measure against the new width.
void ToolBar::LayOut() {
  if (!toolbar_) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int top = edge_ == Edge::Top ? 0 : kBorder;
  const int height = HIWORD(SendMessageA(toolbar_, TB_GETBUTTONSIZE, 0, 0));
  int right = client.right;
  label_ = {0, 0, 0, 0};
  if (!labelText_.empty()) {
    ScreenDc dc;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(toolbar_, WM_GETFONT, 0, 0));
    // Paint draws with this same font; measuring with another would cut the text or leave a gap.
    SelectedObject keep(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {};
    GetTextExtentPoint32A(dc.get(), labelText_.data(), static_cast<int>(labelText_.size()), &size);
    // A text 60 wide with an image takes 16 + 4 + 60 + 8 = 88, so in a client width of 400 the
    // label starts at 312 and the inner bar is 312 wide.
    const int width = (labelImage_ >= 0 ? 16 + kLabelGap : 0) + size.cx + 2 * kLabelGap;
    label_ = {right - width, top, right, top + height};
    right = label_.left;
  }
  // In a window narrower than the label the remainder is negative, and the inner bar gets width 0.
  MoveWindow(toolbar_, 0, top, right > 0 ? right : 0, height, TRUE);
  FitButtons();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void ToolBar::OnSize(int, int) { LayOut(); }

void ToolBar::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  auto etch = [&](int y) {
    FillSolid(dc, RECT{0, y, client.right, y + 1}, GetSysColor(COLOR_BTNSHADOW));
    FillSolid(dc, RECT{0, y + 1, client.right, y + 2}, GetSysColor(COLOR_BTNHIGHLIGHT));
  };
  if (edge_ == Edge::Bottom) etch(0);
  etch(client.bottom - kBorder);
  if (labelText_.empty()) return;
  int x = label_.left + kLabelGap;
  if (labelImage_ >= 0 && normal_) {
    // Without a disabled list a disabled label falls back to the normal image, since labelHot_ is
    // false while it is disabled; only the text is then grey.
    HIMAGELIST images = !labelEnabled_ && disabled_ ? disabled_ : labelHot_ && hot_ ? hot_ : normal_;
    ImageList_Draw(images, labelImage_, dc, x, (label_.top + label_.bottom - 16) / 2,
                   ILD_TRANSPARENT);
    x += 16 + kLabelGap;
  }
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(toolbar_, WM_GETFONT, 0, 0));
  SelectedObject keep(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, !labelEnabled_ ? GetSysColor(COLOR_GRAYTEXT) : labelHot_ ? RGB(255, 80, 0) : kLabelText);
  RECT text = {x, label_.top, label_.right, label_.bottom};
  DrawTextA(dc, labelText_.data(), static_cast<int>(labelText_.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void ToolBar::SendHint(const std::string* text) {
  if (!owner_) return;
  // The copy in hint_ keeps the text alive for the whole call, whatever the caller does with its
  // own string.
  if (text) hint_ = *text;
  SendMessageA(owner_, kMsgBarHint, 0, text ? reinterpret_cast<LPARAM>(hint_.c_str()) : 0);
}

bool ToolBar::OnCommand(UINT id, UINT code, HWND control) {
  if (control != toolbar_) return Window::OnCommand(id, code, control);
  // The owner gets this window's handle as the sender, not that of the inner bar, which it need
  // not know.
  SendMessageA(owner_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd()));
  RequestIdleUpdate(owner_);
  return true;
}

LRESULT ToolBar::CustomDraw(NMTBCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the control would not ask about single items, and the chevron would be
      // drawn as an ordinary button.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      if (draw->nmcd.dwItemSpec != chevron_) return CDRF_DODEFAULT;
      HDC dc = draw->nmcd.hdc;
      RECT r = draw->nmcd.rc;
      FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
      if (draw->nmcd.uItemState & (CDIS_HOT | CDIS_SELECTED)) {
        FrameSolid(dc, r, GetSysColor(COLOR_BTNSHADOW));
      }
      // Two small arrows pointing right: "»".
      const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
      const int cy = (r.top + r.bottom) / 2;
      for (int k = 0; k < 2; ++k) {
        // The arrows start 2 and 6 pixels in and are 3 wide, so they end at pixel 8 of the 12.
        const int x0 = r.left + 2 + 4 * k;
        for (int i = 0; i < 3; ++i) {
          // The upper stroke goes down while the lower goes up, each 2 pixels high: they begin at
          // cy - 3 and cy + 2 and meet around cy in the third column.
          FillSolid(dc, RECT{x0 + i, cy - 3 + i, x0 + i + 1, cy - 1 + i}, ink);
          FillSolid(dc, RECT{x0 + i, cy + 2 - i, x0 + i + 1, cy + 4 - i}, ink);
        }
      }
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

bool ToolBar::OnNotify(NMHDR* header, LRESULT* result) {
  switch (header->code) {
    case TBN_DROPDOWN: {
      const auto* nm = reinterpret_cast<NMTOOLBARA*>(header);
      if (onDropDown) onDropDown(static_cast<UINT>(nm->iItem), ButtonScreenRect(static_cast<UINT>(nm->iItem)));
      *result = TBDDRET_DEFAULT;
      return true;
    }
    case TBN_HOTITEMCHANGE: {
      const auto* nm = reinterpret_cast<NMTBHOTITEM*>(header);
      if ((nm->dwFlags & HICF_LEAVING) || nm->idNew == 0) {
        SendHint(nullptr);
      } else {
        const std::string hint = HintOf(static_cast<UINT>(nm->idNew));
        SendHint(&hint);
      }
      *result = 0;
      return true;
    }
    case NM_CUSTOMDRAW:
      // Other controls send this code with structures of their own, so only the inner bar's may be
      // cast.
      if (header->hwndFrom != toolbar_) return false;
      *result = CustomDraw(reinterpret_cast<NMTBCUSTOMDRAW*>(header));
      return true;
    case TTN_GETDISPINFOA: {
      auto* nm = reinterpret_cast<NMTTDISPINFOA*>(header);
      // The tip control reads the pointer after this handler returns, so the text must live in a
      // member. The tool's id is the command id of its button.
      tip_text_ = tipText ? tipText(static_cast<UINT>(header->idFrom)) : std::string();
      nm->lpszText = const_cast<char*>(tip_text_.c_str());
      nm->hinst = nullptr;
      *result = 0;
      return true;
    }
    case TTN_GETDISPINFOW: {
      auto* nm = reinterpret_cast<NMTTDISPINFOW*>(header);
      tip_text_ = tipText ? tipText(static_cast<UINT>(header->idFrom)) : std::string();
      // The first call only counts the characters, the second converts them. An empty tip counts 0
      // and leaves an empty wide string.
      const int n = MultiByteToWideChar(CP_ACP, 0, tip_text_.data(), static_cast<int>(tip_text_.size()), nullptr, 0);
      tip_wide_.assign(static_cast<size_t>(n > 0 ? n : 0), L'\0');
      if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, tip_text_.data(), static_cast<int>(tip_text_.size()), &tip_wide_[0], n);
      }
      nm->lpszText = const_cast<wchar_t*>(tip_wide_.c_str());
      nm->hinst = nullptr;
      *result = 0;
      return true;
    }
    default:
      return false;
  }
}

LRESULT ToolBar::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PaintDc dc(hwnd());
      Paint(dc.get());
      return 0;
    }
    case WM_ERASEBKGND: {
      // The flat tool bar is transparent and asks its parent for the background too.
      RECT client = {};
      GetClientRect(hwnd(), &client);
      FillSolid(reinterpret_cast<HDC>(wParam), client, GetSysColor(COLOR_BTNFACE));
      return 1;
    }
    case WM_MOUSEMOVE: {
      const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // No test for a missing label is needed, as its empty rectangle contains no point.
      const bool inside = labelEnabled_ && PtInRect(&label_, p) != 0;
      if (inside != labelHot_) {
        labelHot_ = inside;
        if (inside) {
          // A leave request serves once, so it is made at each entry. The label touches the
          // window's right end, where the mouse can leave without another move message here.
          TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd(), 0};
          TrackMouseEvent(&track);
          SetCursor(LoadCursor(nullptr, IDC_HAND));
          SendHint(&labelHint_);
        } else {
          SendHint(nullptr);
        }
        InvalidateRect(hwnd(), &label_, TRUE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (labelHot_) {
        labelHot_ = false;
        SendHint(nullptr);
        InvalidateRect(hwnd(), &label_, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // The release alone counts as the click; where the button went down is not looked at.
      if (labelEnabled_ && !labelText_.empty() && PtInRect(&label_, p)) SendMessageA(owner_, kMsgBarLabelClick, 0, 0);
      return 0;
    }
    case kMsgIdleUpdateCmdUI:
      UpdateButtons();
      break;
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
