#include "platform/msgwnd.h"

#include <exception>

namespace kx {

MessageWindow::~MessageWindow() { Destroy(); }

// The boundary of every handler: an exception stops here and the message counts as handled.
LResult MessageWindow::Dispatch(uint32_t msg, WParam wParam, LParam lParam) noexcept {
  try {
    return OnMessage(msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LResult MessageWindow::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  return DefaultMessage(msg, wParam, lParam);
}

}  // namespace kx
