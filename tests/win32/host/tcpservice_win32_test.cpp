/*
 * Drives the TCP service against small blocking servers on the loopback address and checks the
 * order and content of the callbacks. The service makes a connection, the sink is attached, and
 * then it connects; the outcome and the channel reach the sink later, while the test's thread
 * pumps. From then on the tests send through the channel and watch the sink for data, room to send
 * and the close. The servers run on threads of their own, and what they collect is read after the
 * join. Tests with several rounds clear the sink and replace the connection in each.
 */
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/win32/asyncsocket.h"
#include "host/win32/tcpservice.h"
#include "tests/support/tcp_recorder.h"
#include "tests/support/trace_recorder.h"
#include "tests/win32/support/pump.h"

namespace kx {
namespace {

using Recorder = TcpRecorder;

// A blocking listener on 127.0.0.1, served by one thread of the test.
class Peer {
 public:
  explicit Peer(int receiveBuffer = 0) {
    EXPECT_TRUE(StartWinsock());
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (receiveBuffer > 0) {
      // Inherited by the accepted socket: keeps what the network holds well below 8 MiB.
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    }
    // The port stays 0, so the system picks a free one, and getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Joins before closing the listener, which the thread may still be waiting on in accept. A peer
  // that serves must therefore be connected to, or this join waits for ever.
  ~Peer() {
    if (thread_.joinable()) thread_.join();
    closesocket(listener_);
  }
  int Port() const { return port_; }

  // Accepts one connection and runs `body` on it in the peer's thread.
  void Serve(std::function<void(SOCKET)> body) {
    // One call per peer: assigning over a thread that hasn't been joined ends the program.
    // Whatever `body` refers to must live until the join.
    thread_ = std::thread([this, body] {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      body(s);
      closesocket(s);
      done = true;
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> done{false};

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

int ClosedPort() {
  StartWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);  // bound, never listening: a connect to it is refused
  return ntohs(a.sin_port);
}

class WinTcpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateWinTcpService(WinTcpSettings{}, service.Put()), S_OK);
    ASSERT_EQ(service->CreateConnection(0, connection.Put()), S_OK);
    // The sink is attached before anything connects, so no result can come too early for it.
    ASSERT_TRUE(Listen(connection.Get(), kIidIKxConnectionSink, static_cast<IKxConnectionSink*>(&sink), &cookie));
  }
  // Closes the channel before the connection, then pumps so that messages already posted are
  // worked off while the sink still exists.
  void TearDown() override {
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    if (connection) connection->Close();
    connection.Reset();
    PumpPending();
  }

  // Marks the time spent inside the call, so that callbacks made from within it can be told from
  // later ones; the tests want none.
  HRESULT Connect(const char* host, int port) {
    sink.insideCall = true;
    HRESULT hr = connection->Connect(host, port, 0);
    sink.insideCall = false;
    return hr;
  }
  // A connect result of 0 means success. The wait comes first in the chain, so a timeout returns
  // false without looking into an empty list.
  bool WaitConnected() {
    return PumpUntil([&] { return !sink.connectResults.empty(); }) && sink.connectResults[0] == 0 && sink.channel;
  }

  // Declared first, so the sink outlives the service and the connection that call it.
  Recorder sink;
  ComPtr<IKxTcpService> service;
  ComPtr<IKxConnection> connection;
  uint32_t cookie = 0;
};

TEST_F(WinTcpServiceTest, ConnectToAClosedPortReportsTheErrorFlagLaterAndTracesTheSystemCode) {
  TraceRecorder trace;
  const int port = ClosedPort();
  // The refusal is no error of the call: Connect returns S_OK, nothing has arrived before the
  // first pump, and the result 1 comes later with no channel.
  ASSERT_EQ(Connect("127.0.0.1", port), S_OK);
  EXPECT_TRUE(sink.connectResults.empty());
  ASSERT_TRUE(PumpUntil([&] { return !sink.connectResults.empty(); }));
  EXPECT_EQ(sink.connectResults, std::vector<int32_t>{1});
  EXPECT_TRUE(sink.connectChannelWasNull);
  EXPECT_EQ(sink.callsFromInside, 0);
  const std::string line = trace.Find("TCP connect to 127.0.0.1:" + std::to_string(port));
  EXPECT_NE(line.find("system error " + std::to_string(WSAECONNREFUSED)), std::string::npos) << line;
}

TEST_F(WinTcpServiceTest, ConnectsByAddressAndByName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    sink.connectResults.clear();
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    connection->Close();
    ASSERT_EQ(service->CreateConnection(0, connection.Put()), S_OK);
    ASSERT_TRUE(Listen(connection.Get(), kIidIKxConnectionSink, static_cast<IKxConnectionSink*>(&sink), &cookie));
    Peer peer;
    peer.Serve([](SOCKET s) { send(s, "hi", 2, 0); });
    ASSERT_EQ(Connect(host, peer.Port()), S_OK);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return sink.received == "hi"; }));
    EXPECT_EQ(sink.callsFromInside, 0);
  }
}

TEST_F(WinTcpServiceTest, RefusesBadArgumentsAndASecondConnect) {
  struct Case {
    const char* host;
    int port;
    HRESULT expected;
  } cases[] = {{nullptr, 80, E_POINTER},
               {"", 80, E_INVALIDARG},
               {"127.0.0.1", 0, E_INVALIDARG},
               {"127.0.0.1", 65536, E_INVALIDARG}};
  // The refused calls leave the connection unused: the proper Connect after them is accepted, and
  // a further one then gets E_UNEXPECTED. Port 65536 is the first number that no longer fits 16
  // bits.
  for (const auto& c : cases) EXPECT_EQ(connection->Connect(c.host, c.port, 0), c.expected) << c.port;
  ASSERT_EQ(Connect("127.0.0.1", ClosedPort()), S_OK);
  EXPECT_EQ(connection->Connect("127.0.0.1", 80, 0), E_UNEXPECTED);
  ASSERT_TRUE(PumpUntil([&] { return !sink.connectResults.empty(); }));
}

TEST_F(WinTcpServiceTest, ProxyTypeComesFromTheSetting) {
  ComPtr<IKxTcpService> proxied;
  WinTcpSettings settings;
  settings.proxyType = kProxyHttp;
  ASSERT_EQ(CreateWinTcpService(settings, proxied.Put()), S_OK);
  int32_t type = -1, unused = -1;
  ASSERT_EQ(proxied->GetProxyType(&type, &unused), S_OK);
  EXPECT_EQ(type, kProxyHttp);
  ASSERT_EQ(service->GetProxyType(&type, nullptr), S_OK);
  EXPECT_EQ(type, kProxyNone);
}

TEST_F(WinTcpServiceTest, AnHttpProxyTunnelsOrRefuses) {
  // What follows the blank line already belongs to the tunnel, so "GREETING" must reach the sink
  // as received data. A 407 or an answer that isn't HTTP counts as a failed connect.
  struct Case {
    const char* answer;
    int32_t connectResult;
    const char* early;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\nGREETING", 0, "GREETING"},
      {"HTTP/1.0 200\r\n\r\n", 0, ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 1, ""},
      {"SSH-2.0-nonsense\r\n\r\n", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Peer proxy;
    std::string request;
    proxy.Serve([&](SOCKET s) {
      char buf[512];
      // The request may arrive in pieces, so the proxy reads on until the blank line that ends it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, n);
      }
      send(s, c.answer, static_cast<int>(strlen(c.answer)), 0);
    });
    WinTcpSettings settings;
    settings.proxyType = kProxyHttp;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = proxy.Port();
    ComPtr<IKxTcpService> tunnelling;
    ASSERT_EQ(CreateWinTcpService(settings, tunnelling.Put()), S_OK);
    sink.connectResults.clear();
    sink.received.clear();
    sink.closes = 0;
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    connection->Close();
    ASSERT_EQ(tunnelling->CreateConnection(0, connection.Put()), S_OK);
    ASSERT_TRUE(Listen(connection.Get(), kIidIKxConnectionSink, static_cast<IKxConnectionSink*>(&sink), &cookie));
    ASSERT_EQ(Connect("10.9.8.7", 443), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !sink.connectResults.empty(); }));
    proxy.Join();
    EXPECT_EQ(request.find("CONNECT 10.9.8.7:443 HTTP/1.1\r\n"), 0u) << request;
    EXPECT_EQ(sink.connectResults, std::vector<int32_t>{c.connectResult});
    if (c.connectResult == 0) {
      // The proxy closes after its answer; once the close is reported no early bytes should be
      // outstanding.
      ASSERT_TRUE(PumpUntil([&] { return sink.closes > 0; }));
      EXPECT_EQ(sink.received, c.early);
    }
    EXPECT_EQ(sink.callsFromInside, 0);
  }
}

TEST_F(WinTcpServiceTest, EightMebibytesInOneSendArriveInOrderThroughOnSend) {
  constexpr uint32_t kSize = 8u << 20;
  std::string data(kSize, '\0');
  // The shifted part changes every 8192 bytes: bytes 0 and 8192 would both be 0 by the product
  // alone, but the second becomes 1, so neighbouring blocks that swap places are noticed.
  for (uint32_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 131u) ^ (i >> 13));

  HANDLE mayRead = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::string got;
  Peer peer(64 * 1024);
  peer.Serve([&](SOCKET s) {
    WaitForSingleObject(mayRead, 30000);  // nothing is read until the first Send returned
    char buf[16 * 1024];
    while (got.size() < kSize) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, n);
      // True for a receive that reaches or crosses a multiple of 256 KiB, which makes 32 short
      // sleeps over the 8 MiB.
      if (got.size() % (256 * 1024) < static_cast<size_t>(n)) Sleep(1);  // a slow reader
    }
  });
  ASSERT_EQ(Connect("127.0.0.1", peer.Port()), S_OK);
  ASSERT_TRUE(WaitConnected());

  uint32_t sent = 0;
  // Offers everything that is left and counts what was taken; a partial take is normal, and the
  // next call continues from `sent`.
  auto sendRest = [&] {
    int32_t accepted = -1;
    sink.insideCall = true;
    HRESULT hr = sink.channel->Send(kSize - sent, reinterpret_cast<const uint8_t*>(data.data()) + sent, &accepted);
    sink.insideCall = false;
    ASSERT_EQ(hr, S_OK);
    ASSERT_GE(accepted, 0);
    sent += static_cast<uint32_t>(accepted);
  };
  sendRest();
  EXPECT_LT(sent, kSize) << "the reader has not read yet, so the socket cannot take it all";
  // Set before the reader is let go. The size check keeps a late callback from sending zero bytes.
  sink.onSendMore = [&] {
    if (sent < kSize) sendRest();
  };
  SetEvent(mayRead);
  ASSERT_TRUE(PumpUntil([&] { return sent == kSize || sink.sendFailed; }, 60000));
  EXPECT_FALSE(sink.sendFailed);
  EXPECT_GE(sink.onSendCalls, 1);
  peer.Join();
  CloseHandle(mayRead);
  ASSERT_EQ(got.size(), kSize);
  EXPECT_TRUE(got == data) << "bytes lost or out of order";
  EXPECT_EQ(sink.callsFromInside, 0);
}

TEST_F(WinTcpServiceTest, APeerThatClosesGivesItsLastBytesThenOnClose) {
  // Listening at once, and only after the peer has gone: the outcome is the same.
  for (bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "listening at once" : "listening late");
    sink.connectResults.clear();
    sink.received.clear();
    sink.closes = 0;
    sink.listenAtOnce = atOnce;
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    connection->Close();
    ASSERT_EQ(service->CreateConnection(0, connection.Put()), S_OK);
    ASSERT_TRUE(Listen(connection.Get(), kIidIKxConnectionSink, static_cast<IKxConnectionSink*>(&sink), &cookie));
    Peer peer;
    peer.Serve([](SOCKET s) { send(s, "bye", 3, 0); });
    ASSERT_EQ(Connect("127.0.0.1", peer.Port()), S_OK);
    ASSERT_TRUE(WaitConnected());
    // Here the bytes and the end of the connection both come before there is a listener, and must
    // be kept for it.
    if (!atOnce) {
      peer.Join();
      PumpUntil([] { return false; }, 200);  // lets the socket's news arrive before anyone listens
      sink.ListenToChannel();
    }
    ASSERT_TRUE(PumpUntil([&] { return sink.closes > 0; }));
    EXPECT_EQ(sink.received, "bye");
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.receiveErrors, 0);
  }
}

TEST_F(WinTcpServiceTest, ALargeReplyArrivesWholeAndInOrderBeforeTheClose) {
  constexpr size_t kSize = 3u << 20;
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7 + (i >> 11));
  Peer peer;
  peer.Serve([&](SOCKET s) {
    for (size_t at = 0; at < kSize;) {
      int n = send(s, data.data() + at, static_cast<int>(std::min<size_t>(kSize - at, 100000)), 0);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  ASSERT_EQ(Connect("127.0.0.1", peer.Port()), S_OK);
  ASSERT_TRUE(WaitConnected());
  // The close is the signal to compare, so it must not overtake data still waiting.
  ASSERT_TRUE(PumpUntil([&] { return sink.closes > 0; }, 60000));
  EXPECT_EQ(sink.received.size(), kSize);
  EXPECT_TRUE(sink.received == data) << "bytes lost or out of order";
  EXPECT_EQ(sink.closes, 1);
}

TEST_F(WinTcpServiceTest, AfterALocalCloseNothingMoreArrivesAndSendFails) {
  Peer peer;
  HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  peer.Serve([&](SOCKET s) {
    // The peer sends after the local Close, so "late" has nobody to go to.
    WaitForSingleObject(closed, 30000);
    send(s, "late", 4, 0);
  });
  ASSERT_EQ(Connect("127.0.0.1", peer.Port()), S_OK);
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ(sink.channel->Close(), S_OK);
  SetEvent(closed);
  peer.Join();
  CloseHandle(closed);
  // Starts at a value other than 0, to show that the failing Send sets it.
  int32_t accepted = 5;
  EXPECT_EQ(sink.channel->Send(1, reinterpret_cast<const uint8_t*>("x"), &accepted), E_FAIL);
  EXPECT_EQ(accepted, 0);
  // Gives stray callbacks 200 ms to turn up. A close made on this side isn't reported to the sink
  // either.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(sink.received, "");
  EXPECT_EQ(sink.closes, 0);
}

}  // namespace
}  // namespace kx
