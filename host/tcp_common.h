// What the messenger's TCP service does the same on every socket API: the connection's
// state machine (resolve off the loop, try each address, the proxy tunnel, hand-over to a
// channel), the channel's send and sink bookkeeping, and the service object. A backend
// adds only the socket calls and their readiness events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/proxytunnel.h"
#include "platform/hostapi.h"
#include "platform/msgwnd.h"
#include "platform/sinkpoint.h"

namespace kx {

struct TcpSettings {
  int32_t proxyType = kProxyNone;  // what GetProxyType reports
  // With kProxyHttp and a proxy host, connections are tunnelled through it (CONNECT).
  std::string proxyHost;
  int32_t proxyPort = 0;
};

// Reads KX_PROXY_TYPE and KX_HTTP_PROXY ("host:port") from the environment.
TcpSettings TcpSettingsFromEnvironment();

struct SocketAddress {
  int family = 0;
  std::vector<uint8_t> bytes;  // a sockaddr
};

// Resolves host and port to stream addresses; called on a worker thread for host names, so it
// touches no object.
using Resolver = std::vector<SocketAddress> (*)(const std::string& host, int port, bool numericOnly, bool* ok);
// The system's resolver (getaddrinfo) in that form; on Win32, Winsock must be started.
std::vector<SocketAddress> SystemResolve(const std::string& host, int port, bool numericOnly, bool* ok);

constexpr size_t kTcpReadChunk = 64 * 1024;

class ChannelBase : public Connectable<IKxDataChannel, IKxDataChannelSink> {
 public:
  HRESULT KX_STDCALL Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) final;
  HRESULT KX_STDCALL Close() final;

  // After the connection has handed the channel to its sinks.
  virtual void Start() {}

 protected:
  // `early`: bytes that came with a proxy's answer, handed on first.
  explicit ChannelBase(std::string early);

  virtual bool IsOpen() const = 0;
  virtual void CloseSocket() = 0;
  // Sends what the socket takes now into `done`; false when the socket is broken.
  virtual bool SendSome(const uint8_t* bytes, uint32_t length, uint32_t* done) = 0;
  // Send took less than asked: OnSend is owed once the socket can take more.
  virtual void WriteWanted() {}

  bool HasEarly() const { return !early_.empty(); }
  void DeliverEarly();
  void Deliver(const uint8_t* bytes, uint32_t length);
  // A buffer of kTcpReadChunk bytes for one read.
  uint8_t* ReadBuffer();
  bool WantsWrite() const { return wantWrite_; }
  // The socket can take more (or failed): the OnSend that Send owed.
  void ReportWritable(bool failed);
  bool PeerClosed() const { return peerClosed_; }
  // The peer closed (`failed`: reset); nothing is read after this.
  void ReportPeerClosed(bool failed);

 private:
  std::string early_;
  std::vector<uint8_t> buffer_;
  bool wantWrite_ = false;
  bool peerClosed_ = false;
  bool broken_ = false;
};

class ConnectionBase : public Connectable<IKxConnection, IKxConnectionSink> {
 public:
  HRESULT KX_STDCALL Connect(const char* host, int32_t port, int32_t reserved) final;
  HRESULT KX_STDCALL Close() final;

 protected:
  enum class ReadResult { kData, kWouldBlock, kEnd };

  ConnectionBase(const TcpSettings& settings, Resolver resolver);
  ~ConnectionBase() override;

  // The socket API's part.
  virtual bool StartNetwork() { return true; }
  // Starts a non-blocking connect; false moves on to the next address (after TraceConnectError
  // with the system's code). The outcome goes to ConnectFinished from the loop, even when the
  // connect succeeds at once.
  virtual bool BeginConnect(const SocketAddress& address) = 0;
  virtual void CloseSocket() = 0;
  // All of `bytes` at once, or false.
  virtual bool SendNow(const std::string& bytes) = 0;
  // The proxy's reply is awaited: readability goes to TunnelReadable.
  virtual void WatchTunnel() {}
  virtual ReadResult ReadSome(char* buffer, size_t capacity, size_t* length) = 0;
  // A channel that takes over the socket (with its one reference); null when out of memory,
  // the socket then stays here.
  virtual ChannelBase* MakeChannel(std::string early) = 0;

  // The backend's readiness events.
  bool Connecting() const { return state_ == State::kConnecting; }
  bool Tunnelling() const { return state_ == State::kTunnelling; }
  // 0, or the system's error code of the failed connect.
  void ConnectFinished(int error);
  // Gives the system's error code of a failed step to the trace, naming the target.
  void TraceConnectError(const char* step, int error) const noexcept;
  void TunnelReadable(bool peerClosed);

 private:
  enum class State { kIdle, kResolving, kConnecting, kTunnelling, kConnected, kFailed, kClosed };
  struct ResolveJob;

  class Window final : public MessageWindow {
   public:
    explicit Window(ConnectionBase* owner) : owner_(owner) {}
    ~Window() override { Destroy(); }

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

   private:
    ConnectionBase* owner_;
  };

  void OnResolved();
  void TryNextAddress();
  void StartTunnel();
  void Connected(std::string early);
  void Fail();

  TcpSettings settings_;
  Resolver resolver_;
  Window window_;
  State state_ = State::kIdle;
  std::string target_;
  int targetPort_ = 0;
  bool tunnel_ = false;
  TunnelReply tunnelReply_;
  std::vector<SocketAddress> addresses_;
  size_t next_ = 0;
  std::shared_ptr<ResolveJob> job_;
  ComPtr<ChannelBase> channel_;
};

// Makes one connection of a backend.
using ConnectionMaker = HRESULT (*)(const TcpSettings& settings, IKxConnection** out);

HRESULT CreateTcpServiceWith(const TcpSettings& settings, ConnectionMaker make, IKxTcpService** out);

}  // namespace kx
