#include "host/win32/asyncsocket.h"

namespace kx {

namespace {

constexpr uint32_t kMsgSocket = kWmUser + 1;

}  // namespace

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

AsyncSocket::~AsyncSocket() {
  Close();
  Destroy();
}

bool AsyncSocket::Open(int family) {
  Close();
  if (!StartWinsock() || !Create()) return false;
  SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // Also makes the socket non-blocking.
  if (WSAAsyncSelect(s, static_cast<HWND>(Handle()), kMsgSocket, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    closesocket(s);
    return false;
  }
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  socket_ = s;
  return true;
}

void AsyncSocket::Close() {
  if (socket_ == INVALID_SOCKET) return;
  // Messages already queued for this socket are dropped by the check in OnMessage.
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

bool AsyncSocket::PostEvent(long event) const {
  return socket_ != INVALID_SOCKET && Post(kMsgSocket, static_cast<WParam>(socket_), WSAMAKESELECTREPLY(event, 0));
}

bool AsyncSocket::PostEventFair(long event) {
  return socket_ != INVALID_SOCKET && PostFair(kMsgSocket, static_cast<WParam>(socket_), WSAMAKESELECTREPLY(event, 0));
}

LResult AsyncSocket::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != kMsgSocket) return DefaultMessage(msg, wParam, lParam);
  if (socket_ == INVALID_SOCKET || static_cast<SOCKET>(wParam) != socket_ || !handler_) return 0;
  // The handler may close or destroy this object: it runs on a copy.
  Handler handler = handler_;
  handler(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
  return 0;
}

}  // namespace kx
