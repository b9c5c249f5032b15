/*
 * Takes a search bar through three states: input, searching and finished. RunCommand moves it on,
 * reached from the image button, from Enter and from the new-search button; it calls SetState,
 * which shows the controls of the new state, and posts the start or stop message to the parent.
 * ImageRect and ProgressRect are computed afresh from the client area, so painting, hit tests and
 * invalidation agree. The image button is not a control: mouse messages and a polling timer keep
 * hover_, from which ImageFrame derives the frame to draw.
 */
#include "ui/searchbar.h"

#include <commctrl.h>
#include <windowsx.h>

#include "kx_string_ids.h"
#include "model/namepattern.h"
#include "platform/strings.h"
#include "res/search_ids.h"
#include "res/ui_ids.h"
#include "ui/textfill.h"

namespace kx {

namespace {

constexpr COLORREF kBarColor = RGB(224, 236, 250);
constexpr COLORREF kBoxOutline = RGB(48, 128, 200);
// Also the width of one frame in the button strips, where frame n starts at n * 41.
constexpr int kButtonWidth = 41;
constexpr int kButtonHeight = 18;
constexpr int kEdge = 5;
constexpr int kHeight = 26;
constexpr int kProgressLeft = 5;
constexpr int kProgressRight = 85;
constexpr int kProgressHeight = 16;
constexpr int kComboWidth = 70;
constexpr int kComboLeast = 50;
constexpr int kEditLeast = 80;
constexpr int kNewButtonWidth = 110;
constexpr UINT_PTR kTimerProgress = 1;
constexpr UINT_PTR kTimerHover = 2;
constexpr UINT kIdsScopes[3] = {kIdsScopeAll, kIdsScopeLocal, kIdsScopeShared};
// Parallel to kIdsScopes: the combo box's selection indexes this table, so the order of both must
// match.
constexpr int kScopeOf[3] = {SEARCH_SCOPE_OWN | SEARCH_SCOPE_SHARED, SEARCH_SCOPE_OWN, SEARCH_SCOPE_SHARED};

HINSTANCE ModuleOf(HWND hwnd) { return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)); }

std::string CountText(UINT id, int count) { return FillFields(LoadKxString(id), {std::to_string(count)}); }

}  // namespace

// Enter reaches a child dialog's edit only as a key: it runs the bar's command.
class CSearchBar::EnterEdit : public Window {
 public:
  explicit EnterEdit(CSearchBar* bar) : bar_(bar) {}

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // With lParam set, the dialog manager asks about one particular key. Only Enter is claimed
    // here; other keys get the edit's usual answer.
    if (msg == WM_GETDLGCODE && lParam && reinterpret_cast<MSG*>(lParam)->wParam == VK_RETURN) {
      return DLGC_WANTALLKEYS | Window::OnMessage(msg, wParam, lParam);
    }
    if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
      bar_->OnEnter();
      return 0;
    }
    if (msg == WM_CHAR && (wParam == '\r' || wParam == '\n')) return 0;  // no beep
    return Window::OnMessage(msg, wParam, lParam);
  }

 private:
  CSearchBar* bar_;
};

CSearchBar::CSearchBar() : Dialog(IDD_SEARCH_BAR) {}

CSearchBar::~CSearchBar() {
  if (newIcon_) DestroyIcon(newIcon_);
}

bool CSearchBar::Create(HWND pane) {
  // The bar starts hidden; showing it is left to the caller.
  if (!CreateModeless(pane)) return false;
  ShowWindow(hwnd(), SW_HIDE);
  return true;
}

int CSearchBar::Height() const { return kHeight; }

bool CSearchBar::OnInit() {
  HINSTANCE module = ModuleOf(hwnd());
  background_.reset(CreateSolidBrush(kBarColor));
  searchStrip_.reset(static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_SEARCH_STRIP), IMAGE_BITMAP, 0, 0, 0)));
  stopStrip_.reset(static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_STOP_STRIP), IMAGE_BITMAP, 0, 0, 0)));
  band_.reset(static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_SEARCH_PROGRESS), IMAGE_BITMAP, 0, 0, 0)));
  SendMessageA(Item(IDC_SEARCH_TEXT), EM_LIMITTEXT, kSearchTextChars, 0);
  edit_ = std::make_unique<EnterEdit>(this);
  edit_->Attach(Item(IDC_SEARCH_TEXT));
  HWND scope = Item(IDC_SEARCH_SCOPE);
  for (UINT id : kIdsScopes) {
    const std::string text = LoadKxString(id);
    SendMessageA(scope, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageA(scope, CB_SETCURSEL, 0, 0);
  SetItemText(IDC_SEARCH_NEW, LoadKxString(kIdsNewSearch));
  // Icon 6 of the upper tool bar's strip.
  if (HIMAGELIST strip = ImageList_LoadImageA(module, MAKEINTRESOURCEA(IDB_UPPER), 16, 0, RGB(255, 0, 255),
                                              IMAGE_BITMAP, LR_CREATEDIBSECTION)) {
    // The icon is a copy of its own, so the strip can go at once; the destructor destroys the
    // icon.
    newIcon_ = ImageList_GetIcon(strip, 6, ILD_TRANSPARENT);
    ImageList_Destroy(strip);
    if (newIcon_) SendMessageA(Item(IDC_SEARCH_NEW), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(newIcon_));
  }
  // Comes last, as it shows, hides and fills the controls prepared above.
  SetState(kInput);
  return true;
}

// In a client area of 300 by 26 the button spans 254 to 295 across and 4 to 22 down.
RECT CSearchBar::ImageRect() const {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int top = (client.bottom - kButtonHeight) / 2;
  return RECT{client.right - kEdge - kButtonWidth, top, client.right - kEdge, top + kButtonHeight};
}

RECT CSearchBar::ProgressRect() const {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int top = (client.bottom - kProgressHeight) / 2;
  return RECT{kProgressLeft, top, kProgressRight, top + kProgressHeight};
}

// The combo box keeps 50 pixels before the edit gives up its room; below that the combo box
// takes all of it.
void CSearchBar::Place() {
  HWND edit = Item(IDC_SEARCH_TEXT);
  HWND scope = Item(IDC_SEARCH_SCOPE);
  if (!edit || !scope) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const RECT image = ImageRect();
  const int room = image.left - 2 - kEdge > 0 ? image.left - 2 - kEdge : 0;
  // A client width of 300 gives room 247: combo box 70, edit 177. At 190 the room is 137, so the
  // combo box shrinks to 57 and the edit keeps 80. At 180, with room 127, the combo box stops at
  // 50 and the edit gets 77; at 90 the combo box takes all 37.
  int combo = kComboWidth;
  if (room < kComboWidth + kEditLeast) combo = room - kEditLeast > kComboLeast ? room - kEditLeast : kComboLeast;
  if (combo > room) combo = room;
  const int editWidth = room - combo;
  RECT comboRect = {};
  GetWindowRect(scope, &comboRect);
  const int comboHeight = comboRect.bottom - comboRect.top;
  const int comboTop = (client.bottom - comboHeight) / 2;
  MoveWindow(edit, kEdge, comboTop, editWidth > 0 ? editWidth : 0, comboHeight, TRUE);
  // For a combo box with a drop-down list the height given here covers the open list; the closed
  // box keeps its own height, so comboTop still centres it.
  MoveWindow(scope, kEdge + editWidth, comboTop, combo, 120, TRUE);
  const int countLeft = kProgressRight + kEdge;
  MoveWindow(Item(IDC_SEARCH_COUNT), countLeft, (client.bottom - 14) / 2,
             image.left - 4 > countLeft ? image.left - 4 - countLeft : 0, 14, TRUE);
  // The push button covers the image button.
  const int newLeft = client.right - kEdge - kNewButtonWidth;
  // In a narrow bar the button stops at the count text's left edge and does not move over the
  // progress box's place.
  MoveWindow(Item(IDC_SEARCH_NEW), newLeft > countLeft ? newLeft : countLeft, (client.bottom - 22) / 2,
             kNewButtonWidth, 22, TRUE);
}

void CSearchBar::OnSize(int, int) {
  Place();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

CSearchBar::Frame CSearchBar::ImageFrame() const {
  // Without text there is nothing to search for, so the button shows as disabled whatever hover_
  // holds.
  if (state_ == kInput && ItemText(IDC_SEARCH_TEXT).empty()) return kDisabled;
  return hover_;
}

void CSearchBar::SetHover(Frame frame) {
  if (hover_ == frame) return;
  hover_ = frame;
  const RECT image = ImageRect();
  InvalidateRect(hwnd(), &image, FALSE);
}

void CSearchBar::SetState(State state) {
  state_ = state;
  const bool input = state == kInput;
  ShowItem(IDC_SEARCH_TEXT, input);
  ShowItem(IDC_SEARCH_SCOPE, input);
  ShowItem(IDC_SEARCH_COUNT, !input);
  ShowItem(IDC_SEARCH_NEW, state == kFinished);
  if (input) SetItemText(IDC_SEARCH_TEXT, std::string());
  if (state == kSearching) {
    offset_ = 0;
    SetTimer(hwnd(), kTimerProgress, 80, nullptr);
  } else {
    KillTimer(hwnd(), kTimerProgress);
  }
  // Needs state_ already set, as the state picks the wording.
  ShowCountText();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void CSearchBar::ShowCount(int count) {
  count_ = count;
  ShowCountText();
}

void CSearchBar::ShowCountText() {
  if (state_ == kInput) return;
  SetItemText(IDC_SEARCH_COUNT, CountText(state_ == kSearching ? kIdsSearching : kIdsSearchFinished, count_));
}

void CSearchBar::RunCommand() {
  switch (state_) {
    case kSearching:
      SetState(kFinished);
      PostMessageA(GetParent(hwnd()), WM_SEARCH_STOP, 0, 0);
      return;
    case kFinished:
      SetState(kInput);
      SetFocus(Item(IDC_SEARCH_TEXT));
      return;
    case kInput: {
      request_.text = SearchTextOf(ItemText(IDC_SEARCH_TEXT));
      const LRESULT scope = SendMessageA(Item(IDC_SEARCH_SCOPE), CB_GETCURSEL, 0, 0);
      // With nothing selected CB_GETCURSEL gives -1, which counts as the first entry, both scopes.
      request_.scope = kScopeOf[scope >= 0 && scope < 3 ? scope : 0];
      // Reset before SetState, which shows the count at once.
      count_ = 0;
      SetState(kSearching);
      // The message is posted, so the parent reads request_ later: it has to be a member, not a
      // local, and the bar must still exist and leave it unchanged until then.
      PostMessageA(GetParent(hwnd()), WM_SEARCH_START, 0, reinterpret_cast<LPARAM>(&request_));
      return;
    }
  }
}

void CSearchBar::OnEnter() {
  // Enter does nothing while the text is empty, and outside the input state it neither stops a
  // search nor returns to the input.
  if (state_ == kInput && ImageFrame() != kDisabled) RunCommand();
}

bool CSearchBar::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_SEARCH_TEXT && code == EN_CHANGE) {
    // The first character typed or the last one deleted changes the button's frame.
    const RECT image = ImageRect();
    InvalidateRect(hwnd(), &image, FALSE);
    return true;
  }
  if (id == IDC_SEARCH_NEW && code == BN_CLICKED) {
    RunCommand();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CSearchBar::OnTimer(UINT_PTR id) {
  if (id == kTimerProgress) {
    const RECT box = ProgressRect();
    offset_ = (offset_ + 5) % 10;  // the band repeats every 10 pixels
    InvalidateRect(hwnd(), &box, FALSE);
    return;
  }
  if (id == kTimerHover) {
    // Polled, because WM_MOUSEMOVE no longer comes once the pointer has left the bar. Leaving the
    // button also drops its pressed state.
    POINT at = {};
    GetCursorPos(&at);
    ScreenToClient(hwnd(), &at);
    const RECT image = ImageRect();
    if (!PtInRect(&image, at)) {
      SetHover(kNormal);
      KillTimer(hwnd(), kTimerHover);
    } else if (hover_ == kNormal) {
      // Set even while the button is disabled; ImageFrame hides it until there is text.
      SetHover(kHover);
    }
  }
}

void CSearchBar::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  // WM_ERASEBKGND paints nothing, so the whole area is filled here first.
  FillRect(dc, &client, background_.get());
  if (state_ == kSearching) {
    const RECT box = ProgressRect();
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kBoxOutline));
    SelectedObject keepPen(dc, pen.get());
    SelectedObject keepBrush(dc, GetStockObject(WHITE_BRUSH));
    RoundRect(dc, box.left, box.top, box.right, box.bottom, 2, 2);
    if (band_.get()) {
      const RECT inside = {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, band_.get());
      const SIZE band = BitmapSize(band_.get());
      const int w = inside.right - inside.left;
      const int h = inside.bottom - inside.top;
      // The band moved by `offset_` and wrapped: two pieces side by side.
      const int first = band.cx - offset_ < w ? band.cx - offset_ : w;
      // The inside of the box is 76 wide. With a band of 80 and an offset of 5 the first piece is
      // 75 wide, and the second fills the last pixel from the band's start.
      BitBlt(dc, inside.left, inside.top, first, h, mem, offset_, 0, SRCCOPY);
      if (first < w) BitBlt(dc, inside.left + first, inside.top, w - first, h, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  }
  if (state_ != kFinished) {
    HBITMAP strip = state_ == kSearching ? stopStrip_.get() : searchStrip_.get();
    if (strip) {
      const RECT image = ImageRect();
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, strip);
      BitBlt(dc, image.left, image.top, kButtonWidth, kButtonHeight, mem, ImageFrame() * kButtonWidth, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  }
}

LRESULT CSearchBar::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      PaintDc paint(hwnd());
      Paint(paint.get());
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(background_.get());
    case WM_CTLCOLORDLG:
      return reinterpret_cast<LRESULT>(background_.get());
    case WM_MOUSEMOVE: {
      const POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT image = ImageRect();
      if (ImageFrame() != kDisabled && state_ != kFinished && PtInRect(&image, at) && hover_ == kNormal) {
        SetHover(kHover);
      }
      SetTimer(hwnd(), kTimerHover, 10, nullptr);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (ImageFrame() == kHover) SetHover(kPressed);
      return 0;
    case WM_LBUTTONUP:
      if (ImageFrame() == kPressed) {
        // Set before the command, so that the stop button appearing in the same place starts
        // highlighted and not pressed.
        SetHover(kHover);
        RunCommand();
      }
      return 0;
    default:
      return Dialog::OnMessage(msg, wParam, lParam);
  }
}

}  // namespace kx
