#include "protocol/kxsender.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/trace.h"
#include "protocol/connpoint.h"
#include "protocol/signature.h"

namespace kx {
namespace {

uint64_t MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// "%.3f" seconds of a millisecond count, for the trace lines.
std::string TraceSeconds(uint64_t ms) {
  std::string fraction = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// A body length past what the 32-bit counters can carry means the stream is no longer framed.
constexpr uint32_t kLargestLengthField = static_cast<uint32_t>(kReplyHeaderSize - 4) + 0x7FFFFFFFu;

}  // namespace

// Hands out the pointer without counting a reference: the sink is a member of the sender and lives
// exactly as long, which is also why AddRef and Release return constants.
HRESULT CKxSender::ConnectionSink::QueryInterface(const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == kIidIUnknown || iid == kIidIKxConnectionSink) {
    *object = static_cast<IKxConnectionSink*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKxSender::ConnectionSink::OnConnect(int32_t error, IKxDataChannel* channel) {
  owner->OnConnected(error, channel);
  return S_OK;
}

HRESULT CKxSender::ChannelSink::QueryInterface(const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == kIidIUnknown || iid == kIidIKxDataChannelSink) {
    *object = static_cast<IKxDataChannelSink*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKxSender::ChannelSink::OnSend(int32_t error) {
  owner->OnChannelWritable(error);
  return S_OK;
}

HRESULT CKxSender::ChannelSink::OnReceive(int32_t error, uint32_t length, const uint8_t* bytes) {
  if (error != 0) return E_FAIL;
  owner->OnChannelData(bytes, length);
  return S_OK;
}

HRESULT CKxSender::ChannelSink::OnClose(int32_t) {
  owner->OnChannelClosed();
  return S_OK;
}

CKxSender::CKxSender() : connectionSink_(this), channelSink_(this) {}

CKxSender::~CKxSender() {
  // Done first, so that a receive loop further up the stack, holding its own token, can tell that
  // the sender is gone.
  alive_.Clear();
  // Unadvised here as well, so that no host object is left calling into freed memory.
  Disconnect();
  Destroy();
}

bool CKxSender::Connect(int32_t port, const std::string& host) {
  Trace("\n\n开始连接服务器: " + host + " ,端口: " + std::to_string(port) + " ");
  Disconnect();
  if (!Create()) return false;
  // A half-read reply or unsent rest of the previous connection must not run into the new stream.
  ResetStreams();

  ComPtr<IUnknown> unknown;
  if (core_ == nullptr || core_->QueryService(kIidIKxTcpService, unknown.Put()) != S_OK || !unknown) return false;
  ComPtr<IKxTcpService> service;
  if (FAILED(unknown->QueryInterface(kIidIKxTcpService, service.PutVoid())) || !service) return false;

  int32_t proxyType = kProxyNone, unused = 0;
  if (FAILED(service->GetProxyType(&proxyType, &unused))) return false;
  if (proxyType == kProxyHttp) {
    Trace("Http 代理连接更改端口 443 ...");
    port = 443;
  }

  connection_.Reset();
  if (FAILED(service->CreateConnection(0, connection_.Put())) || !connection_) {
    connection_.Reset();
    return false;
  }
  // The sink, the timer and the start time are all in place before the connect call, so an outcome
  // reported during that call finds everything OnConnected uses.
  AdviseSink(connection_.Get(), kIidIKxConnectionSink, &connectionSink_, &connectionCookie_);

  StopConnectTimer(false);
  Trace("启动TCP连接监控定时器(5秒)...");
  connectTimer_ = SetTimer(kConnectTimerId, kConnectTimeoutMs);

  connectStart_ = std::chrono::steady_clock::now();
  if (FAILED(connection_->Connect(host.c_str(), port, 0))) {
    // The caller moves on at once: no timer may report this attempt again later.
    Disconnect();
    return false;
  }
  return true;
}

void CKxSender::Disconnect() {
  // Changes even when nothing is open; a receive loop that called the listener now behind this
  // Disconnect sees the new value and stops.
  ++generation_;
  // A timer left running would report a failure for an attempt nobody waits for.
  StopConnectTimer(false);
  if (connection_) {
    // The sink is taken off before Close, so closing from this side does not come back as a
    // connectionClosed event.
    UnadviseSink(connection_.Get(), kIidIKxConnectionSink, &connectionCookie_);
    connection_->Close();
    connection_.Reset();
  }
  if (channel_) {
    UnadviseSink(channel_.Get(), kIidIKxDataChannelSink, &channelCookie_);
    channel_->Close();
    channel_.Reset();
  }
  connectionCookie_ = kNoCookie;
  channelCookie_ = kNoCookie;
}

void CKxSender::ResetStreams() {
  buffered_ = 0;
  pending_.clear();
  sent_ = 0;
  inBody_ = false;
  bodyVisible_ = false;
  bodyLength_ = 0;
  delivered_ = 0;
}

bool CKxSender::Send(size_t length, const uint8_t* bytes) {
  if (!channel_) return false;
  if (length > ByteStream::kMaxLength || pending_.size() + length > ByteStream::kMaxLength) return false;
  // Earlier bytes are still waiting, so these join them to keep the order. The joined packets
  // share one completion: 100 bytes waiting plus 50 more end in a single sendComplete with 150.
  if (!pending_.empty()) {
    pending_.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  sent_ = 0;
  ComPtr<IKxDataChannel> channel = channel_;  // a listener of beforeSend may disconnect
  beforeSend.Fire();
  int32_t accepted = 0;
  HRESULT hr = channel->Send(static_cast<uint32_t>(length), bytes, &accepted);
  if (hr != S_OK) {
    FinishSend(1, 0);
    return false;
  }
  if (accepted >= 0 && static_cast<size_t>(accepted) >= length) {
    // Taken at once: nothing is kept, so there is nothing to copy or wipe.
    FinishSend(0, static_cast<int32_t>(length));
    return true;
  }
  // Only what the channel could not take yet waits here for OnSend.
  pending_.assign(reinterpret_cast<const char*>(bytes), length);
  // pending_ holds the whole packet and sent_ marks how far it got: of 1000 bytes with 600
  // accepted, the next OnSend writes 400 from offset 600. A negative count is taken as nothing
  // accepted.
  sent_ = accepted > 0 ? accepted : 0;
  return true;
}

void CKxSender::FinishSend(int failed, int32_t count) {
  sent_ = 0;
  // A log-in passed through here with its signature.
  if (!pending_.empty()) WipeBytes(&pending_[0], pending_.size());
  pending_.clear();
  // A completion of a send made by a completion's listener is handed on by that message
  // itself, a few in a row: a message per write cost an upload under Wine a third of its time.
  if (inCompletion_) {
    nextCompletions_.push_back({failed, count});
    return;
  }
  // An upload sends its next pieces from this message: held behind input when it has had
  // the thread long enough, so the window stays answering during a transfer.
  PostFair(WM_SENDER_SEND_DONE, static_cast<WParam>(failed), static_cast<LParam>(count));
}

void CKxSender::OnChannelWritable(int32_t error) {
  if (pending_.empty()) return;  // nothing is owed a completion
  if (error != 0) {
    // The count reported with a failure is what the channel had accepted before it.
    FinishSend(1, sent_);
    return;
  }
  const size_t total = pending_.size();
  if (static_cast<size_t>(sent_) < total) {
    // The local reference keeps the channel object alive through the write even if a beforeSend
    // listener disconnects.
    ComPtr<IKxDataChannel> channel = channel_;
    beforeSend.Fire();
    if (!channel) return;
    int32_t accepted = 0;
    HRESULT hr = channel->Send(static_cast<uint32_t>(total - sent_),
                               reinterpret_cast<const uint8_t*>(pending_.data()) + sent_, &accepted);
    if (hr != S_OK) {
      FinishSend(1, sent_);
      return;
    }
    if (accepted > 0) sent_ += accepted;
  }
  // A partial write ends here without a completion; the rest waits for the next OnSend.
  if (static_cast<size_t>(sent_) >= total) FinishSend(0, static_cast<int32_t>(total));
}

void CKxSender::OnConnected(int32_t error, IKxDataChannel* channel) {
  StopConnectTimer(true);
  if (error != 0 || channel == nullptr) {
    if (channel_) UnadviseSink(channel_.Get(), kIidIKxDataChannelSink, &channelCookie_);
    channel_.Reset();
    connectResult.Fire(1);
    return;
  }
  // The channel arrives as a plain argument, so a reference is added for channel_ to hold.
  channel->AddRef();
  channel_ = ComPtr<IKxDataChannel>(channel);
  AdviseSink(channel, kIidIKxDataChannelSink, &channelSink_, &channelCookie_);
  connected_ = std::chrono::steady_clock::now();
  Trace("===== TCP 连接耗时:" + TraceSeconds(MsSince(connectStart_)) + " 秒 ===== ");
  // Fired last, when the channel is stored and its sink advised, so a listener can call Send
  // straight away.
  connectResult.Fire(0);
}

void CKxSender::OnConnectTimer() {
  Trace("TCP连接超时...");
  StopConnectTimer(false);
  // A timer message handled after the connect succeeded finds channel_ set and reports nothing.
  if (!channel_) connectResult.Fire(1);
}

void CKxSender::StopConnectTimer(bool traceIt) {
  if (!connectTimer_) return;
  if (traceIt) Trace("关闭TCP连接监控定时器...");
  KillTimer(kConnectTimerId);
  connectTimer_ = false;
}

void CKxSender::OnChannelClosed() {
  StopConnectTimer(false);
  // Only reports the closing; the channel and its sink are released by Disconnect.
  connectionClosed.Fire();
}

bool CKxSender::StillOurs(const std::shared_ptr<const AliveToken>& alive, uint64_t generation) const {
  // The order matters: after a listener destroyed the sender, generation_ may no longer be read,
  // while the token is kept alive by the caller's shared pointer.
  return alive->IsAlive() && generation_ == generation;
}

void CKxSender::BreakStream() {
  Trace("回复长度超出范围, 断开连接");
  Disconnect();
  // Disconnect itself fires nothing, so the event is raised here. The sender may be gone
  // afterwards, and the callers return without using it.
  connectionClosed.Fire();
}

// Splits what the channel delivers into buffer-sized steps. A reply with a 25000-byte body
// arriving in one call of 25082 bytes first fills the buffer with 10240, of which 10158 are body;
// the direct path then hands on 10240 and finally 4602 with the last flag set.
void CKxSender::OnChannelData(const uint8_t* bytes, uint32_t length) {
  size_t offset = 0;
  while (offset < length) {
    if (buffered_ == 0 && inBody_ && bodyLength_ > delivered_) {
      // Nothing waits in the buffer: the body piece it would have held is handed on from
      // the channel's bytes themselves, saving the copy.
      const std::shared_ptr<const AliveToken> alive = alive_.Token();
      const uint64_t generation = generation_;
      const int32_t n = static_cast<int32_t>(
          std::min<size_t>({kReceiveBufferSize, length - offset, static_cast<size_t>(bodyLength_ - delivered_)}));
      const bool last = n == bodyLength_ - delivered_;
      if (last) inBody_ = false;
      // The position is updated before the event, as no member may be touched after it until
      // StillOurs has agreed.
      delivered_ += n;
      if (bodyVisible_) {
        replyBody.Fire(last ? 1 : 0, n, bytes + offset);
        if (!StillOurs(alive, generation)) return;
      }
      offset += static_cast<size_t>(n);
      continue;
    }
    // A completed scan leaves at most 81 bytes, an unfinished header, so there is room here and
    // the loop moves forward.
    size_t n = std::min(kReceiveBufferSize - static_cast<size_t>(buffered_), length - offset);
    std::memcpy(receive_ + buffered_, bytes + offset, n);
    buffered_ += static_cast<int32_t>(n);
    offset += n;
    if (!ScanBuffer()) return;
  }
}

bool CKxSender::ScanBuffer() {
  const std::shared_ptr<const AliveToken> alive = alive_.Token();
  const uint64_t generation = generation_;
  int32_t scan = 0;
  while (scan < buffered_) {
    if (!inBody_) {
      if (buffered_ - scan < static_cast<int32_t>(kReplyHeaderSize)) break;
      ParseReplyHeader(receive_ + scan, kReplyHeaderSize, &header_);
      const uint32_t lengthField = header_.length;
      if (lengthField > kLargestLengthField) {
        BreakStream();
        return false;
      }
      // The limit tested above keeps the body length within 0x7FFFFFFF, so the cast does not
      // change it.
      bodyLength_ = static_cast<int32_t>(ReplyBodyLength(header_));
      delivered_ = 0;
      inBody_ = true;
      scan += static_cast<int32_t>(kReplyHeaderSize);
      // A reply that fails the check raises no events, but its body is still counted off so that
      // the next header is found at the right place.
      bodyVisible_ = ReplyPassesProtocolCheck(header_);
      if (bodyVisible_) {
        const uint32_t command = header_.command, result = header_.result;
        if (command == 0) {
          Trace("====== 等待hello响应耗时 " + TraceSeconds(MsSince(connected_)) + " 秒 ===== ");
        }
        replyHeader.Fire(command, result, bodyLength_);
        // The listener may have reconnected, which resets the buffer state; going on with the old
        // scan position would mix two streams. Returning false also drops the rest of the old
        // channel's bytes.
        if (!StillOurs(alive, generation)) return false;
      }
    }
    // An empty body raises no replyBody event; replyHeader with length 0 is all the listener gets.
    if (bodyLength_ <= 0) {
      inBody_ = false;
      continue;
    }
    const int32_t n = std::min(bodyLength_ - delivered_, buffered_ - scan);
    // The header ended exactly at the end of the buffered bytes. inBody_ stays set, so the next
    // bytes take the direct path in OnChannelData.
    if (n <= 0) break;
    const bool last = n == bodyLength_ - delivered_;
    if (last) inBody_ = false;
    delivered_ += n;
    if (bodyVisible_) {
      replyBody.Fire(last ? 1 : 0, n, receive_ + scan);
      if (!StillOurs(alive, generation)) return false;
    }
    scan += n;
  }
  // What is left is the start of the next header.
  std::memmove(receive_, receive_ + scan, static_cast<size_t>(buffered_ - scan));
  buffered_ -= scan;
  return true;
}

LResult CKxSender::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg == WM_SENDER_SEND_DONE) {
    if (inCompletion_) {
      // From a listener's own message loop: the outer message hands on what follows.
      sendComplete.Fire(static_cast<int>(wParam), static_cast<int32_t>(lParam));
      return 0;
    }
    const std::shared_ptr<const AliveToken> alive = alive_.Token();
    // Left behind by a listener that threw, if any, then this message's own.
    std::vector<Completion> due;
    due.swap(nextCompletions_);
    due.push_back({static_cast<int>(wParam), static_cast<int32_t>(lParam)});
    struct Reset {
      CKxSender* self;
      const std::shared_ptr<const AliveToken>& alive;
      ~Reset() {
        if (alive->IsAlive()) self->inCompletion_ = false;
      }
    };
    for (int round = 0; !due.empty(); ++round) {
      if (round == kCompletionsPerMessage) {
        for (const Completion& c : due) {
          PostFair(WM_SENDER_SEND_DONE, static_cast<WParam>(c.failed), static_cast<LParam>(c.count));
        }
        break;
      }
      const Completion c = due.front();
      due.erase(due.begin());
      {
        inCompletion_ = true;
        Reset reset{this, alive};
        sendComplete.Fire(c.failed, c.count);
      }
      if (!alive->IsAlive()) return 0;
      due.insert(due.end(), nextCompletions_.begin(), nextCompletions_.end());
      nextCompletions_.clear();
    }
    return 0;
  }
  if (msg == kWmTimer && wParam == kConnectTimerId) {
    OnConnectTimer();
    return 0;
  }
  return DefaultMessage(msg, wParam, lParam);
}

}  // namespace kx
