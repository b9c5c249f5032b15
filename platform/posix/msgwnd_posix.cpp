/*
 * Implements MessageWindow as a thin layer over the one MessageLoop. Create registers the object
 * and gets a handle, posts and timers go to the loop under that handle, and the loop delivers them
 * through Send.
 */
#include "platform/msgwnd.h"
#include "platform/posix/messageloop.h"

namespace kx {

uint32_t TickCountMs() { return static_cast<uint32_t>(MessageLoop::Instance().NowMs()); }

void MessageWindow::ReleaseClass() {}

// The loop keeps this object's address until Destroy, which the destructor calls. A second Create
// keeps the existing handle.
bool MessageWindow::Create() {
  if (handle_) return true;
  handle_ = MessageLoop::Instance().AddWindow(this);
  return true;
}

void MessageWindow::Destroy() {
  if (!handle_) return;
  MessageLoop::Instance().RemoveWindow(handle_);
  handle_ = nullptr;
}

bool MessageWindow::Post(uint32_t msg, WParam wParam, LParam lParam) const {
  return handle_ && MessageLoop::Instance().Post(handle_, msg, wParam, lParam);
}

bool MessageWindow::PostFair(uint32_t msg, WParam wParam, LParam lParam) {
  return handle_ && MessageLoop::Instance().PostFair(handle_, msg, wParam, lParam);
}

bool MessageWindow::ShouldYield() { return false; }

bool MessageWindow::PostTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  // True means queued, not delivered: the loop checks whether the window exists only when the
  // message's turn comes.
  return MessageLoop::Instance().Post(handle, msg, wParam, lParam);
}

LResult MessageWindow::SendTo(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  MessageWindow* window = MessageLoop::Instance().Find(handle);
  return window ? window->Send(msg, wParam, lParam) : 0;
}

// Dispatch stops exceptions, so none from a handler reaches the loop.
LResult MessageWindow::Send(uint32_t msg, WParam wParam, LParam lParam) { return Dispatch(msg, wParam, lParam); }

bool MessageWindow::SetTimer(uintptr_t id, uint32_t elapseMs) {
  return handle_ && MessageLoop::Instance().SetTimer(handle_, id, elapseMs);
}

bool MessageWindow::KillTimer(uintptr_t id) { return handle_ && MessageLoop::Instance().KillTimer(handle_, id); }

LResult MessageWindow::DefaultMessage(uint32_t, WParam, LParam) { return 0; }

}  // namespace kx
