// A socket whose readiness arrives as messages on a hidden window of the creating thread
// (WSAAsyncSelect), so that nothing ever waits on the UI thread.
#pragma once

#include <winsock2.h>

#include <functional>

#include "platform/msgwnd.h"

namespace kx {

class AsyncSocket final : private MessageWindow {
 public:
  // event: FD_CONNECT, FD_READ, FD_WRITE or FD_CLOSE; error: the Winsock error, 0 for none.
  using Handler = std::function<void(long event, int error)>;

  AsyncSocket() = default;
  ~AsyncSocket() override;

  // A non-blocking stream socket of `family` watched for all four events.
  bool Open(int family);
  void Close();
  SOCKET Get() const { return socket_; }
  bool IsOpen() const { return socket_ != INVALID_SOCKET; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Delivers `event` through the window later, as if Winsock had posted it.
  bool PostEvent(long event) const;
  // The same, held behind the thread's waiting input, painting and timers (see PostFair).
  bool PostEventFair(long event);

 private:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  SOCKET socket_ = INVALID_SOCKET;
  Handler handler_;
};

// WSAStartup once per process; false when Winsock is unusable.
bool StartWinsock();

}  // namespace kx
