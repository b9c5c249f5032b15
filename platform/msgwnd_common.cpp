#include "platform/msgwnd.h"

#include <exception>
#include <string>

#include "platform/trace.h"

namespace kx {
namespace {

void TraceDropped(uint32_t msg, const char* what) noexcept {
  if (!TraceEnabled()) return;
  try {
    Trace("MessageWindow: message " + std::to_string(msg) + " dropped an exception: " + what);
  } catch (...) {
  }
}

}  // namespace

MessageWindow::~MessageWindow() { Destroy(); }

// The boundary of every handler: an exception stops here, goes to the trace, and the message
// counts as handled.
LResult MessageWindow::Dispatch(uint32_t msg, WParam wParam, LParam lParam) noexcept {
  try {
    return OnMessage(msg, wParam, lParam);
  } catch (const std::exception& e) {
    TraceDropped(msg, e.what());
  } catch (...) {
    TraceDropped(msg, "not a std::exception");
  }
  return 0;
}

LResult MessageWindow::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  return DefaultMessage(msg, wParam, lParam);
}

}  // namespace kx
