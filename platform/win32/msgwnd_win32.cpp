#include <windows.h>

#include "platform/msgwnd.h"

namespace kx {

// Wraps to zero after about 49.7 days, so elapsed time needs unsigned subtraction: from 0xFFFFFFF0
// to 0x10 is 32 ms.
uint32_t TickCountMs() { return GetTickCount(); }

namespace {

const char kClassName[] = "KxMessageWindow";
// The timer that hands held messages on; an id no subclass uses.
constexpr UINT_PTR kFairTimerId = 0x4B584652;
// When work that continues itself last let the queue drain (all such work on the thread
// shares one slice, so two transfers at once hold the window no longer than one), in
// performance-counter ticks: the tick count moves in steps of 16 ms under Wine.
LONGLONG g_sliceStart = 0;

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

uint32_t MsSinceSliceStart() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  const LONGLONG ms = (Now() - g_sliceStart) * 1000 / frequency;
  return ms > 0xFFFFFFF ? 0xFFFFFFFu : static_cast<uint32_t>(ms);
}

}  // namespace

struct MessageWindowAccess {
  static LResult Dispatch(MessageWindow* w, UINT msg, WPARAM wp, LPARAM lp) { return w->Dispatch(msg, wp, lp); }
  static void Detach(MessageWindow* w) {
    w->handle_ = nullptr;
    w->held_.clear();
  }
  // The queue has drained up to the held timer: what was held is posted again in order.
  static void Release(MessageWindow* w, HWND hwnd) {
    KillTimer(hwnd, kFairTimerId);
    g_sliceStart = Now();
    std::vector<MessageWindow::HeldMessage> held;
    held.swap(w->held_);
    for (const auto& m : held) PostMessageA(hwnd, m.msg, m.wParam, m.lParam);
  }
};

namespace {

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
  if (self && msg == WM_TIMER && wp == kFairTimerId) {
    MessageWindowAccess::Release(self, hwnd);
    return 0;
  }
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
  handle_ = nullptr;
  held_.clear();
  DestroyWindow(hwnd);
}

bool MessageWindow::Post(uint32_t msg, WParam wParam, LParam lParam) const {
  return handle_ && PostMessageA(static_cast<HWND>(handle_), msg, wParam, lParam);
}

bool MessageWindow::ShouldYield() {
  const uint32_t ms = MsSinceSliceStart();
  if (ms < kFairSliceMs) return false;
  // The high word: what waits now (the low word is only what came since the last look).
  const UINT waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER));
  // Input goes first after a short slice; painting and timers, which a transfer's progress
  // keeps asking for, after a longer one, so that the transfer keeps most of the thread.
  return (waiting & QS_INPUT) != 0 || (waiting != 0 && ms >= kFairLongSliceMs);
}

bool MessageWindow::PostFair(uint32_t msg, WParam wParam, LParam lParam) {
  if (!handle_) return false;
  HWND hwnd = static_cast<HWND>(handle_);
  if (held_.empty() && !ShouldYield()) return PostMessageA(hwnd, msg, wParam, lParam) != 0;
  // WM_TIMER comes only once nothing is posted and no input or painting waits.
  if (held_.empty() && ::SetTimer(hwnd, kFairTimerId, USER_TIMER_MINIMUM, nullptr) == 0) {
    return PostMessageA(hwnd, msg, wParam, lParam) != 0;
  }
  held_.push_back({msg, wParam, lParam});
  return true;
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
