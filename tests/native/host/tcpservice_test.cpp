/*
 * Runs the TCP service against real loopback sockets, with the listeners, their clients and the
 * service all driven by the one message loop that the test pumps. StartConnect creates a
 * connection, subscribes the recorder as its sink and calls Connect; results arrive only once the
 * loop runs, and the test then reads them from the recorder. TearDown closes the connection and
 * channel, drains the loop and checks that no callback came from inside a call and that the sink
 * is no longer referenced.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/posix/tcpservice_posix.h"
#include "platform/posix/messageloop.h"
#include "tests/support/tcp_recorder.h"
#include "tests/support/trace_recorder.h"

namespace kx {
namespace {

// Passed to RunUntil beside a condition, so a result that does not come ends in a failed test
// instead of a hang.
constexpr int kSafetyNetMs = 20000;

using Recorder = TcpRecorder;

// A loopback listener on a free port, accepting on the loop.
struct Listener {
  // Binds without listening. Port 0 from the zeroed address lets the system pick a free port,
  // which getsockname reads back. The receive buffer is set this early because accepted sockets
  // inherit it from the listening one.
  explicit Listener(int receiveBuffer = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The accepted sockets belong to the listener. Each is unwatched before it is closed, since the
  // system may give the same descriptor number to the next socket while a watch on it is still
  // registered.
  ~Listener() {
    for (int c : clients) {
      MessageLoop::Instance().UnwatchSocket(c);
      close(c);
    }
    MessageLoop::Instance().UnwatchSocket(fd);
    close(fd);
  }
  // The watch captures this, so a started Listener has to stay where it is until its destructor
  // removes the watch. A client is stored before onClient runs, so it is closed at the end
  // whatever the handler does.
  void Start(std::function<void(int)> onClient) {
    listen(fd, 8);
    MessageLoop::Instance().WatchSocket(fd, MessageLoop::kReadable, [this, onClient](int, unsigned) {
      int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) return;
      clients.push_back(c);
      onClient(c);
    });
  }
  int fd = -1;
  int port = 0;
  std::vector<int> clients;
};

class TcpServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CreateTcpService(TcpSettings{}, service.Put())); }
  // Order matters: close first, then drop the references, then let the loop finish what is still
  // queued. Only after that can the sink's reference count be expected to be 0.
  void TearDown() override {
    if (connection) connection->Close();
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    connection.Reset();
    MessageLoop::Instance().RunUntilIdle();
    EXPECT_EQ(0, sink.callsFromInside);
    EXPECT_EQ(0u, sink.refs) << "the service still holds the sink";
  }

  // Listen comes before Connect so that no outcome can be missed. insideCall marks the span of the
  // call, which is how a callback made from within Connect is told from one the loop delivers.
  void StartConnect(const char* host, int port, IKxTcpService* through = nullptr) {
    IKxTcpService* s = through ? through : service.Get();
    ASSERT_EQ(S_OK, s->CreateConnection(0, connection.Put()));
    uint32_t cookie = 0;
    ASSERT_TRUE(Listen(connection.Get(), kIidIKxConnectionSink, static_cast<IKxConnectionSink*>(&sink), &cookie));
    sink.insideCall = true;
    HRESULT hr = connection->Connect(host, port, 0);
    sink.insideCall = false;
    ASSERT_EQ(S_OK, hr);
  }
  // True for a failed connect as well as a good one, so callers still check the value: 0 for
  // success, 1 for failure.
  bool WaitConnected() {
    return MessageLoop::Instance().RunUntil([this] { return !sink.connectResults.empty(); }, kSafetyNetMs);
  }

  ComPtr<IKxTcpService> service;
  Recorder sink;
  ComPtr<IKxConnection> connection;
};

TEST_F(TcpServiceTest, ClosedPortReportsOnConnectWithErrorAndTracesTheSystemCode) {
  TraceRecorder trace;
  Listener bound;  // bound but not listening: connects are refused
  StartConnect("127.0.0.1", bound.port);
  // The loop has not run since Connect, so even a refusal known at once must not have been
  // reported yet.
  EXPECT_TRUE(sink.connectResults.empty());
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(std::vector<int32_t>{1}, sink.connectResults);
  EXPECT_FALSE(sink.channel);
  const std::string line = trace.Find("TCP connect to 127.0.0.1:" + std::to_string(bound.port));
  EXPECT_NE(line.find("system error " + std::to_string(ECONNREFUSED)), std::string::npos) << line;
}

TEST_F(TcpServiceTest, EightMiBInOneSendArrivesInOrderAgainstASlowReader) {
  constexpr size_t kTotal = 8u << 20;
  std::string data(kTotal, '\0');
  // The second term changes with each 4 KiB block: byte 0 is 0, while byte 4096 is (28672 + 1) &
  // 0xFF = 1. With i * 7 alone the pattern would repeat every 256 bytes and swapped blocks would
  // compare equal.
  for (size_t i = 0; i < kTotal; ++i) data[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);

  // The reader takes 4 KiB per round of the loop, far less than the writer offers.
  std::string arrived;
  Listener server(16 * 1024);
  server.Start([&](int c) {
    MessageLoop::Instance().WatchSocket(c, MessageLoop::kReadable, [&arrived](int fd, unsigned) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) arrived.append(buf, static_cast<size_t>(n));
    });
  });
  StartConnect("127.0.0.1", server.port);
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ(std::vector<int32_t>{0}, sink.connectResults);

  // As the transport does: send everything, then the rest after each OnSend.
  size_t sent = 0;
  // Offers everything from offset sent and advances by what was accepted, which may be less.
  // accepted starts at -1 so that a Send that leaves it unset fails the check.
  auto sendRest = [&] {
    int32_t accepted = -1;
    sink.insideCall = true;
    HRESULT hr = sink.channel->Send(static_cast<uint32_t>(kTotal - sent),
                                    reinterpret_cast<const uint8_t*>(data.data()) + sent, &accepted);
    sink.insideCall = false;
    ASSERT_EQ(S_OK, hr);
    ASSERT_GE(accepted, 0);
    sent += static_cast<size_t>(accepted);
  };
  sink.onSendMore = sendRest;
  sendRest();
  EXPECT_LT(sent, kTotal) << "one call took everything; the reader was not slow";

  ASSERT_TRUE(MessageLoop::Instance().RunUntil([&] { return arrived.size() >= kTotal; }, kSafetyNetMs));
  EXPECT_EQ(kTotal, sent);
  EXPECT_GE(sink.onSendCalls, 1);
  EXPECT_FALSE(sink.sendFailed);
  ASSERT_EQ(kTotal, arrived.size());
  EXPECT_TRUE(arrived == data) << "bytes lost or reordered";
}

TEST_F(TcpServiceTest, PeerThatClosesProducesReceiveThenOnClose) {
  Listener server;
  // SHUT_WR ends the stream after the five bytes while the descriptor stays open for the listener
  // to close. MSG_NOSIGNAL turns a broken connection into an error return instead of a signal that
  // would end the test process.
  server.Start([](int c) {
    send(c, "hello", 5, MSG_NOSIGNAL);
    shutdown(c, SHUT_WR);
  });
  StartConnect("127.0.0.1", server.port);
  ASSERT_TRUE(WaitConnected());
  ASSERT_TRUE(MessageLoop::Instance().RunUntil([&] { return sink.closes > 0; }, kSafetyNetMs));
  EXPECT_EQ("hello", sink.received);
  EXPECT_EQ(1, sink.closes);
}

TEST_F(TcpServiceTest, HostNameIsResolvedOffTheLoopAndEachAddressTried) {
  // "localhost" may name ::1 first; the listener is on 127.0.0.1 only.
  Listener server;
  server.Start([](int) {});
  StartConnect("localhost", server.port);
  ASSERT_TRUE(WaitConnected());
  // Exactly one result: a failed attempt on an earlier address must not show up as a result of its
  // own.
  EXPECT_EQ(std::vector<int32_t>{0}, sink.connectResults);
}

TEST_F(TcpServiceTest, CloseWhileConnectingRaisesNothing) {
  Listener server;
  server.Start([](int) {});
  StartConnect("127.0.0.1", server.port);
  connection->Close();
  // Gives an outcome that was already under way several chances to be dispatched before its
  // absence is checked.
  for (int round = 0; round < 5; ++round) MessageLoop::Instance().PollOnce(10);
  EXPECT_TRUE(sink.connectResults.empty());
}

TEST_F(TcpServiceTest, BadArgumentsAreRefused) {
  ASSERT_EQ(S_OK, service->CreateConnection(0, connection.Put()));
  EXPECT_EQ(E_POINTER, connection->Connect(nullptr, 80, 0));
  EXPECT_EQ(E_INVALIDARG, connection->Connect("", 80, 0));
  EXPECT_EQ(E_INVALIDARG, connection->Connect("127.0.0.1", 0, 0));
  // 65536 is one past the largest port and would become 0 if it were cut to 16 bits.
  EXPECT_EQ(E_INVALIDARG, connection->Connect("127.0.0.1", 65536, 0));
}

TEST(TcpServiceProxyTest, ProxyTypeComesFromTheSetting) {
  TcpSettings settings;
  settings.proxyType = kProxyHttp;
  ComPtr<IKxTcpService> service;
  ASSERT_EQ(S_OK, CreateTcpService(settings, service.Put()));
  int32_t type = 0, unused = 7;
  ASSERT_EQ(S_OK, service->GetProxyType(&type, &unused));
  EXPECT_EQ(kProxyHttp, type);
}

TEST_F(TcpServiceTest, HttpProxyTunnelsOrRefuses) {
  struct Case {
    // answer is all the proxy sends, in one piece. early is the part after the blank line: it
    // already belongs to the tunnelled stream and has to reach the sink, not vanish with the
    // header.
    const char* answer;
    int32_t connectResult;
    const char* early;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\nGREETING", 0, "GREETING"},
      {"HTTP/1.0 200\r\n\r\n", 0, ""},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", 1, ""},
      {"SSH-2.0-nonsense\r\n\r\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Listener proxy;
    std::string request;
    proxy.Start([&](int fd) {
      MessageLoop::Instance().WatchSocket(fd, MessageLoop::kReadable, [&, fd](int, unsigned) {
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
        // The request may arrive in pieces, so the proxy answers only once the blank line that
        // ends the header is there.
        if (request.find("\r\n\r\n") != std::string::npos) send(fd, c.answer, strlen(c.answer), MSG_NOSIGNAL);
      });
    });
    TcpSettings settings;
    settings.proxyType = kProxyHttp;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = proxy.port;
    ComPtr<IKxTcpService> tunnelling;
    ASSERT_EQ(S_OK, CreateTcpService(settings, tunnelling.Put()));
    // The sink is shared by all the cases; an old result would make WaitConnected return at once.
    sink.connectResults.clear();
    sink.received.clear();
    StartConnect("10.9.8.7", 443, tunnelling.Get());
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(0u, request.find("CONNECT 10.9.8.7:443 HTTP/1.1\r\n"));
    EXPECT_EQ(std::vector<int32_t>{c.connectResult}, sink.connectResults);
    if (c.connectResult == 0) {
      // With an empty early text this holds immediately, so the idle run after it is what brings
      // out surplus bytes.
      MessageLoop::Instance().RunUntil([&] { return sink.received.size() >= strlen(c.early); }, kSafetyNetMs);
      MessageLoop::Instance().RunUntilIdle();
      EXPECT_EQ(c.early, sink.received);
    }
    connection->Close();
    if (sink.channel) sink.channel->Close();
    sink.channel.Reset();
    connection.Reset();
  }
}

}  // namespace
}  // namespace kx
