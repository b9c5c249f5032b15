/*
 * Stands in for the network: it records connects and sends, and calls the sinks as a socket would.
 * Connect asks decide for an outcome and queues an accept or a refusal with Schedule; the poster
 * window later takes it from the queue and lets Answer report it. An accepted connection gets a
 * channel, through which the test delivers bytes, closes or signals room for more.
 */
#include "tests/native/protocol/support/scripted_tcp.h"

#include <algorithm>

namespace kx::prototest {
namespace {

constexpr uint32_t kAnswerMessage = kWmUser + 1;

}  // namespace

// Logs the length asked for even when the send fails, in which case accepted isn't written. With
// an acceptLimit of 100, a 154-byte send stores and reports 100; a limit of 0 takes nothing yet
// still succeeds.
HRESULT ScriptedChannel::Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) {
  sendCalls.push_back(length);
  if (failSend) return E_FAIL;
  uint32_t take = acceptLimit < 0 ? length : static_cast<uint32_t>(std::min<int64_t>(acceptLimit, length));
  written.append(reinterpret_cast<const char*>(bytes), take);
  *accepted = static_cast<int32_t>(take);
  return S_OK;
}

void ScriptedChannel::Deliver(const std::string& bytes) {
  // The ComPtr adopts a reference and AddRef supplies it. This keeps the channel alive if a sink
  // lets go of it during the callback.
  ComPtr<ScriptedChannel> self(this);
  AddRef();
  for (auto& sink : sinks_.Sinks()) {
    sink->OnReceive(0, static_cast<uint32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
  }
}

void ScriptedChannel::PeerClose() {
  ComPtr<ScriptedChannel> self(this);
  AddRef();
  for (auto& sink : sinks_.Sinks()) sink->OnClose(0);
}

void ScriptedChannel::Writable(int32_t error) {
  ComPtr<ScriptedChannel> self(this);
  AddRef();
  for (auto& sink : sinks_.Sinks()) sink->OnSend(error);
}

HRESULT ScriptedConnection::Connect(const char* h, int32_t p, int32_t) {
  host = h;
  port = p;
  // Noted before the outcome is decided, so attempts also lists connects that fail to start or
  // stay silent.
  service->attempts.push_back({host, port});
  ConnectOutcome outcome = service->decide ? service->decide(host, port) : ConnectOutcome::kAccept;
  switch (outcome) {
    case ConnectOutcome::kCannotStart:
      return E_FAIL;
    case ConnectOutcome::kSilent:
      return S_OK;
    case ConnectOutcome::kRefuse:
      service->Schedule(this, false);
      return S_OK;
    case ConnectOutcome::kAccept:
      service->Schedule(this, true);
      return S_OK;
  }
  return S_OK;
}

void ScriptedConnection::Answer(bool ok) {
  ComPtr<ScriptedConnection> self(this);
  AddRef();
  // A connection closed while its outcome was queued reports nothing to its sinks.
  if (closed) return;
  if (!ok) {
    for (auto& sink : sinks_.Sinks()) sink->OnConnect(1, nullptr);
    return;
  }
  ScriptedChannel* made = nullptr;
  NewComObject<ScriptedChannel>(&made);
  channel = ComPtr<ScriptedChannel>(made);
  for (auto& sink : sinks_.Sinks()) sink->OnConnect(0, channel.Get());
  // Runs after the sinks have received the channel, so they had their chance to subscribe before a
  // greeting is delivered.
  if (service->onChannel) service->onChannel(*channel.Get());
}

ScriptedTcpService::ScriptedTcpService() : poster_(this) { poster_.Create(); }

ScriptedTcpService::~ScriptedTcpService() = default;

HRESULT ScriptedTcpService::CreateConnection(int32_t, IKxConnection** out) {
  ScriptedConnection* made = nullptr;
  NewComObject<ScriptedConnection>(&made);
  made->service = this;
  // Two references are needed: one for the connections list, one handed to the caller.
  made->AddRef();
  connections.emplace_back(made);
  *out = made;
  return S_OK;
}

// Searches from the newest connection back and skips those without a channel, so a refused retry
// still yields the earlier channel, even a closed one.
ScriptedChannel* ScriptedTcpService::Current() const {
  for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
    if ((*it)->channel) return (*it)->channel.Get();
  }
  return nullptr;
}

// Posts one message per queued outcome, so outcomes are reported in the order of the connects.
void ScriptedTcpService::Schedule(ScriptedConnection* connection, bool ok) {
  connection->AddRef();
  scheduled_.emplace_back(ComPtr<ScriptedConnection>(connection), ok);
  poster_.Post(kAnswerMessage);
}

LResult ScriptedTcpService::Poster::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != kAnswerMessage || owner->scheduled_.empty()) return DefaultMessage(msg, wParam, lParam);
  auto next = owner->scheduled_.front();
  // Removed before Answer runs, because a sink may connect again and add to the same queue; the
  // copy in next keeps the connection alive meanwhile.
  owner->scheduled_.erase(owner->scheduled_.begin());
  next.first->Answer(next.second);
  return 0;
}

}  // namespace kx::prototest
