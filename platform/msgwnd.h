// A hidden window that receives posted messages and timers on the UI thread.
// Win32: a real 1x1 pop-up window. Native: a window on the single-threaded MessageLoop.
#pragma once

#include <cstdint>
#include <vector>

namespace kx {

using WindowHandle = void*;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// Message numbers as Windows defines them; private messages sit above kWmUser.
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmUser = 0x0400;

// Milliseconds of the clock that drives the timers (the system's tick count on Win32, the loop's
// virtual or real clock natively); wraps after 49 days.
uint32_t TickCountMs();

class MessageWindow {
 public:
  MessageWindow() = default;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  virtual ~MessageWindow();

  bool Create();
  void Destroy();
  bool IsCreated() const { return handle_ != nullptr; }
  WindowHandle Handle() const { return handle_; }

  // Queues a message; safe from any thread. False when the window does not exist.
  bool Post(uint32_t msg, WParam wParam = 0, LParam lParam = 0) const;
  // For work that continues itself through messages (a transfer): a posted message is always
  // served before input, painting and timers, so such a chain would hold the window. Once the
  // chain has had the thread for a slice (kFairSliceMs with input waiting, kFairLongSliceMs
  // with painting or a due timer waiting), the message is held and delivered after them;
  // otherwise it is posted at once. A held message may be overtaken by later plain posts. UI
  // thread only.
  bool PostFair(uint32_t msg, WParam wParam = 0, LParam lParam = 0);
  // True when work that continues itself should let waiting input, painting and timers go
  // first (what PostFair holds by). Natively, no input exists: always false.
  static bool ShouldYield();
  static constexpr uint32_t kFairSliceMs = 20;
  static constexpr uint32_t kFairLongSliceMs = 40;
  // Calls the handler now (from the window's thread) and returns its result.
  LResult Send(uint32_t msg, WParam wParam = 0, LParam lParam = 0);
  // Starts or restarts timer `id`; it arrives as kWmTimer with wParam = id.
  bool SetTimer(uintptr_t id, uint32_t elapseMs);
  bool KillTimer(uintptr_t id);

  // Posts to any window by handle; dropped when that window is gone.
  static bool PostTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam);
  // Gives the window class back before the module that registered it unloads (Win32; a
  // class left behind would point at unloaded code). The next Create registers it again.
  static void ReleaseClass();
  // Calls that window's handler now (from the UI thread); 0 when the window is gone.
  static LResult SendTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam);

 protected:
  // Handlers return the message's result. Exceptions never leave this call.
  virtual LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam);
  // What the system does with a message nobody handled.
  LResult DefaultMessage(uint32_t msg, WParam wParam, LParam lParam);

 private:
  friend struct MessageWindowAccess;
  LResult Dispatch(uint32_t msg, WParam wParam, LParam lParam) noexcept;

  struct HeldMessage {
    uint32_t msg;
    WParam wParam;
    LParam lParam;
  };

  WindowHandle handle_ = nullptr;
  std::vector<HeldMessage> held_;  // Win32: what PostFair holds until the queue has drained
};

}  // namespace kx
