// CKxSender: carries packets between one protocol center and one server over the
// messenger's TCP connection service, and cuts the incoming stream back into replies
// (one event per reply header, one or more per reply body).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/eventsource.h"
#include "platform/hostapi.h"
#include "platform/msgwnd.h"
#include "protocol/bytestream.h"
#include "protocol/headers.h"

namespace kx {

constexpr uint32_t WM_SENDER_SEND_DONE = kWmUser + 200;

class CKxSender final : public MessageWindow {
 public:
  static constexpr size_t kReceiveBufferSize = 10240;
  static constexpr uintptr_t kConnectTimerId = 1;
  static constexpr uint32_t kConnectTimeoutMs = 5000;

  CKxSender();
  ~CKxSender() override;

  // The core the TCP service is asked of; not owned.
  void AttachCore(IKxCore* core) { core_ = core; }
  // Starts a connect to a dotted address or host name; the outcome comes as connectResult.
  // False (and no event) when it could not even start.
  bool Connect(int32_t port, const std::string& host);
  // Closes connection and channel without an event.
  void Disconnect();
  // Queues the bytes; false when there is no channel or the channel refused them (a failed
  // sendComplete follows through the message queue in that case).
  bool Send(size_t length, const uint8_t* bytes);
  bool HasChannel() const { return static_cast<bool>(channel_); }

  // Listener arguments as named. Body pieces (at most kReceiveBufferSize bytes each) point
  // into the receive buffer or the channel's own: copy them during the event.
  EventSource<int> connectResult;                        // failed (0 connected, 1 failed)
  EventSource<uint32_t, uint32_t, int32_t> replyHeader;  // command, result, body length
  EventSource<int, int32_t, const uint8_t*> replyBody;   // last, length, bytes
  EventSource<> connectionClosed;                        // the server closed it
  EventSource<int, int32_t> sendComplete;                // failed, byte count
  EventSource<> beforeSend;                              // just before a write

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

 private:
  // The two sinks live inside the sender; the service holds them only while advised.
  struct ConnectionSink final : IKxConnectionSink {
    explicit ConnectionSink(CKxSender* o) : owner(o) {}
    HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
    uint32_t KX_STDCALL AddRef() override { return 2; }
    uint32_t KX_STDCALL Release() override { return 1; }
    HRESULT KX_STDCALL OnConnect(int32_t error, IKxDataChannel* channel) override;
    CKxSender* owner;
  };
  struct ChannelSink final : IKxDataChannelSink {
    explicit ChannelSink(CKxSender* o) : owner(o) {}
    HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
    uint32_t KX_STDCALL AddRef() override { return 2; }
    uint32_t KX_STDCALL Release() override { return 1; }
    HRESULT KX_STDCALL OnSend(int32_t error) override;
    HRESULT KX_STDCALL OnReceive(int32_t error, uint32_t length, const uint8_t* bytes) override;
    HRESULT KX_STDCALL OnClose(int32_t reserved) override;
    CKxSender* owner;
  };

  void OnConnected(int32_t error, IKxDataChannel* channel);
  void OnChannelWritable(int32_t error);
  void OnChannelData(const uint8_t* bytes, uint32_t length);
  void OnChannelClosed();
  void OnConnectTimer();
  void StopConnectTimer(bool traceIt);
  void ResetStreams();
  void FinishSend(int failed, int32_t count);
  // Scans the buffer; false when a listener tore the connection down or destroyed us.
  bool ScanBuffer();
  // The stream cannot be framed any more: drop the connection and report it closed.
  void BreakStream();
  bool StillOurs(const std::shared_ptr<const AliveToken>& alive, uint64_t generation) const;

  AliveMarker alive_;
  ConnectionSink connectionSink_;
  ChannelSink channelSink_;
  uint32_t connectionCookie_ = 0xFFFFFFFFu;  // kNoCookie while not advised
  uint32_t channelCookie_ = 0xFFFFFFFFu;
  IKxCore* core_ = nullptr;
  ComPtr<IKxConnection> connection_;
  ComPtr<IKxDataChannel> channel_;
  // Bumped by every Connect and Disconnect, so a scan notices a listener's teardown.
  uint64_t generation_ = 0;

  uint8_t receive_[kReceiveBufferSize] = {};
  int32_t buffered_ = 0;
  bool inBody_ = false;
  bool bodyVisible_ = false;  // the header passed the protocol-byte check
  int32_t bodyLength_ = 0;
  int32_t delivered_ = 0;
  ReplyHeader header_{};

  std::string pending_;
  int32_t sent_ = 0;
  // A send completion that a completion's listener caused, handed on by the same message.
  struct Completion {
    int failed;
    int32_t count;
  };
  static constexpr int kCompletionsPerMessage = 8;
  bool inCompletion_ = false;
  std::vector<Completion> nextCompletions_;
  bool connectTimer_ = false;
  std::chrono::steady_clock::time_point connectStart_{};
  std::chrono::steady_clock::time_point connected_{};
};

}  // namespace kx
