/*
 * Opens TCP connections, straight to the target or through an HTTP CONNECT proxy, and reports
 * progress to sinks from window messages. Connect parses a numeric address on the spot or resolves
 * a name on a detached thread; both ways lead to TryNextAddress, which works through the list
 * until one connect succeeds. With a proxy, the tunnel exchange comes next. Connected then moves
 * the socket into a DataChannel, whose handler replaces the connection's. Everything but the
 * lookup belongs to the thread that owns the windows, so only ResolveJob has a lock.
 */
#include "host/tcpservice.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/asyncsocket.h"
#include "platform/comobject.h"
#include "platform/msgwnd.h"
#include "platform/sinkpoint.h"

namespace kx {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Limits a proxy reply whose blank line has not come yet. The check follows each append of up to
// 1024 bytes, so the text can briefly exceed the cap by that much.
constexpr size_t kProxyReplyCap = 8 * 1024;

struct Address {
  int family = AF_INET;
  std::vector<uint8_t> bytes;  // a sockaddr
};

// With numericOnly, getaddrinfo just parses the text and does no lookup, so the UI thread can call
// it. On failure `ok` is false and the list is empty. Each sockaddr is copied because freeaddrinfo
// releases the originals.
std::vector<Address> Resolve(const std::string& host, int port, bool numericOnly, bool* ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  std::vector<Address> out;
  *ok = getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0;
  for (addrinfo* a = list; *ok && a != nullptr; a = a->ai_next) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a->ai_addr);
    out.push_back(Address{a->ai_family, std::vector<uint8_t>(p, p + a->ai_addrlen)});
  }
  if (list) freeaddrinfo(list);
  return out;
}

// "HTTP/1.x 200 ..." opens the tunnel; any other status refuses it.
bool TunnelAccepted(const std::string& reply) {
  // For "HTTP/1.1 200 OK" the space is at 8, the code at 9 to 11 and `after` is index 12. Checking
  // that character refuses a longer number such as "2000".
  if (reply.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = reply.find(' ');
  if (space == std::string::npos || reply.compare(space + 1, 3, "200") != 0) return false;
  char after = space + 4 < reply.size() ? reply[space + 4] : '\0';
  return after == ' ' || after == '\r';
}

// ---------------------------------------------------------------------------

class DataChannel final : public ComObject<IKxDataChannel> {
 public:
  // `early`: bytes that came with a proxy's answer, handed on first.
  DataChannel(std::unique_ptr<AsyncSocket> socket, std::string early)
      : socket_(std::move(socket)), early_(std::move(early)), sinks_(this, kIidIKxDataChannelSink) {
    // Early bytes cause no FD_READ of their own, so they count as a pending read from the start.
    readPending_ = !early_.empty();
    socket_->SetHandler([this](long event, int error) { OnSocket(event, error); });
    // Bytes that came before anyone listened are read once someone does, from the loop.
    sinks_.SetOnAdvise([this] {
      if (!socket_) return;
      // The close goes first because PeerClosed also delivers what is still unread. Posting
      // instead of calling lets the advise return before the sink hears anything.
      if (closePending_) {
        socket_->PostEvent(FD_CLOSE);
      } else if (readPending_) {
        socket_->PostEvent(FD_READ);
      }
    });
  }

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (object != nullptr && iid == kIidIConnectionPointContainer) {
      *object = sinks_.Container();
      // The container belongs to this object's sinks_, so the caller's reference is counted here.
      AddRef();
      return S_OK;
    }
    return Answer(iid, kIidIKxDataChannel, object);
  }

  // May accept only part of the data and still return S_OK; the caller keeps the rest and sends it
  // after OnSend.
  HRESULT KX_STDCALL Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) override {
    if (accepted == nullptr || (bytes == nullptr && length != 0)) return E_POINTER;
    *accepted = 0;
    if (!socket_ || broken_) return E_FAIL;
    uint32_t done = 0;
    while (done < length) {
      // send takes an int length, so each call is limited to 1 GiB: 1.5 GiB goes out as 1 GiB and
      // then 0.5 GiB.
      int chunk = static_cast<int>(std::min<uint32_t>(length - done, 1u << 30));
      int n = ::send(socket_->Get(), reinterpret_cast<const char*>(bytes) + done, chunk, 0);
      if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) {
          // FD_WRITE follows once the socket can take more; it becomes OnSend.
          wantWrite_ = true;
          break;
        }
        broken_ = true;
        return E_FAIL;
      }
      done += static_cast<uint32_t>(n);
    }
    *accepted = static_cast<int32_t>(done);
    return S_OK;
  }

  HRESULT KX_STDCALL Close() override {
    socket_.reset();
    sinks_.Clear();  // no events after a local close; also breaks the sink's cycle
    return S_OK;
  }

 private:
  ~DataChannel() override = default;

  void OnSocket(long event, int error) {
    AddRef();  // a sink may release the last other reference while we run
    switch (event) {
      case FD_READ:
        ReadOnce();
        break;
      case FD_WRITE:
        // Winsock also posts FD_WRITE when a connection is first made; without an owed OnSend it
        // is ignored. The flag is cleared before the sinks run, because a sink may call Send again
        // and set it anew.
        if (wantWrite_) {
          wantWrite_ = false;
          if (error != 0) broken_ = true;
          for (auto& s : sinks_.Sinks()) s->OnSend(error != 0 ? 1 : 0);
        }
        break;
      case FD_CLOSE:
        PeerClosed(error);
        break;
      default:
        break;
    }
    Release();
  }

  // Does one recv for each FD_READ. Winsock posts the event again after a recv that leaves data
  // behind, so a busy peer cannot hold up the message loop.
  void ReadOnce() {
    if (!socket_ || peerClosed_) return;
    if (sinks_.Empty()) {
      readPending_ = true;  // left in the socket; Winsock posts no more FD_READ until recv
      return;
    }
    readPending_ = false;
    if (!early_.empty()) {
      std::string early;
      // Emptied before the sinks run, so a nested call cannot deliver the same bytes twice.
      early.swap(early_);
      for (auto& s : sinks_.Sinks())
        s->OnReceive(0, static_cast<uint32_t>(early.size()), reinterpret_cast<const uint8_t*>(early.data()));
      // A sink may have closed the channel in OnReceive, and then there is no socket left to read.
      if (!socket_) return;
    }
    if (buffer_.size() < kReadChunk) buffer_.resize(kReadChunk);
    int n = ::recv(socket_->Get(), reinterpret_cast<char*>(buffer_.data()), static_cast<int>(buffer_.size()), 0);
    if (n > 0) {
      for (auto& s : sinks_.Sinks()) s->OnReceive(0, static_cast<uint32_t>(n), buffer_.data());
    } else if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
      PeerClosed(WSAGetLastError());
    }
    // n == 0: the peer's close; FD_CLOSE reports it.
  }

  // What is still buffered goes to the sinks before the close does.
  void PeerClosed(int error) {
    if (!socket_ || peerClosed_) return;
    if (sinks_.Empty()) {
      closePending_ = true;  // reported, with what is left to read, once someone listens
      closeError_ = error;
      return;
    }
    // The FD_CLOSE posted on advise carries error 0, so the error kept from the real event takes
    // its place.
    if (closePending_) {
      closePending_ = false;
      error = closeError_;
    }
    if (!early_.empty()) ReadOnce();  // hands on the proxy's early bytes first
    if (!socket_) return;
    if (buffer_.size() < kReadChunk) buffer_.resize(kReadChunk);
    // Winsock may signal the close while data is still unread, so this reads until the socket is
    // empty. A close that came with an error skips the loop. It also stops when a sink closes the
    // channel or the last sink leaves.
    while (error == 0 && socket_ && !sinks_.Empty()) {
      int n = ::recv(socket_->Get(), reinterpret_cast<char*>(buffer_.data()), static_cast<int>(buffer_.size()), 0);
      if (n <= 0) {
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) error = WSAGetLastError();
        break;
      }
      for (auto& s : sinks_.Sinks()) s->OnReceive(0, static_cast<uint32_t>(n), buffer_.data());
    }
    if (!socket_) return;  // a sink closed the channel meanwhile
    // Set before the sinks are told, so that later read and close events are ignored.
    peerClosed_ = true;
    // A failed connection gives OnReceive with status 1 and then OnClose. After an orderly close
    // broken_ stays false, so Send still tries the socket.
    if (error != 0) {
      broken_ = true;
      for (auto& s : sinks_.Sinks()) s->OnReceive(1, 0, nullptr);
    }
    for (auto& s : sinks_.Sinks()) s->OnClose(0);
  }

  std::unique_ptr<AsyncSocket> socket_;
  std::string early_;
  SinkPoint<IKxDataChannelSink> sinks_;
  std::vector<uint8_t> buffer_;
  bool wantWrite_ = false;
  // Data or early bytes are waiting for the first sink.
  bool readPending_ = false;
  bool closePending_ = false;
  int closeError_ = 0;
  bool peerClosed_ = false;
  bool broken_ = false;
};

// ---------------------------------------------------------------------------

// Shared with a resolver thread, which may outlive the connection.
struct ResolveJob {
  // Held by the worker while it stores the result and by OnResolved while it takes it.
  std::mutex lock;
  bool ok = false;
  std::vector<Address> addresses;
};

// Serves a single attempt: kIdle, kResolving (host names only), kConnecting, kTunnelling (proxy
// only), then kConnected or kFailed. Close leads to kClosed from any state, and late messages are
// recognised by the state no longer matching.
class Connection final : public ComObject<IKxConnection> {
 public:
  explicit Connection(const WinTcpSettings& settings)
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
    if (state_ != State::kIdle) return E_UNEXPECTED;
    // The window must exist before the worker starts, since its handle is where the result is
    // posted.
    if (!StartWinsock() || (!window_.IsCreated() && !window_.Create())) return E_FAIL;
    target_ = host;
    targetPort_ = port;
    tunnel_ = settings_.proxyType == kProxyHttp && !settings_.proxyHost.empty();
    // With a proxy only the proxy's own name is resolved here; the target's name travels
    // unresolved in the CONNECT request.
    std::string target = tunnel_ ? settings_.proxyHost : target_;
    if (tunnel_) port = settings_.proxyPort;
    // Checked again because the proxy's port comes from the settings and may be 0 or out of range.
    // The state is still kIdle at this point.
    if (port <= 0 || port > 65535) return E_INVALIDARG;
    bool numeric = false;
    addresses_ = Resolve(target, port, true, &numeric);
    if (numeric) {
      state_ = State::kConnecting;
      next_ = 0;
      window_.Post(kMsgRetry);  // even a failure at once is reported from the loop
      return S_OK;
    }
    // A host name: resolve on a worker so that the UI thread never waits for the resolver.
    auto job = std::make_shared<ResolveJob>();
    job_ = job;
    state_ = State::kResolving;
    WindowHandle handle = window_.Handle();
    try {
      // The thread captures copies and not `this`, because the connection may be gone before
      // getaddrinfo returns.
      std::thread([job, target, port, handle] {
        bool ok = false;
        std::vector<Address> found = Resolve(target, port, false, &ok);
        {
          std::lock_guard<std::mutex> guard(job->lock);
          job->ok = ok;
          job->addresses = std::move(found);
        }
        MessageWindow::PostTo(handle, kMsgResolved, 0, 0);
      }).detach();
    } catch (const std::system_error&) {
      // No thread could be started; back to kIdle, so Connect can be called again.
      state_ = State::kIdle;
      job_.reset();
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT KX_STDCALL Close() override {
    // The worker is not stopped: it keeps its own share of the job, and its message finds a state
    // other than kResolving. A channel already handed out is closed along with the connection.
    state_ = State::kClosed;
    job_.reset();
    socket_.reset();
    if (channel_) channel_->Close();
    channel_.Reset();
    sinks_.Clear();
    return S_OK;
  }

 private:
  enum class State { kIdle, kResolving, kConnecting, kTunnelling, kConnected, kFailed, kClosed };
  // AsyncSocket uses the same message number, but on a window of its own, so the two do not meet.
  static constexpr uint32_t kMsgResolved = kWmUser + 1;
  static constexpr uint32_t kMsgRetry = kWmUser + 2;

  class Window final : public MessageWindow {
   public:
    explicit Window(Connection* owner) : owner_(owner) {}
    ~Window() override { Destroy(); }

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
      if (msg == kMsgResolved || msg == kMsgRetry) {
        // A sink may release the connection during OnConnect; this reference keeps the object and
        // its window alive until the handler is done.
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

  ~Connection() override = default;

  void OnResolved() {
    if (state_ != State::kResolving || !job_) return;
    {
      std::lock_guard<std::mutex> guard(job_->lock);
      // After a failed lookup addresses_ is still the empty list from the numeric attempt, so
      // TryNextAddress reports the failure straight away.
      if (job_->ok) addresses_ = std::move(job_->addresses);
    }
    job_.reset();
    state_ = State::kConnecting;
    next_ = 0;
    TryNextAddress();
  }

  // Starts a connect to the next address; when none is left, reports the failure.
  void TryNextAddress() {
    // A retry that was queued before Close ends here.
    if (state_ != State::kConnecting) return;
    socket_.reset();
    while (next_ < addresses_.size()) {
      // Advanced before the attempt, so no address is tried twice. With two addresses and the
      // first refused, next_ is 1 when the retry arrives; if the second fails as well, next_ is 2
      // and Fail runs.
      const Address& a = addresses_[next_++];
      auto socket = std::make_unique<AsyncSocket>();
      if (!socket->Open(a.family)) continue;
      int rc =
          ::connect(socket->Get(), reinterpret_cast<const sockaddr*>(a.bytes.data()), static_cast<int>(a.bytes.size()));
      // WSAEWOULDBLOCK means the connect is under way; FD_CONNECT brings its outcome.
      if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) continue;
      // Setting the handler after connect misses nothing, since events are dispatched only once
      // this thread is back in its message loop.
      socket->SetHandler([this](long event, int error) { OnSocketEvent(event, error); });
      socket_ = std::move(socket);
      if (rc == 0) socket_->PostEvent(FD_CONNECT);  // reported from the loop all the same
      return;
    }
    Fail();
  }

  void OnSocketEvent(long event, int error) {
    AddRef();
    if (event == FD_CONNECT && state_ == State::kConnecting) {
      if (error != 0) {
        // Destroys the socket whose event is being handled, which works because AsyncSocket runs a
        // copy of the handler.
        socket_.reset();
        window_.Post(kMsgRetry);  // the next address, after this round
      } else if (tunnel_) {
        StartTunnel();
      } else {
        Connected(std::string());
      }
    } else if (state_ == State::kTunnelling && (event == FD_READ || event == FD_CLOSE)) {
      OnTunnelReadable(event == FD_CLOSE || error != 0);
    }
    Release();
  }

  void StartTunnel() {
    state_ = State::kTunnelling;
    // An IPv6 literal needs brackets to keep its colons apart from the port: "::1" with port 443
    // becomes "[::1]:443", while "example.org" becomes "example.org:443".
    std::string target = target_.find(':') != std::string::npos ? "[" + target_ + "]" : target_;
    target += ":" + std::to_string(targetPort_);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    // A fresh socket takes a few hundred bytes at once; a short write is a failure.
    int n = ::send(socket_->Get(), request.data(), static_cast<int>(request.size()), 0);
    if (n != static_cast<int>(request.size())) {
      Fail();
      return;
    }
    proxyReply_.clear();
  }

  void OnTunnelReadable(bool closed) {
    char buf[1024];
    int n = ::recv(socket_->Get(), buf, sizeof buf, 0);
    // Once the proxy has closed, an empty socket means that no more of the reply can come, so that
    // case falls through to Fail.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && !closed) return;
    if (n <= 0) {
      Fail();
      return;
    }
    proxyReply_.append(buf, static_cast<size_t>(n));
    size_t end = proxyReply_.find("\r\n\r\n");
    if (end != std::string::npos) {
      if (TunnelAccepted(proxyReply_)) {
        // Bytes after the blank line already belong to the target's stream. In "HTTP/1.1 200
        // OK\r\n\r\nabc" `end` is 15, so "abc" from index 19 goes to the channel as early data.
        Connected(proxyReply_.substr(end + 4));
      } else {
        Fail();
      }
    } else if (proxyReply_.size() > kProxyReplyCap || closed) {
      Fail();
    }
  }

  void Connected(std::string early) {
    DataChannel* channel = new (std::nothrow) DataChannel(std::move(socket_), std::move(early));
    if (channel == nullptr) {
      Fail();
      return;
    }
    channel_ = ComPtr<DataChannel>(channel);
    // Set before the sinks run: a sink may call Close from OnConnect, and its kClosed must not be
    // overwritten. The sinks get the channel without an added reference; channel_ holds it until
    // Close.
    state_ = State::kConnected;
    for (auto& s : sinks_.Sinks()) s->OnConnect(0, channel);
  }

  void Fail() {
    // The socket and state are settled before the sinks hear of the failure. kFailed is final, so
    // another try needs a new connection.
    socket_.reset();
    state_ = State::kFailed;
    for (auto& s : sinks_.Sinks()) s->OnConnect(1, nullptr);
  }

  WinTcpSettings settings_;
  SinkPoint<IKxConnectionSink> sinks_;
  Window window_;
  State state_ = State::kIdle;
  std::string target_;
  int targetPort_ = 0;
  bool tunnel_ = false;
  std::string proxyReply_;
  std::vector<Address> addresses_;
  size_t next_ = 0;
  std::unique_ptr<AsyncSocket> socket_;
  std::shared_ptr<ResolveJob> job_;
  ComPtr<DataChannel> channel_;
};

// ---------------------------------------------------------------------------

class TcpService final : public ComObject<IKxTcpService> {
 public:
  explicit TcpService(const WinTcpSettings& settings) : settings_(settings) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxTcpService, object);
  }
  HRESULT KX_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved5() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved6() override { return E_NOTIMPL; }
  // Reports the configured type even when the proxy host is empty and connections therefore go
  // direct.
  HRESULT KX_STDCALL GetProxyType(int32_t* type, int32_t* unused) override {
    if (type == nullptr) return E_POINTER;
    *type = settings_.proxyType;
    if (unused) *unused = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL Reserved8() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL CreateConnection(int32_t /*reserved*/, IKxConnection** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) Connection(settings_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  WinTcpSettings settings_;
};

}  // namespace

WinTcpSettings WinTcpSettingsFromEnvironment() {
  WinTcpSettings s;
  if (const char* type = std::getenv("KX_PROXY_TYPE")) s.proxyType = std::atoi(type);
  if (const char* proxy = std::getenv("KX_HTTP_PROXY")) {
    std::string text = proxy;
    // Splits at the last colon: "proxy.example:8080" gives that host and port 8080. Without a
    // colon, or with nothing before it, the host stays empty and no proxy is used. A port that is
    // not a number becomes 0, which Connect refuses when it tunnels.
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon > 0) {
      s.proxyHost = text.substr(0, colon);
      s.proxyPort = std::atoi(text.c_str() + colon + 1);
    }
  }
  return s;
}

HRESULT CreateWinTcpService(const WinTcpSettings& settings, IKxTcpService** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) TcpService(settings);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kx
