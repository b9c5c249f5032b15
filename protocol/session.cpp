// The session life of CPIMProtocolCenter: discovery, connect attempts, greeting, idle
// monitor, server close and redirect.
#include <utility>

#include "platform/localaddress.h"
#include "platform/trace.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"

namespace kx {

CPIMProtocolCenter::CPIMProtocolCenter() {
  transport_.connectResult.Register(this, &CPIMProtocolCenter::OnConnectResult, alive_);
  transport_.connectionClosed.Register(this, &CPIMProtocolCenter::OnConnectionClosed, alive_);
  transport_.sendComplete.Register(this, &CPIMProtocolCenter::OnSendComplete, alive_);
  transport_.replyHeader.Register(this, &CPIMProtocolCenter::OnReplyHeader, alive_);
  transport_.replyBody.Register(this, &CPIMProtocolCenter::OnReplyBody, alive_);
  transport_.beforeSend.Register(this, &CPIMProtocolCenter::OnBeforeSend, alive_);
}

CPIMProtocolCenter::~CPIMProtocolCenter() {
  // The order matters: alive_, which went with each transport registration, is cleared before
  // Disconnect, ahead of events the disconnect might raise. Destroy comes last.
  alive_.Clear();
  transport_.Disconnect();
  Destroy();
}

void CPIMProtocolCenter::AttachCore(IKxCore* core) {
  core_ = core;
  transport_.AttachCore(core);
}

void CPIMProtocolCenter::ComputeClientAddress() {
  clientAddress_.clear();
  std::vector<std::string> addresses;
  if (!LocalHostAddresses(&addresses)) return;
  if (addresses.size() == 1) {
    clientAddress_ = addresses[0];
    return;
  }
  for (const std::string& a : addresses) {
    clientAddress_ = a;  // the last one examined when none qualifies
    if (a != "0.0.0.0" && a.compare(0, 3, "169") != 0) return;
  }
}

// Every connection is greeted anew.
bool CPIMProtocolCenter::ConnectTo(const std::string& host, int32_t port) {
  established_ = false;
  return transport_.Connect(port, host);
}

// Indexes servers_ without a check, so serverIndex_ must be brought into range before the call.
void CPIMProtocolCenter::TraceAttempt() {
  Trace("连接: " + servers_[static_cast<size_t>(serverIndex_)] + "[" +
        std::to_string(ProcessServerDirectory().ports[portIndex_]) + "]  重试次数: " + std::to_string(attempts_) +
        "   (" + std::to_string(serverIndex_) + "," + std::to_string(portIndex_) + ")");
}

// True means that a connect was started; its outcome arrives in OnConnectResult.
bool CPIMProtocolCenter::StartSession() {
  ComputeClientAddress();
  if (!Create()) return false;
  ServerDirectory& directory = ProcessServerDirectory();

  if (directory.serverCount == 0) {
    // Until a server list is known, each call tries the next port of the discovery host. After the
    // last one the index returns to -1, so a later call begins again at the first port.
    ++portIndex_;
    if (portIndex_ < kPortCount) {
      const std::string host = DiscoveryHost();
      Trace("获取Server IP列表: " + host + "[" + std::to_string(directory.ports[portIndex_]) + "] " +
            std::to_string(portIndex_));
      return ConnectTo(host, directory.ports[portIndex_]);
    }
    portIndex_ = -1;
    return false;
  }

  // Shuffled once and then kept, so a server that OnGreeting moved to the front is still first in
  // the next session.
  if (servers_.empty()) servers_ = ShuffleServers(directory.servers, directory.serverCount);

  if (HasRedirect()) {
    // Indices 0, so that the redirect target's greeting reorders nothing.
    serverIndex_ = 0;
    portIndex_ = 0;
    transport_.Disconnect();
    if (!Create()) return false;
    return ConnectTo(redirectHost_, redirectPort_);
  }
  if (servers_.empty()) return false;

  serverIndex_ = 0;
  portIndex_ = 0;
  // This connect already uses pair 0, so OnNextServer goes on with pair 1: the same server on the
  // second port.
  attempts_ = 1;
  TraceAttempt();
  StopHelloTimer();
  StopIdleTimer();
  return ConnectTo(servers_[0], directory.ports[0]);
}

void CPIMProtocolCenter::CloseSession() {
  established_ = false;
  StopHelloTimer();
  StopIdleTimer();
  ClearRequestContext();
  Trace("客户端关闭连接 ...");
  transport_.Disconnect();
}

// Call this after CloseSession or anything else that runs ClearRequestContext, which would erase
// the target before StartSession reads it.
void CPIMProtocolCenter::SetRedirect(const std::string& host, int32_t port) {
  redirectHost_ = host;
  redirectPort_ = port;
}

// A redirect target has no alternatives and fails at once. Otherwise the attempt number picks a
// server and port, going round all pairs three times. With 2 servers, attempt 4 is server 1 on
// port index 1, attempt 6 is back at server 0 and port index 0, and at 18 the search ends.
void CPIMProtocolCenter::OnNextServer() {
  if (HasRedirect()) {
    Finish(kSessionFailed);
    return;
  }
  const int32_t n = ProcessServerDirectory().serverCount;
  const int32_t a = attempts_;
  if (n > 0 && !servers_.empty() && a < 9 * n) {
    const int32_t b = a % (3 * n);
    serverIndex_ = b / 3;
    portIndex_ = b % 3;
    attempts_ = a + 1;
    StopHelloTimer();
    StopIdleTimer();
    // The count comes from the shared directory and not from this center's own list, so an index
    // past the end falls back to the first server.
    if (static_cast<size_t>(serverIndex_) >= servers_.size()) serverIndex_ = 0;
    TraceAttempt();
    if (!ConnectTo(servers_[static_cast<size_t>(serverIndex_)], ProcessServerDirectory().ports[portIndex_])) {
      // Posted rather than called, so a row of failing connects does not nest and the message loop
      // runs in between.
      Post(WM_PC_NEXT_SERVER);
    }
    return;
  }
  attempts_ = 0;
  Finish(kSessionFailed);
}

void CPIMProtocolCenter::OnConnectResult(int failed) {
  Trace(std::string("TCP 连接  : ") + (failed ? "FAIL!" : "OK!"));
  if (failed) {
    if (ProcessServerDirectory().serverCount == 0) {
      Trace("继续获取Server IP List!\n");
      if (!StartSession()) Finish(kSessionFailed);
    } else {
      Trace("尝试下一连接");
      Post(WM_PC_NEXT_SERVER);
    }
    return;
  }
  // A TCP connection alone is not a session. If the greeting does not come in time, OnHelloTimer
  // moves on to the next server.
  RestartHelloTimer();
}

// Only the first greeting of a connection counts: more of them on an established session would
// each start a log-in again (a service that floods greetings made one get send 100,000).
void CPIMProtocolCenter::OnGreeting(ResultCode result) {
  if (established_) return;  // not traced either: a flood must not fill the trace
  ServerDirectory& directory = ProcessServerDirectory();
  if (result != 0) {
    established_ = false;
    Post(WM_PC_NEXT_SERVER);
    return;
  }
  if (directory.serverCount == 0) {
    established_ = false;
    if (!GetServerList() && !StartSession()) Finish(kSessionFailed);
    return;
  }
  established_ = true;
  attempts_ = 0;
  if (portIndex_ > 0 && portIndex_ < kPortCount) std::swap(directory.ports[portIndex_], directory.ports[0]);
  if (serverIndex_ > 0 && static_cast<size_t>(serverIndex_) < servers_.size()) {
    std::swap(servers_[static_cast<size_t>(serverIndex_)], servers_[0]);
  }
  Finish(kSessionEstablished);
}

void CPIMProtocolCenter::Finish(SessionOutcome outcome) {
  StopHelloTimer();
  if (outcome == kSessionEstablished) RestartIdleTimer();
  SessionResult.Fire(outcome);
}

void CPIMProtocolCenter::RestartHelloTimer() {
  if (helloTimer_) {
    Trace("中止Hello监控连接定时器...");
    KillTimer(kHelloTimerId);
  }
  Trace("重启Hello监控连接定时器(5秒)...");
  helloTimer_ = SetTimer(kHelloTimerId, kHelloTimeoutMs);
}

void CPIMProtocolCenter::StopHelloTimer() {
  if (!helloTimer_) return;
  KillTimer(kHelloTimerId);
  helloTimer_ = false;
}

void CPIMProtocolCenter::OnHelloTimer() {
  Trace("等待hello超时...");
  StopHelloTimer();
  // A timer message can still arrive after the greeting, so an established session is left alone.
  if (!established_) Post(WM_PC_NEXT_SERVER);
}

void CPIMProtocolCenter::RestartIdleTimer() {
  if (idleTimer_) KillTimer(kIdleTimerId);
  Trace("重启连接空闲监控定时器(17秒)...");
  idleTimer_ = SetTimer(kIdleTimerId, kIdlePeriodMs);
  idleTicks_ = -1;
}

void CPIMProtocolCenter::StopIdleTimer() {
  if (idleTimer_) {
    Trace("中止连接空闲监控定时器...");
    KillTimer(kIdleTimerId);
    idleTimer_ = false;
  }
  idleTicks_ = -1;
}

// Counting starts at -1, so the third tick has count 2 and raises alarm 1, and the fifth has count
// 4 and raises alarm 2. At 17 seconds a tick that is 51 and 85 seconds. Ticks while suspended
// neither count nor reset the count.
void CPIMProtocolCenter::OnIdleTimer() {
  if (idleSuspended_) return;
  ++idleTicks_;
  Trace("读写监控定时++(" + std::to_string(idleTicks_) + ") ...");
  if (idleTicks_ >= 4) {
    Trace("用户在5倍定时器时间内没有任何的新的请求动作...");
    StopIdleTimer();
    IdleAlarm.Fire(2);
  } else if (idleTicks_ == 2) {
    Trace("用户在3倍定时器时间内没有请求或服务器没有响应用户的请求...");
    IdleAlarm.Fire(1);
  }
}

void CPIMProtocolCenter::OnConnectionClosed() {
  Trace("服务器主动关闭连接(TCP::OnClose)...");
  StopHelloTimer();
  StopIdleTimer();
  // A body cut off by the close must not be completed by the next reply.
  replyBuffer_.clear();
  collecting_ = false;
  streamingDownload_ = false;
  // A close before the greeting was accepted counts as a failed attempt and leads to the next
  // server; a later one is reported to the listeners.
  if (!established_) {
    Post(WM_PC_NEXT_SERVER);
    return;
  }
  transport_.Disconnect();
  SessionStatus.Fire(kStatusServerClosed);
}

LResult CPIMProtocolCenter::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_PC_NEXT_SERVER:
      OnNextServer();
      return 0;
    case WM_PC_RECONNECT:
      if (!StartSession()) Finish(kSessionFailed);
      return 0;
    case WM_PC_QUERY_SERVICE:
      // The query is a step of logging in, so a failed send ends the log-in through LoginResult.
      if (!SendServiceStep(CMD_GET_SERVICE_INFO, static_cast<uint32_t>(lParam)))
        LoginResult.Fire(kLoginFailed, loginInfo_);
      return 0;
    case WM_PC_OPEN_SERVICE:
      if (!SendServiceStep(CMD_OPEN_SERVICE, static_cast<uint32_t>(lParam))) {
        LoginResult.Fire(kLoginOpenServiceFailed, loginInfo_);
      }
      return 0;
    case kWmTimer:
      if (wParam == kHelloTimerId) {
        OnHelloTimer();
      } else if (wParam == kIdleTimerId) {
        OnIdleTimer();
      }
      return 0;
    default:
      return DefaultMessage(msg, wParam, lParam);
  }
}

}  // namespace kx
