/*
 * Gives a C++ object a small window that is never shown here, so that it can receive messages and
 * timers. Create registers the window class on first need and passes the object along; WindowProc
 * keeps that pointer in the window's user data and forwards messages to Dispatch until
 * WM_NCDESTROY cuts the link on both sides. Without a window the posting, sending and timer calls
 * return false or zero.
 */
#include <windows.h>

#include "platform/msgwnd.h"

namespace kx {

// Wraps to zero after about 49.7 days, so elapsed time needs unsigned subtraction: from 0xFFFFFFF0
// to 0x10 is 32 ms.
uint32_t TickCountMs() { return GetTickCount(); }

struct MessageWindowAccess {
  static LResult Dispatch(MessageWindow* w, UINT msg, WPARAM wp, LPARAM lp) { return w->Dispatch(msg, wp, lp); }
  static void Detach(MessageWindow* w) { w->handle_ = nullptr; }
};

namespace {

const char kClassName[] = "KxMessageWindow";

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  // Finds the module by an address inside it, so code in a DLL gets the DLL and not the host's
  // executable. The reference count is unchanged, so there is nothing to free.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (self) MessageWindowAccess::Detach(self);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  // Creation messages stay with the system, because handle_ is set only after CreateWindowExA
  // returns.
  if (!self || msg == WM_NCCREATE || msg == WM_CREATE || msg == WM_NCCALCSIZE || msg == WM_GETMINMAXINFO)
    return DefWindowProcA(hwnd, msg, wp, lp);
  return MessageWindowAccess::Dispatch(self, msg, wp, lp);
}

bool g_registered = false;

bool RegisterOnce() {
  if (g_registered) return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kClassName;
  g_registered = RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return g_registered;
}

}  // namespace

void MessageWindow::ReleaseClass() {
  if (!g_registered) return;
  // Fails while a window of the class is open; that window then keeps it.
  if (UnregisterClassA(kClassName, ThisModule())) g_registered = false;
}

bool MessageWindow::Create() {
  if (handle_) return true;
  if (!RegisterOnce()) return false;
  HWND hwnd = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, ThisModule(), this);
  handle_ = hwnd;
  return hwnd != nullptr;
}

void MessageWindow::Destroy() {
  if (!handle_) return;
  HWND hwnd = static_cast<HWND>(handle_);
  // Cleared before the window goes, so a handler that runs during destruction sees no window and a
  // nested Destroy returns at once.
  handle_ = nullptr;
  DestroyWindow(hwnd);
}

bool MessageWindow::Post(uint32_t msg, WParam wParam, LParam lParam) const {
  return handle_ && PostMessageA(static_cast<HWND>(handle_), msg, wParam, lParam);
}

bool MessageWindow::PostTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  return handle && PostMessageA(static_cast<HWND>(handle), msg, wParam, lParam);
}

LResult MessageWindow::SendTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  return handle ? SendMessageA(static_cast<HWND>(handle), msg, wParam, lParam) : 0;
}

LResult MessageWindow::Send(uint32_t msg, WParam wParam, LParam lParam) {
  return handle_ ? SendMessageA(static_cast<HWND>(handle_), msg, wParam, lParam) : 0;
}

bool MessageWindow::SetTimer(uintptr_t id, uint32_t elapseMs) {
  return handle_ && ::SetTimer(static_cast<HWND>(handle_), id, elapseMs, nullptr) != 0;
}

bool MessageWindow::KillTimer(uintptr_t id) { return handle_ && ::KillTimer(static_cast<HWND>(handle_), id); }

LResult MessageWindow::DefaultMessage(uint32_t msg, WParam wParam, LParam lParam) {
  return handle_ ? DefWindowProcA(static_cast<HWND>(handle_), msg, wParam, lParam) : 0;
}

}  // namespace kx
