/*
 * Runs the shared connection and channel logic on POSIX sockets watched by the MessageLoop. A
 * connection opens one non-blocking socket for each address it tries, learns the outcome once that
 * socket turns writable, reads the proxy's answer on it when there is a tunnel, then hands the
 * descriptor to a data channel. From then on the channel works out anew what to watch for after an
 * event, a new listener or a short send. A descriptor of -1 means no socket.
 */
#include "host/posix/tcpservice_posix.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/comobject.h"
#include "platform/posix/messageloop.h"

namespace kx {

namespace {

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// An interrupted call counts as well: it moved no bytes, so waiting for the next readiness does as
// well as calling again.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

void CloseWatched(int* fd) {
  if (*fd < 0) return;
  // Unwatching comes first because the system may give the closed number to the next socket, and a
  // stale watch would then fire for that one.
  MessageLoop::Instance().UnwatchSocket(*fd);
  ::close(*fd);
  *fd = -1;
}

// ---------------------------------------------------------------------------

class DataChannel final : public ChannelBase {
 public:
  // Takes the connected socket.
  DataChannel(int fd, std::string early) : ChannelBase(std::move(early)), fd_(fd) {
    sinks_.SetOnAdvise([this] { UpdateWatch(); });
  }

  // Delivers the proxy's early bytes once someone listens, then follows the socket.
  void Start() override {
    started_ = true;
    UpdateWatch();
  }

 private:
  ~DataChannel() override { CloseSocket(); }

  bool IsOpen() const override { return fd_ >= 0; }
  void CloseSocket() override { CloseWatched(&fd_); }

  bool SendSome(const uint8_t* bytes, uint32_t length, uint32_t* done) override {
    ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (!WouldBlock(errno)) return false;
      // Nothing taken is still a success, with 0 bytes; Send sees the short count and asks for a
      // writable event.
      n = 0;
    }
    *done = static_cast<uint32_t>(n);
    return true;
  }

  void WriteWanted() override { UpdateWatch(); }

  void UpdateWatch() {
    if (fd_ < 0 || !started_) return;
    unsigned events = 0;
    bool listening = !sinks_.Empty();
    // At end of stream a socket stays readable, so watching it further would wake the loop again
    // and again. Without a sink the bytes are left in the kernel until someone listens.
    if (listening && !PeerClosed()) events |= MessageLoop::kReadable;
    if (WantsWrite()) events |= MessageLoop::kWritable;
    if (listening && HasEarly()) {
      // Early bytes are handed on from the loop, never from inside Advise.
      events |= MessageLoop::kWritable;
    }
    if (events == 0) {
      MessageLoop::Instance().UnwatchSocket(fd_);
      return;
    }
    MessageLoop::Instance().WatchSocket(fd_, events, [this](int, unsigned ev) { OnReady(ev); });
  }

  void OnReady(unsigned ev) {
    AddRef();  // a sink may release the last other reference while we run
    // Early bytes arrived before anything still in the socket, so they go first. A sink may close
    // the channel during a call, hence fd_ is tested again before each later step.
    if (HasEarly() && !sinks_.Empty()) DeliverEarly();
    if (fd_ >= 0 && (ev & (MessageLoop::kReadable | MessageLoop::kError)) && !PeerClosed() && !sinks_.Empty()) {
      ReadOnce();
    }
    if (fd_ >= 0 && WantsWrite() && (ev & (MessageLoop::kWritable | MessageLoop::kError))) {
      ReportWritable(SocketError(fd_) != 0);
    }
    UpdateWatch();
    Release();
  }

  void ReadOnce() {
    uint8_t* buffer = ReadBuffer();
    ssize_t n = ::recv(fd_, buffer, kTcpReadChunk, MSG_DONTWAIT);
    if (n > 0) {
      Deliver(buffer, static_cast<uint32_t>(n));
      return;
    }
    if (n < 0 && WouldBlock(errno)) return;
    ReportPeerClosed(n < 0);
  }

  int fd_;
  bool started_ = false;
};

// ---------------------------------------------------------------------------

class Connection final : public ConnectionBase {
 public:
  explicit Connection(const TcpSettings& settings) : ConnectionBase(settings, &SystemResolve) {}

  static HRESULT Make(const TcpSettings& settings, IKxConnection** out) {
    return NewComObject<Connection>(out, settings);
  }

 private:
  ~Connection() override { CloseSocket(); }

  void CloseSocket() override { CloseWatched(&fd_); }

  // False makes the caller go on to the next address at once; true means the outcome comes later,
  // through OnConnectReady.
  bool BeginConnect(const SocketAddress& a) override {
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(a.bytes.data());
    int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      TraceConnectError("socket", errno);
      return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = ::connect(fd, sa, static_cast<socklen_t>(a.bytes.size()));
    if (rc != 0 && errno != EINPROGRESS) {
      TraceConnectError("connect", errno);
      ::close(fd);
      return false;
    }
    fd_ = fd;
    // Even an at-once success is reported from the loop, never from inside Connect.
    MessageLoop::Instance().WatchSocket(fd_, MessageLoop::kWritable, [this](int, unsigned ev) { OnConnectReady(ev); });
    return true;
  }

  void OnConnectReady(unsigned events) {
    int err = SocketError(fd_);  // reading it clears it: once only
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // No pending error can mean connected or not yet connected, and getpeername tells the two
    // apart. With err 0 and ENOTCONN, a plain writable event returns and waits, while one carrying
    // kError ends the attempt as ENOTCONN.
    bool stillConnecting =
        err == 0 && getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 && errno == ENOTCONN;
    // Readiness that belonged to an earlier socket with the same number: keep waiting.
    if (stillConnecting && !(events & MessageLoop::kError)) return;
    ConnectFinished(err != 0 ? err : stillConnecting ? ENOTCONN : 0);
  }

  bool SendNow(const std::string& bytes) override {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(bytes.size());
  }

  void WatchTunnel() override {
    MessageLoop::Instance().WatchSocket(fd_, MessageLoop::kReadable, [this](int, unsigned) { TunnelReadable(false); });
  }

  ReadResult ReadSome(char* buffer, size_t capacity, size_t* length) override {
    ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) return ReadResult::kWouldBlock;
    if (n <= 0) return ReadResult::kEnd;
    *length = static_cast<size_t>(n);
    return ReadResult::kData;
  }

  ChannelBase* MakeChannel(std::string early) override {
    // The watch still calls this connection, so it is removed before the socket changes hands; the
    // channel sets its own after Start. If creation fails, fd_ stays here for Fail to close.
    MessageLoop::Instance().UnwatchSocket(fd_);
    DataChannel* channel = nullptr;
    if (FAILED(NewComObject<DataChannel>(&channel, fd_, std::move(early)))) return nullptr;
    fd_ = -1;  // the channel owns the socket now
    return channel;
  }

  int fd_ = -1;
};

}  // namespace

HRESULT CreateTcpService(const TcpSettings& settings, IKxTcpService** out) {
  return CreateTcpServiceWith(settings, &Connection::Make, out);
}

}  // namespace kx
