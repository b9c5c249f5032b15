/*
 * Carries a connection from Connect to a working channel, leaving the socket calls to a platform
 * subclass. The host is resolved, its addresses are tried one by one, a proxy tunnel is negotiated
 * if set, and the channel then goes to the sinks through OnConnect. Each step checks state_ first,
 * so messages or events that arrive after Close or a failure do nothing. The channel half turns
 * socket results into sink calls and remembers unfinished writes, a broken socket and the peer's
 * close.
 */
#include "host/tcp_common.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/comobject.h"
#include "platform/trace.h"

namespace kx {

namespace {

constexpr uint32_t kMsgResolved = kWmUser + 1;
constexpr uint32_t kMsgRetry = kWmUser + 2;

class TcpService final : public ComObject<IKxTcpService> {
 public:
  TcpService(const TcpSettings& settings, ConnectionMaker make) : settings_(settings), make_(make) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxTcpService, object);
  }
  HRESULT KX_STDCALL GetProxyType(int32_t* type, int32_t* unused) override {
    if (type == nullptr) return E_POINTER;
    *type = settings_.proxyType;
    if (unused) *unused = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL CreateConnection(int32_t /*reserved*/, IKxConnection** out) override {
    if (out == nullptr) return E_POINTER;
    return make_(settings_, out);
  }

 private:
  TcpSettings settings_;
  ConnectionMaker make_;
};

}  // namespace

TcpSettings TcpSettingsFromEnvironment() {
  TcpSettings s;
  if (const char* type = std::getenv("KX_PROXY_TYPE")) s.proxyType = std::atoi(type);
  if (const char* proxy = std::getenv("KX_HTTP_PROXY")) {
    std::string text = proxy;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon > 0) {
      s.proxyHost = text.substr(0, colon);
      s.proxyPort = std::atoi(text.c_str() + colon + 1);
    }
  }
  return s;
}

HRESULT CreateTcpServiceWith(const TcpSettings& settings, ConnectionMaker make, IKxTcpService** out) {
  return NewComObject<TcpService>(out, settings, make);
}

// ---------------------------------------------------------------------------

ChannelBase::ChannelBase(std::string early)
    : Connectable(kIidIKxDataChannel, kIidIKxDataChannelSink), early_(std::move(early)) {}

HRESULT KX_STDCALL ChannelBase::Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) {
  if (accepted == nullptr || (bytes == nullptr && length != 0)) return E_POINTER;
  *accepted = 0;
  // broken_ is never reset, so after one socket error each later Send fails without touching the
  // socket. A full or partial write returns S_OK, and the caller must send the rest itself,
  // starting at `accepted`.
  if (!IsOpen() || broken_) return E_FAIL;
  if (length == 0) return S_OK;
  uint32_t done = 0;
  if (!SendSome(bytes, length, &done)) {
    broken_ = true;
    return E_FAIL;
  }
  *accepted = static_cast<int32_t>(done);
  if (done < length) {
    wantWrite_ = true;  // OnSend follows when the socket can take more
    WriteWanted();
  }
  return S_OK;
}

HRESULT KX_STDCALL ChannelBase::Close() {
  CloseSocket();
  sinks_.Clear();  // no events after a local close; also breaks the sink's cycle
  return S_OK;
}

void ChannelBase::DeliverEarly() {
  std::string early;
  // Emptying early_ before the sinks run ensures that these bytes are handed out once, even if a
  // sink calls back into the channel.
  early.swap(early_);
  for (auto& s : sinks_.Sinks())
    s->OnReceive(0, static_cast<uint32_t>(early.size()), reinterpret_cast<const uint8_t*>(early.data()));
}

void ChannelBase::Deliver(const uint8_t* bytes, uint32_t length) {
  // Bytes from ReadBuffer are valid only during the call, since the next read overwrites them.
  for (auto& s : sinks_.Sinks()) s->OnReceive(0, length, bytes);
}

uint8_t* ChannelBase::ReadBuffer() {
  if (buffer_.size() < kTcpReadChunk) buffer_.resize(kTcpReadChunk);
  return buffer_.data();
}

void ChannelBase::ReportWritable(bool failed) {
  if (!wantWrite_) return;
  // Cleared before the sinks run, because a sink may call Send from OnSend and set it again with
  // another short write.
  wantWrite_ = false;
  if (failed) broken_ = true;
  for (auto& s : sinks_.Sinks()) s->OnSend(failed ? 1 : 0);
}

void ChannelBase::ReportPeerClosed(bool failed) {
  // Set first so that no further read is tried. After an orderly close broken_ stays false and
  // Send still works, as the peer may have shut down only its sending side; an error is reported
  // through OnReceive before OnClose.
  peerClosed_ = true;
  if (failed) {
    broken_ = true;
    for (auto& s : sinks_.Sinks()) s->OnReceive(1, 0, nullptr);
  }
  for (auto& s : sinks_.Sinks()) s->OnClose(0);
}

// ---------------------------------------------------------------------------

// Shared with a resolver thread, which may outlive the connection.
struct ConnectionBase::ResolveJob {
  std::mutex lock;
  bool ok = false;
  std::vector<SocketAddress> addresses;
};

ConnectionBase::ConnectionBase(const TcpSettings& settings, Resolver resolver)
    : Connectable(kIidIKxConnection, kIidIKxConnectionSink), settings_(settings), resolver_(resolver), window_(this) {}

ConnectionBase::~ConnectionBase() = default;

HRESULT KX_STDCALL ConnectionBase::Connect(const char* host, int32_t port, int32_t /*reserved*/) {
  if (host == nullptr) return E_POINTER;
  if (*host == '\0' || port <= 0 || port > 65535) return E_INVALIDARG;
  // An object makes one connection attempt in its life: after Close or a failure the state never
  // returns to kIdle. Only errors returned directly from this method leave it free for another
  // call.
  if (state_ != State::kIdle) return E_UNEXPECTED;
  if (!StartNetwork() || (!window_.IsCreated() && !window_.Create())) return E_FAIL;
  target_ = host;
  targetPort_ = port;
  tunnel_ = settings_.proxyType == kProxyHttp && !settings_.proxyHost.empty();
  std::string dialHost = tunnel_ ? settings_.proxyHost : target_;
  int dialPort = tunnel_ ? settings_.proxyPort : port;
  if (dialPort <= 0 || dialPort > 65535) return E_INVALIDARG;

  bool numeric = false;
  addresses_ = resolver_(dialHost, dialPort, true, &numeric);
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
  WindowHandle handle = window_.Handle();
  Resolver resolve = resolver_;
  try {
    // The thread captures copies and the shared job but not `this`, so the connection may be
    // closed or destroyed while the lookup runs. The result is stored before the message is
    // posted, so OnResolved finds it complete.
    std::thread([job, dialHost, dialPort, handle, resolve] {
      bool ok = false;
      std::vector<SocketAddress> found = resolve(dialHost, dialPort, false, &ok);
      {
        std::lock_guard<std::mutex> guard(job->lock);
        job->ok = ok;
        job->addresses = std::move(found);
      }
      MessageWindow::PostTo(handle, kMsgResolved, 0, 0);
    }).detach();
  } catch (const std::system_error&) {
    state_ = State::kIdle;
    job_.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT KX_STDCALL ConnectionBase::Close() {
  state_ = State::kClosed;
  // Dropping the job abandons a running lookup; its late message finds the state changed and is
  // ignored.
  job_.reset();
  CloseSocket();
  if (channel_) channel_->Close();
  channel_.Reset();
  sinks_.Clear();
  return S_OK;
}

LResult ConnectionBase::Window::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg == kMsgResolved || msg == kMsgRetry) {
    // The window is a member of the connection, so losing the last reference inside a handler
    // would destroy both while this method still runs.
    owner_->AddRef();
    if (msg == kMsgResolved) owner_->OnResolved();
    if (msg == kMsgRetry) owner_->TryNextAddress();
    owner_->Release();
    return 0;
  }
  return DefaultMessage(msg, wParam, lParam);
}

void ConnectionBase::OnResolved() {
  if (state_ != State::kResolving || !job_) return;
  {
    std::lock_guard<std::mutex> guard(job_->lock);
    // After a failed lookup addresses_ keeps what the numeric attempt left, which is empty with
    // SystemResolve, so TryNextAddress reports the failure right away.
    if (job_->ok) addresses_ = std::move(job_->addresses);
  }
  job_.reset();
  state_ = State::kConnecting;
  next_ = 0;
  TryNextAddress();
}

// Starts a connect to the next address; when none is left, reports the failure.
void ConnectionBase::TryNextAddress() {
  if (state_ != State::kConnecting) return;
  CloseSocket();
  while (next_ < addresses_.size()) {
    // next_ advances before the attempt, so a retry continues with the following address. With two
    // addresses where the first fails at once, the loop goes on to the second without waiting for
    // a message.
    if (BeginConnect(addresses_[next_++])) return;
  }
  Fail();
}

void ConnectionBase::TraceConnectError(const char* step, int error) const noexcept {
  if (!TraceEnabled()) return;
  try {
    std::string via;
    if (tunnel_) via = " through the proxy " + settings_.proxyHost + ":" + std::to_string(settings_.proxyPort);
    Trace(std::string("TCP ") + step + " to " + target_ + ":" + std::to_string(targetPort_) + via +
          " failed: system error " + std::to_string(error));
  } catch (...) {
  }
}

void ConnectionBase::ConnectFinished(int error) {
  if (state_ != State::kConnecting) return;
  AddRef();  // a sink may release the last other reference while we run
  if (error != 0) {
    TraceConnectError("connect", error);
    CloseSocket();
    window_.Post(kMsgRetry);  // the next address, after this round
  } else if (tunnel_) {
    StartTunnel();
  } else {
    Connected(std::string());
  }
  Release();
}

void ConnectionBase::StartTunnel() {
  state_ = State::kTunnelling;
  // The reply is reset so that nothing gathered earlier can count towards this handshake.
  tunnelReply_ = TunnelReply();
  // A fresh socket takes a few hundred bytes at once; a short write is a failure.
  if (!SendNow(TunnelRequest(target_, targetPort_))) {
    Fail();
    return;
  }
  WatchTunnel();
}

void ConnectionBase::TunnelReadable(bool peerClosed) {
  if (state_ != State::kTunnelling) return;
  AddRef();
  char buf[1024];
  size_t n = 0;
  ReadResult read = ReadSome(buf, sizeof buf, &n);
  if (read == ReadResult::kWouldBlock && !peerClosed) {
    // nothing yet
  } else if (read != ReadResult::kData) {
    Fail();
  } else {
    // The reply may come in pieces: kIncomplete keeps the watch and waits for the next read. Bytes
    // read past the header belong to the target and travel on into the channel.
    switch (tunnelReply_.Add(buf, n)) {
      case TunnelReply::State::kOpen:
        Connected(tunnelReply_.TakeEarly());
        break;
      case TunnelReply::State::kRefused:
        Fail();
        break;
      case TunnelReply::State::kIncomplete:
        if (peerClosed) Fail();
        break;
    }
  }
  Release();
}

void ConnectionBase::Connected(std::string early) {
  ChannelBase* channel = MakeChannel(std::move(early));
  if (channel == nullptr) {
    Fail();
    return;
  }
  // Stored before OnConnect so that a sink calling Close from there reaches the channel too. Close
  // also resets channel_, which is why it is tested again before Start.
  channel_ = ComPtr<ChannelBase>(channel);
  state_ = State::kConnected;
  for (auto& s : sinks_.Sinks()) s->OnConnect(0, channel);
  if (channel_) channel_->Start();
}

void ConnectionBase::Fail() {
  CloseSocket();
  // The state changes before the sinks hear of it, so a Connect made from inside OnConnect is
  // refused.
  state_ = State::kFailed;
  for (auto& s : sinks_.Sinks()) s->OnConnect(1, nullptr);
}

}  // namespace kx
