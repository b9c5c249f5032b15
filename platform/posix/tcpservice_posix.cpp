/*
 * Opens TCP connections and moves their bytes on the UI loop without blocking it. TcpService
 * passes its settings to a Connection, which resolves the host, tries the addresses in turn, asks
 * an HTTP proxy for a tunnel when one is set, and hands the connected socket to a DataChannel.
 * Both objects report through sinks, so a caller advises its sink before the loop runs again after
 * Connect. Only ResolveJob is shared with a worker thread and locked; the rest belongs to the loop
 * thread. Whoever holds the descriptor unwatches it before closing it.
 */
#include "platform/posix/tcpservice_posix.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/comobject.h"
#include "platform/msgwnd.h"
#include "platform/posix/messageloop.h"
#include "platform/sinkpoint.h"

namespace kx {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kProxyReplyCap = 8 * 1024;

using Address = std::vector<uint8_t>;  // a sockaddr's bytes

// `ok` tells whether the lookup succeeded. With numericOnly a host name fails at once without
// asking the network, which lets Connect tell literals from names.
std::vector<Address> Resolve(const std::string& host, int port, bool numericOnly, bool* ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  std::vector<Address> out;
  *ok = getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0;
  for (addrinfo* a = list; *ok && a != nullptr; a = a->ai_next) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a->ai_addr);
    // The bytes are copied, because freeaddrinfo takes the list away below.
    out.emplace_back(p, p + a->ai_addrlen);
  }
  if (list) freeaddrinfo(list);
  return out;
}

// "HTTP/1.x 200 ..." opens the tunnel; any other status refuses it.
bool TunnelAccepted(const std::string& reply) {
  if (reply.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = reply.find(' ');
  if (space == std::string::npos || reply.compare(space + 1, 3, "200") != 0) return false;
  // The code must end after three digits. In "HTTP/1.1 200 OK" the space is at 8, the code at 9 to
  // 11 and the blank at 12; "HTTP/1.1 2001" has a digit there and is refused.
  char after = space + 4 < reply.size() ? reply[space + 4] : '\0';
  return after == ' ' || after == '\r';
}

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// ---------------------------------------------------------------------------

class DataChannel final : public ComObject<IKxDataChannel> {
 public:
  // Takes the connected socket; `early` are bytes that arrived with a proxy's answer.
  DataChannel(int fd, std::string early) : fd_(fd), early_(std::move(early)), sinks_(this, kIidIKxDataChannelSink) {
    // A new sink changes what the socket should be watched for, so the watch is worked out again.
    sinks_.SetOnAdvise([this] { UpdateWatch(); });
  }

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (object != nullptr && iid == kIidIConnectionPointContainer) {
      *object = sinks_.Container();
      // The container comes from the sinks_ member, so the channel's own count must rise to keep
      // it alive.
      AddRef();
      return S_OK;
    }
    return Answer(iid, kIidIKxDataChannel, object);
  }

  // Takes what the socket accepts now and keeps no copy of the rest. If 1000 bytes are offered and
  // 600 fit, `accepted` is 600 and the caller offers the other 400 after OnSend. A full socket
  // gives S_OK with 0.
  HRESULT KX_STDCALL Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) override {
    if (accepted == nullptr || (bytes == nullptr && length != 0)) return E_POINTER;
    *accepted = 0;
    if (fd_ < 0 || broken_) return E_FAIL;
    if (length == 0) return S_OK;
    ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        broken_ = true;
        return E_FAIL;
      }
      n = 0;
    }
    *accepted = static_cast<int32_t>(n);
    if (static_cast<uint32_t>(n) < length) {
      wantWrite_ = true;  // OnSend follows when the socket can take more
      UpdateWatch();
    }
    return S_OK;
  }

  HRESULT KX_STDCALL Close() override {
    CloseSocket();
    sinks_.Clear();  // no events after a local close; also breaks the sink's cycle
    return S_OK;
  }

  // Delivers the proxy's early bytes once someone listens, then follows the socket.
  void Start() {
    // UpdateWatch does nothing before this is set, so a sink advised inside OnConnect gets no
    // events until that round of callbacks is over.
    started_ = true;
    UpdateWatch();
  }

 private:
  ~DataChannel() override { CloseSocket(); }

  void CloseSocket() {
    if (fd_ < 0) return;
    // The watch goes before the descriptor, since the system may give the same number to the next
    // socket.
    MessageLoop::Instance().UnwatchSocket(fd_);
    ::close(fd_);
    fd_ = -1;
  }

  // Derives the watch from the current state, and is called after whatever changes that state.
  // Without a sink nothing is read, and arriving bytes wait in the kernel.
  void UpdateWatch() {
    if (fd_ < 0 || !started_) return;
    unsigned events = 0;
    bool listening = !sinks_.Empty();
    if (listening && !peerClosed_) events |= MessageLoop::kReadable;
    if (wantWrite_) events |= MessageLoop::kWritable;
    if (listening && !early_.empty()) {
      // Early bytes are handed on from the loop, never from inside Advise.
      events |= MessageLoop::kWritable;
    }
    // poll reports hang-ups even for an empty mask, so a closed peer would keep waking the loop if
    // the watch stayed.
    if (events == 0) {
      MessageLoop::Instance().UnwatchSocket(fd_);
      return;
    }
    MessageLoop::Instance().WatchSocket(fd_, events, [this](int, unsigned ev) { OnReady(ev); });
  }

  void OnReady(unsigned ev) {
    AddRef();  // a sink may release the last other reference while we run
    // The early bytes came before anything still in the socket, so they are delivered first. The
    // swap empties early_ beforehand, so a nested call cannot deliver them twice.
    if (!early_.empty() && !sinks_.Empty()) {
      std::string early;
      early.swap(early_);
      for (auto& s : sinks_.Sinks())
        s->OnReceive(0, static_cast<uint32_t>(early.size()), reinterpret_cast<const uint8_t*>(early.data()));
    }
    // fd_ is tested again here and below because a sink may have called Close in its callback.
    if (fd_ >= 0 && (ev & (MessageLoop::kReadable | MessageLoop::kError)) && !peerClosed_ && !sinks_.Empty()) {
      ReadOnce();
    }
    if (fd_ >= 0 && wantWrite_ && (ev & (MessageLoop::kWritable | MessageLoop::kError))) {
      // Cleared before the callbacks: a sink may call Send from OnSend, and another short write
      // must be able to set it again.
      wantWrite_ = false;
      int err = SocketError(fd_);
      if (err != 0) broken_ = true;
      for (auto& s : sinks_.Sinks()) s->OnSend(err != 0 ? 1 : 0);
    }
    UpdateWatch();
    Release();
  }

  // Reads at most one chunk for each readiness, so a fast sender cannot hold up messages and other
  // sockets. What remains makes poll report the socket again.
  void ReadOnce() {
    if (buffer_.size() < kReadChunk) buffer_.resize(kReadChunk);
    ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
      for (auto& s : sinks_.Sinks()) s->OnReceive(0, static_cast<uint32_t>(n), buffer_.data());
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Zero bytes mean that the peer has finished sending. Reading stops, but Send still works,
    // because only an error sets broken_. After an error the sinks get OnReceive with 1 and then
    // OnClose.
    peerClosed_ = true;
    if (n < 0) {
      broken_ = true;
      for (auto& s : sinks_.Sinks()) s->OnReceive(1, 0, nullptr);
    }
    for (auto& s : sinks_.Sinks()) s->OnClose(0);
  }

  int fd_;
  std::string early_;
  SinkPoint<IKxDataChannelSink> sinks_;
  std::vector<uint8_t> buffer_;
  bool started_ = false;
  bool wantWrite_ = false;
  bool peerClosed_ = false;
  bool broken_ = false;
};

// ---------------------------------------------------------------------------

// Shared with a resolver thread, which may outlive the connection.
struct ResolveJob {
  std::mutex lock;
  bool ok = false;
  std::vector<Address> addresses;
};

class Connection final : public ComObject<IKxConnection> {
 public:
  explicit Connection(const TcpSettings& settings)
      : settings_(settings), sinks_(this, kIidIKxConnectionSink), window_(this) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (object != nullptr && iid == kIidIConnectionPointContainer) {
      *object = sinks_.Container();
      AddRef();
      return S_OK;
    }
    return Answer(iid, kIidIKxConnection, object);
  }
  HRESULT KX_STDCALL Reserved3() override { return E_NOTIMPL; }

  HRESULT KX_STDCALL Connect(const char* host, int32_t port, int32_t /*reserved*/) override {
    if (host == nullptr) return E_POINTER;
    if (*host == '\0' || port <= 0 || port > 65535) return E_INVALIDARG;
    // A connection is used once: after a failure or Close the state is no longer kIdle, and
    // another attempt needs a new object.
    if (state_ != State::kIdle) return E_UNEXPECTED;
    if (!window_.IsCreated() && !window_.Create()) return E_FAIL;
    target_ = host;
    targetPort_ = port;
    // The proxy type alone is not enough; with an empty proxy host the target is dialled directly.
    tunnel_ = settings_.proxyType == kProxyHttp && !settings_.proxyHost.empty();
    std::string dialHost = tunnel_ ? settings_.proxyHost : target_;
    int dialPort = tunnel_ ? settings_.proxyPort : port;
    if (dialPort <= 0 || dialPort > 65535) return E_INVALIDARG;

    bool numeric = false;
    addresses_ = Resolve(dialHost, dialPort, true, &numeric);
    if (numeric) {
      state_ = State::kConnecting;
      next_ = 0;
      window_.Post(kMsgRetry);  // so that even a failure at once is reported from the loop
      return S_OK;
    }
    // A host name: resolve on a worker so that the loop never waits for the resolver.
    auto job = std::make_shared<ResolveJob>();
    job_ = job;
    state_ = State::kResolving;
    // The worker gets the job and the window's handle, never `this`, so the connection may go away
    // during a slow lookup. The late message then finds no window and is dropped.
    WindowHandle handle = window_.Handle();
    try {
      std::thread([job, dialHost, dialPort, handle] {
        bool ok = false;
        std::vector<Address> found = Resolve(dialHost, dialPort, false, &ok);
        {
          std::lock_guard<std::mutex> guard(job->lock);
          job->ok = ok;
          job->addresses = std::move(found);
        }
        MessageWindow::PostTo(handle, kMsgResolved, 0, 0);
      }).detach();
    } catch (const std::system_error&) {
      // No thread was started and no message will come, so the state goes back and Connect may be
      // called again.
      state_ = State::kIdle;
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT KX_STDCALL Close() override {
    // The state changes first, so a retry or a resolver's answer still in the queue is ignored.
    // The worker keeps its own reference to the job.
    state_ = State::kClosed;
    job_.reset();
    CloseSocket();
    if (channel_) channel_->Close();
    channel_.Reset();
    sinks_.Clear();
    return S_OK;
  }

 private:
  enum class State { kIdle, kResolving, kConnecting, kTunnelling, kConnected, kFailed, kClosed };
  static constexpr uint32_t kMsgResolved = kWmUser + 1;
  static constexpr uint32_t kMsgRetry = kWmUser + 2;

  class Window final : public MessageWindow {
   public:
    explicit Window(Connection* owner) : owner_(owner) {}
    ~Window() override { Destroy(); }

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
      if (msg == kMsgResolved || msg == kMsgRetry) {
        // The callbacks below may drop the last outside reference. The window is a member of its
        // owner, so nothing after Release may touch either of them.
        owner_->AddRef();
        if (msg == kMsgResolved) owner_->OnResolved();
        if (msg == kMsgRetry) owner_->TryNextAddress();
        owner_->Release();
        return 0;
      }
      return DefaultMessage(msg, wParam, lParam);
    }

   private:
    Connection* owner_;
  };

  ~Connection() override { CloseSocket(); }

  void CloseSocket() {
    if (fd_ < 0) return;
    MessageLoop::Instance().UnwatchSocket(fd_);
    ::close(fd_);
    fd_ = -1;
  }

  void OnResolved() {
    if (state_ != State::kResolving || !job_) return;
    {
      std::lock_guard<std::mutex> guard(job_->lock);
      // After a failed lookup addresses_ is still empty from the numeric attempt, so
      // TryNextAddress reports the failure in the usual way.
      if (job_->ok) addresses_ = std::move(job_->addresses);
    }
    job_.reset();
    state_ = State::kConnecting;
    next_ = 0;
    TryNextAddress();
  }

  // Starts a connect to the next address; when none is left, reports the failure.
  void TryNextAddress() {
    // A posted retry may arrive after Close; without this test it would open a socket for a closed
    // connection.
    if (state_ != State::kConnecting) return;
    // Gives up the socket of the attempt that just failed. next_ has already moved past its
    // address: with two addresses, a refusal of the first continues at index 1.
    CloseSocket();
    while (next_ < addresses_.size()) {
      const Address& a = addresses_[next_++];
      const sockaddr* sa = reinterpret_cast<const sockaddr*>(a.data());
      int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int rc = ::connect(fd, sa, static_cast<socklen_t>(a.size()));
      // A non-blocking connect normally answers EINPROGRESS and finishes later; other errors rule
      // this address out at once.
      if (rc != 0 && errno != EINPROGRESS) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      // Even an at-once success is reported from the loop, never from inside Connect.
      MessageLoop::Instance().WatchSocket(fd_, MessageLoop::kWritable,
                                          [this](int, unsigned ev) { OnConnectReady(ev); });
      return;
    }
    Fail();
  }

  void OnConnectReady(unsigned events) {
    AddRef();
    int err = SocketError(fd_);  // reading it clears it: once only
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // Writable without an error does not prove a connection. ENOTCONN from getpeername shows that
    // the connect is still under way.
    bool stillConnecting =
        err == 0 && getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 && errno == ENOTCONN;
    if (stillConnecting && !(events & MessageLoop::kError)) {
      // Readiness that belonged to an earlier socket with the same number: keep waiting.
    } else if (err != 0 || stillConnecting) {
      window_.Post(kMsgRetry);  // the next address, after this round
      // Without this the failed socket would stay ready and post further retries. It is closed
      // when TryNextAddress runs.
      MessageLoop::Instance().UnwatchSocket(fd_);
    } else if (tunnel_) {
      StartTunnel();
    } else {
      Connected(std::string());
    }
    Release();
  }

  void StartTunnel() {
    state_ = State::kTunnelling;
    // A colon in the target marks an IPv6 literal, which needs brackets to keep it apart from the
    // port. A target "host" with port 443 gives "CONNECT host:443 HTTP/1.1".
    std::string target = target_.find(':') != std::string::npos ? "[" + target_ + "]" : target_;
    target += ":" + std::to_string(targetPort_);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    // A fresh socket takes a few hundred bytes at once; a short write is a failure.
    ssize_t n = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(request.size())) {
      Fail();
      return;
    }
    proxyReply_.clear();
    // Replaces the connect watch on the same descriptor, so the proxy's answer goes to
    // OnTunnelReadable.
    MessageLoop::Instance().WatchSocket(fd_, MessageLoop::kReadable, [this](int, unsigned) { OnTunnelReadable(); });
  }

  void OnTunnelReadable() {
    AddRef();
    char buf[1024];
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      Release();
      return;
    }
    if (n <= 0) {
      Fail();
    } else {
      proxyReply_.append(buf, static_cast<size_t>(n));
      // The answer may come in pieces, so the blank line is searched for in everything received so
      // far.
      size_t end = proxyReply_.find("\r\n\r\n");
      if (end != std::string::npos) {
        if (TunnelAccepted(proxyReply_)) {
          // Bytes after the blank line already belong to the target's stream; the four skipped
          // characters are the blank line itself.
          Connected(proxyReply_.substr(end + 4));
        } else {
          Fail();
        }
      } else if (proxyReply_.size() > kProxyReplyCap) {
        // A proxy that never ends its headers is given up once more than 8192 bytes have come.
        Fail();
      }
    }
    Release();
  }

  void Connected(std::string early) {
    // The watch calls back into this connection, so it must end before the channel takes the
    // socket.
    MessageLoop::Instance().UnwatchSocket(fd_);
    DataChannel* channel = new (std::nothrow) DataChannel(fd_, std::move(early));
    if (channel == nullptr) {
      // fd_ has not been given up yet, so Fail still closes the socket.
      Fail();
      return;
    }
    fd_ = -1;  // the channel owns the socket now
    // The connection keeps a reference, through which its own Close also closes the channel.
    channel_ = ComPtr<DataChannel>(channel);
    state_ = State::kConnected;
    for (auto& s : sinks_.Sinks()) s->OnConnect(0, channel);
    // A sink may have closed the connection from OnConnect, which leaves channel_ empty.
    if (channel_) channel_->Start();
  }

  void Fail() {
    CloseSocket();
    // Set before the callbacks, so that a sink calling Connect again gets E_UNEXPECTED.
    state_ = State::kFailed;
    for (auto& s : sinks_.Sinks()) s->OnConnect(1, nullptr);
  }

  TcpSettings settings_;
  SinkPoint<IKxConnectionSink> sinks_;
  Window window_;
  State state_ = State::kIdle;
  std::string target_;
  int targetPort_ = 0;
  bool tunnel_ = false;
  std::vector<Address> addresses_;
  size_t next_ = 0;
  int fd_ = -1;
  std::shared_ptr<ResolveJob> job_;
  std::string proxyReply_;
  ComPtr<DataChannel> channel_;
};

// ---------------------------------------------------------------------------

class TcpService final : public ComObject<IKxTcpService> {
 public:
  explicit TcpService(const TcpSettings& settings) : settings_(settings) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxTcpService, object);
  }
  HRESULT KX_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved5() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved6() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL GetProxyType(int32_t* type, int32_t* unused) override {
    if (type == nullptr) return E_POINTER;
    *type = settings_.proxyType;
    if (unused) *unused = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL Reserved8() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL CreateConnection(int32_t /*reserved*/, IKxConnection** out) override {
    if (out == nullptr) return E_POINTER;
    // Running out of memory becomes a result code with a null pointer, so that std::bad_alloc does
    // not cross the interface.
    try {
      *out = new Connection(settings_);
    } catch (const std::bad_alloc&) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  TcpSettings settings_;
};

}  // namespace

// Variables that are not set leave the defaults of TcpSettings. A proxy address takes effect only
// when the type is kProxyHttp as well.
TcpSettings TcpSettingsFromEnvironment() {
  TcpSettings s;
  if (const char* type = std::getenv("KX_PROXY_TYPE")) s.proxyType = std::atoi(type);
  if (const char* proxy = std::getenv("KX_HTTP_PROXY")) {
    std::string text = proxy;
    size_t colon = text.rfind(':');
    // Splits at the last colon: "proxy:8080" gives host "proxy" and port 8080. Text without a
    // colon, or with nothing before it, is ignored. A port that is not a number becomes 0, which
    // Connect refuses when it would use the proxy.
    if (colon != std::string::npos && colon > 0) {
      s.proxyHost = text.substr(0, colon);
      s.proxyPort = std::atoi(text.c_str() + colon + 1);
    }
  }
  return s;
}

HRESULT CreateTcpService(const TcpSettings& settings, IKxTcpService** out) {
  if (out == nullptr) return E_POINTER;
  try {
    *out = new TcpService(settings);
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace kx
