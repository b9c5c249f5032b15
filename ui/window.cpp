#include "ui/window.h"

#include <commctrl.h>

#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/trace.h"

#include "ui/uimodule.h"
#include "ui/xpmenu.h"

namespace kx {

namespace {

constexpr char kObjectProp[] = "KxWindowObject";
constexpr UINT_PTR kSubclassId = 0x4B58;  // "KX"

// Original procedures of the superclasses, by class name; only the UI thread registers.
std::map<std::string, WNDPROC>& Superclasses() {
  static std::map<std::string, WNDPROC> procs;
  return procs;
}

// Classes this module registered, for UnregisterWindowClasses.
std::vector<std::string>& Registered() {
  static std::vector<std::string> names;
  return names;
}

// Gives nullptr for a class that wasn't made by RegisterSuperclass, which callers take as having
// no base procedure.
WNDPROC SuperclassProc(HWND hwnd) {
  char name[128] = {};
  if (!GetClassNameA(hwnd, name, sizeof name)) return nullptr;
  auto it = Superclasses().find(name);
  return it == Superclasses().end() ? nullptr : it->second;
}

}  // namespace

// By now the derived parts are gone, so messages sent during this destruction reach only Window's
// own handlers. A class that needs its OnDestroy must destroy the window earlier.
Window::~Window() { Destroy(); }

Window* Window::FromHandle(HWND hwnd) { return hwnd ? static_cast<Window*>(GetPropA(hwnd, kObjectProp)) : nullptr; }

bool Window::RegisterWindowClass(const char* className, UINT style, HBRUSH background, HCURSOR cursor) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // A class that is already registered counts as success, so this can be called before every
  // creation; the new arguments are then ignored.
  if (GetClassInfoExA(UiModule(), className, &wc)) return true;
  wc.style = style;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = UiModule();
  wc.hCursor = cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  if (!RegisterClassExA(&wc)) return false;
  Registered().push_back(className);
  return true;
}

bool Window::RegisterSuperclass(const char* className, const char* baseClass) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExA(UiModule(), className, &wc)) return true;
  // A system class, or one of this module's own.
  if (!GetClassInfoExA(nullptr, baseClass, &wc) && !GetClassInfoExA(UiModule(), baseClass, &wc)) return false;
  // The base procedure is saved under the new name before WindowProc replaces it. The other
  // fields, such as the extra window bytes, stay as copied because the base procedure may rely on
  // them.
  Superclasses()[className] = wc.lpfnWndProc;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = UiModule();
  wc.lpszClassName = className;
  wc.style &= ~CS_GLOBALCLASS;
  if (!RegisterClassExA(&wc)) return false;
  Registered().push_back(className);
  return true;
}

void Window::UnregisterWindowClasses() {
  for (const std::string& name : Registered()) {
    // Windows refuses to unregister a class that still has windows, so they must all be destroyed
    // before this.
    UnregisterClassA(name.c_str(), UiModule());
    Superclasses().erase(name);
  }
  Registered().clear();
}

bool Window::Create(const char* className, DWORD exStyle, DWORD style, const char* title, const RECT& rect, HWND parent,
                    UINT_PTR idOrMenu) {
  if (hwnd_) return false;
  // `this` travels as the creation parameter, and WindowProc binds it at WM_NCCREATE. Handlers
  // that run during creation can therefore already use hwnd_.
  HWND created = CreateWindowExA(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(idOrMenu), UiModule(), this);
  if (!created) {
    Unbind();
    return false;
  }
  return true;
}

bool Window::Attach(HWND hwnd) {
  // One object per window and one window per object; a second binding is refused on either side.
  if (hwnd_ || !hwnd || FromHandle(hwnd)) return false;
  if (!SetWindowSubclass(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
  subclassed_ = true;
  Bind(hwnd);
  return true;
}

void Window::Destroy() {
  if (!hwnd_) return;
  HWND hwnd = hwnd_;
  if (subclassed_) {
    // An attached control belongs to its dialog; only the object lets go of it.
    RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
    subclassed_ = false;
    Unbind();
    return;
  }
  DestroyWindow(hwnd);
  // Normally WM_NCDESTROY has already cleared hwnd_ during the call, which is why the handle was
  // copied first.
  if (hwnd_ == hwnd) Unbind();  // a window of another thread is not destroyed; forget it anyway
}

void Window::Bind(HWND hwnd) {
  hwnd_ = hwnd;
  SetPropA(hwnd, kObjectProp, this);
}

void Window::Unbind() {
  if (hwnd_) RemovePropA(hwnd_, kObjectProp);
  hwnd_ = nullptr;
}

LRESULT Window::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The next procedure depends on how the window was bound: the rest of the subclass chain, the
  // superclass's base procedure, or the system default for a plain window.
  if (subclassed_) return DefSubclassProc(hwnd_, msg, wParam, lParam);
  if (baseProc_) return CallWindowProcA(baseProc_, hwnd_, msg, wParam, lParam);
  return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

bool Window::OnCommand(UINT id, UINT code, HWND control) {
  // Menus and accelerators send no control; tool bars send their own window. A control of
  // the layer (attached or superclassed) leaves its children's commands to itself.
  if (subclassed_ || baseProc_) return false;
  // Menus send code 0 and accelerators 1, but a button click is 0 as well. Other notifications,
  // such as an edit box's change, are never routed as commands.
  if (code == 0 || code == 1) {
    if (!control || FromHandle(control) || FromHandle(GetParent(control))) {
      if (!RouteCommand(id)) return false;
      // A command may change what the others can do.
      RequestIdleUpdate(hwnd_);
      return true;
    }
  }
  return false;
}

bool Window::OnNotify(NMHDR*, LRESULT*) { return false; }

bool Window::Reflect(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND child = nullptr;
  switch (msg) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_DRAWITEM:
      // For a menu item hwndItem holds a menu handle, not a window.
      if (reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType == ODT_MENU) return false;
      child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      child = reinterpret_cast<HWND>(lParam);
      break;
    default:
      return false;
  }
  Window* object = FromHandle(child);
  // A window must not reflect to itself, or a notification naming it as the sender would be
  // handled as a child's. Menu commands have a null control and end here too.
  return object && object != this && object->OnReflected(msg, wParam, lParam, result);
}

LRESULT Window::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The child comes first, so a control object can handle its own notification before the parent's
  // handlers see it.
  if (Reflect(msg, wParam, lParam, &result)) return result;
  if (XPMenu::HandleOwnerMessage(msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_CREATE:
      // Returning -1 from WM_CREATE makes Windows destroy the new window, and Create then returns
      // false.
      return OnCreate(*reinterpret_cast<CREATESTRUCTA*>(lParam)) ? Default(msg, wParam, lParam) : -1;
    case WM_SIZE:
      // The default handling goes first, so a superclassed control has adjusted itself before
      // OnSize places anything in it.
      Default(msg, wParam, lParam);
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COMMAND:
      if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
      break;
    case WM_NOTIFY:
      if (OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) return result;
      break;
    case WM_TIMER:
      // Controls run timers of their own (a tip's show delay, say), so they get it as well.
      OnTimer(wParam);
      break;
    case WM_INITMENUPOPUP:
      // A control's own menus (an edit box's, say) are not command menus.
      if (subclassed_ || baseProc_) break;
      UpdateMenuCommands(reinterpret_cast<HMENU>(wParam), *this);
      return 0;
    case kMsgIdleUpdateCmdUI:
      if (wParam == 1) RunIdleUpdate(hwnd_);
      return 0;
    case WM_DESTROY:
      // Child windows still exist at this point; Windows destroys them after WM_DESTROY.
      OnDestroy();
      break;
    default:
      break;
  }
  return Default(msg, wParam, lParam);
}

namespace {

void TraceDropped(UINT msg, const char* what) noexcept {
  if (!TraceEnabled()) return;
  try {
    Trace("Window: message " + std::to_string(msg) + " dropped an exception: " + what);
  } catch (...) {
  }
}

}  // namespace

// Nothing thrown inside may leave through the window procedure: it goes to the trace, as the
// message window's does, and the message gets the default handling.
LRESULT Window::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    return OnMessage(msg, wParam, lParam);
  } catch (const std::exception& e) {
    TraceDropped(msg, e.what());
  } catch (...) {
    TraceDropped(msg, "not a std::exception");
  }
  return Default(msg, wParam, lParam);
}

LRESULT CALLBACK Window::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* self = FromHandle(hwnd);
  // Messages sent before WM_NCCREATE, and windows created without an object, find no binding and
  // go to the base or default procedure below.
  if (!self && msg == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    if (self) {
      self->Bind(hwnd);
      // Kept in the object so that Default needs no lookup by class name for each message; it is
      // null for a plain class.
      self->baseProc_ = SuperclassProc(hwnd);
    }
  }
  if (!self) {
    WNDPROC base = SuperclassProc(hwnd);
    return base ? CallWindowProcA(base, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  const LRESULT result = self->Dispatch(msg, wParam, lParam);
  // This is the last message a window gets. The object is unbound first, so OnFinalMessage runs
  // with a null hwnd_, and self isn't used here afterwards.
  if (msg == WM_NCDESTROY) {
    self->Unbind();
    self->OnFinalMessage();
  }
  return result;
}

LRESULT CALLBACK Window::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR refData) {
  Window* self = reinterpret_cast<Window*>(refData);
  // Handled here without Dispatch, so an attached object sees neither this message nor
  // OnFinalMessage. The subclass is removed while the handle is still valid, and the object can
  // then be attached to another window.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
    const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    self->subclassed_ = false;
    self->Unbind();
    return result;
  }
  return self->Dispatch(msg, wParam, lParam);
}

FocusKeeper::~FocusKeeper() {
  if (!focus_ || !IsWindow(focus_) || !IsWindowVisible(focus_) || !IsWindowEnabled(focus_)) return;
  const HWND now = GetFocus();
  if (now == focus_ || now != GetAncestor(focus_, GA_ROOT)) return;
  SetFocus(focus_);
}

}  // namespace kx
