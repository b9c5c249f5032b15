// A TCP connection service whose every outcome the test decides: connects succeed, fail or
// never answer; channels take all, part or none of a send; the test delivers the server's
// bytes and closes. Connect outcomes arrive from the loop, never from inside Connect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/hostapi.h"
#include "platform/msgwnd.h"
#include "platform/sinkpoint.h"

namespace kx::prototest {

enum class ConnectOutcome { kAccept, kRefuse, kSilent, kCannotStart };

class ScriptedChannel final : public Connectable<IKxDataChannel, IKxDataChannelSink> {
 public:
  ScriptedChannel() : Connectable(kIidIKxDataChannel, kIidIKxDataChannelSink) {}

  HRESULT KX_STDCALL Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) override;
  HRESULT KX_STDCALL Close() override {
    closed = true;
    return S_OK;
  }

  // The test as the server and the socket.
  void Deliver(const std::string& bytes);
  void Deliver(const std::vector<uint8_t>& bytes) { Deliver(std::string(bytes.begin(), bytes.end())); }
  void PeerClose();
  // The socket can take more (or broke): OnSend to the sinks.
  void Writable(int32_t error = 0);
  bool Advised() const { return !sinks_.Empty(); }

  std::string written;
  std::vector<uint32_t> sendCalls;  // lengths asked for, one per Send
  // Bytes taken per Send (negative: all).
  int64_t acceptLimit = -1;
  bool failSend = false;
  bool closed = false;
};

class ScriptedConnection final : public Connectable<IKxConnection, IKxConnectionSink> {
 public:
  ScriptedConnection() : Connectable(kIidIKxConnection, kIidIKxConnectionSink) {}

  HRESULT KX_STDCALL Connect(const char* host, int32_t port, int32_t reserved) override;
  HRESULT KX_STDCALL Close() override {
    closed = true;
    return S_OK;
  }
  // Reports the outcome now (the test stands in for the loop).
  void Answer(bool ok);

  class ScriptedTcpService* service = nullptr;
  std::string host;
  int32_t port = 0;
  bool closed = false;
  ComPtr<ScriptedChannel> channel;
};

struct Attempt {
  std::string host;
  int32_t port;
  bool operator==(const Attempt& o) const { return host == o.host && port == o.port; }
};

class ScriptedTcpService final : public ComObject<IKxTcpService> {
 public:
  ScriptedTcpService();
  ~ScriptedTcpService() override;

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxTcpService, object);
  }
  HRESULT KX_STDCALL GetProxyType(int32_t* type, int32_t* unused) override {
    *type = proxyType;
    *unused = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL CreateConnection(int32_t reserved, IKxConnection** out) override;

  // Decides each connect; the default accepts every one.
  std::function<ConnectOutcome(const std::string& host, int32_t port)> decide;
  // Called once a connect was accepted and its channel handed over (e.g. to greet).
  std::function<void(ScriptedChannel& channel)> onChannel;
  int32_t proxyType = kProxyNone;

  std::vector<Attempt> attempts;
  std::vector<ComPtr<ScriptedConnection>> connections;
  // The channel of the newest accepted connection.
  ScriptedChannel* Current() const;

  // Posted outcomes of Connect.
  void Schedule(ScriptedConnection* connection, bool ok);

 private:
  class Poster final : public MessageWindow {
   public:
    explicit Poster(ScriptedTcpService* o) : owner(o) {}
    ~Poster() override { Destroy(); }
    ScriptedTcpService* owner;

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  };
  Poster poster_;
  std::vector<std::pair<ComPtr<ScriptedConnection>, bool>> scheduled_;
};

}  // namespace kx::prototest
