/*
 * Ties a C++ object to a dialog window and turns the dialog procedure's conventions into ordinary
 * virtual calls. The object travels as the creation parameter, is bound at `WM_INITDIALOG`, and
 * gets its messages through `Dispatch` until `WM_NCDESTROY` unbinds it. `handled_` carries the
 * answer between `Default` and `DialogProc`: it starts true for each message, and `Default` clears
 * it to pass the message back to the dialog manager.
 */
#include "ui/dialog.h"

#include <vector>

#include "ui/uimodule.h"

namespace kx {

// Only a modeless window is destroyed here. The subclass is already gone at this point, so the
// closing messages reach the handlers of `Dialog` and not its overrides.
Dialog::~Dialog() {
  if (hwnd() && !modal_) DestroyWindow(hwnd());
}

INT_PTR Dialog::DoModal(HWND owner) {
  if (hwnd()) return -1;
  // Set before the window exists, because `OnInit` may already call `EndDialog`, which chooses its
  // way by this flag.
  modal_ = true;
  result_ = -1;
  FocusKeeper focus;
  const INT_PTR r =
      DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(templateId_), owner, DialogProc, reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return r;
}

bool Dialog::CreateModeless(HWND owner) {
  if (hwnd()) return false;
  modal_ = false;
  result_ = -1;
  return CreateDialogParamA(UiModule(), MAKEINTRESOURCEA(templateId_), owner, DialogProc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
  result_ = result;
  if (!hwnd()) return;
  if (modal_) {
    ::EndDialog(hwnd(), result);
  } else {
    // The window lives on, so `hwnd()` stays set and a new `CreateModeless` is refused until it is
    // destroyed.
    ShowWindow(hwnd(), SW_HIDE);
  }
}

std::string Dialog::ItemText(int id) const {
  HWND item = Item(id);
  if (!item) return std::string();
  const int n = GetWindowTextLengthA(item);
  // One more byte for the terminating null. The length asked for may exceed the text copied, so
  // the string is cut to `got`.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  const int got = GetWindowTextA(item, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

void Dialog::SetItemText(int id, const std::string& text) { SetDlgItemTextA(hwnd(), id, text.c_str()); }

void Dialog::ShowItem(int id, bool show) { ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE); }

void Dialog::EnableItem(int id, bool enable) { EnableWindow(Item(id), enable ? TRUE : FALSE); }

bool Dialog::IsItemVisible(int id) const { return (GetWindowLongPtrA(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }

RECT Dialog::ItemRect(int id) const {
  RECT r = {};
  HWND item = Item(id);
  if (!item) return r;
  GetWindowRect(item, &r);
  // The rectangle is mapped as two points, from the screen (null) to this dialog's client area.
  MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void Dialog::MoveItemBy(int id, int dx, int dy) {
  const RECT r = ItemRect(id);
  SetWindowPos(Item(id), nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Dialog::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED) {
    if (id == IDOK) {
      OnOK();
      return true;
    }
    if (id == IDCANCEL) {
      OnCancel();
      return true;
    }
  }
  return Window::OnCommand(id, code, control);
}

LRESULT Dialog::Default(UINT, WPARAM, LPARAM) {
  handled_ = false;
  return 0;
}

LRESULT Dialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) return OnInit() ? TRUE : FALSE;
  return Window::OnMessage(msg, wParam, lParam);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<Dialog*>(FromHandle(hwnd));
  if (!self && msg == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->Bind(hwnd);
  }
  // Messages such as `WM_SETFONT` arrive before `WM_INITDIALOG`, when no object is bound yet.
  if (!self) return FALSE;
  // Messages the handler sends to its own dialog nest; each keeps its own answer.
  const bool outer = self->handled_;
  self->handled_ = true;
  const LRESULT r = self->Dispatch(msg, wParam, lParam);
  const bool handled = self->handled_;
  self->handled_ = outer;
  if (msg == WM_NCDESTROY) {
    self->Unbind();
    // Nothing touches `self` after this call, so an override may delete the object.
    self->OnFinalMessage();
    return FALSE;
  }
  if (!handled) return FALSE;
  switch (msg) {
    // These return their value directly rather than through DWLP_MSGRESULT.
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(r);
    default:
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, r);
      return TRUE;
  }
}

}  // namespace kx
