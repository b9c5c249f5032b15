// kxdisk run as a process against a hostile fake service on a loopback address of its own:
// a session closed during the log-in and a length field of 0xFFFFFFFF end the run with a
// message at once (the silent service is shown on the virtual clock in sessionwatch_test), and
// a session file that is a FIFO is refused at once, logout included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cli/sessionfile.h"
#include "protocol/headers.h"
#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/server/support/bytes.h"

namespace kx::clitest {
namespace {

using servertest::Bytes;

constexpr uint32_t kServerListCommand = 1033, kLoginCommand = 1025;

Bytes Reply(uint32_t command, uint32_t result, const Bytes& body = {}) {
  Bytes b;
  servertest::PutBE32(b, static_cast<uint32_t>(78 + body.size()));
  b.push_back(1);
  b.push_back(5);
  servertest::PutBE32(b, command);
  servertest::PutBE32(b, result);
  servertest::PutBE32(b, 0);
  b.insert(b.end(), 64, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

bool SendAll(int fd, const Bytes& b) {
  return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

// Reads one request; its command, or 0 when the peer went or was too slow.
uint32_t ReadRequest(int fd) {
  Bytes head(kRequestHeaderSize);
  size_t got = 0;
  while (got < head.size()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return 0;
    const ssize_t n = recv(fd, head.data() + got, head.size() - got, 0);
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  RequestHeader h{};
  ParseRequestHeader(head.data(), head.size(), &h);
  size_t body = RequestBodyLength(h);
  char scratch[4096];
  while (body > 0) {
    const ssize_t n = recv(fd, scratch, std::min(body, sizeof scratch), 0);
    if (n <= 0) return 0;
    body -= static_cast<size_t>(n);
  }
  return h.command;
}

// Greets every connection, answers the server list with its own address, and meets the
// log-in with `onLogin`.
class FakeService {
 public:
  FakeService(std::string address, std::function<void(int fd)> onLogin)
      : address_(std::move(address)), onLogin_(std::move(onLogin)) {}
  ~FakeService() { Stop(); }

  bool Start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9910);
    inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }
  std::atomic<int> logins{0};

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SendAll(fd, Reply(0, 0));
      for (;;) {
        const uint32_t command = ReadRequest(fd);
        if (command == kServerListCommand) {
          Bytes list;
          servertest::PutBE32(list, 1);
          servertest::PutField(list, address_, 15);
          SendAll(fd, Reply(kServerListCommand, 0, list));
          continue;
        }
        if (command == kLoginCommand) {
          ++logins;
          onLogin_(fd);
        }
        break;
      }
      close(fd);
    }
  }

  std::string address_;
  std::function<void(int fd)> onLogin_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class KxdiskHostile : public KxdiskTest {
 protected:
  // kxdisk with the globals toward `server`, ended by the test if it runs past `limit`.
  Outcome RunAgainst(const std::string& host, std::vector<std::string> args, std::chrono::seconds limit,
                     double* seconds) {
    args.insert(args.begin(), {"--server", host, "--data", data});
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(std::move(args), false);
    // Watched without reaping it, so that Finish still collects its status.
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
      if (std::chrono::steady_clock::now() - start > limit) {
        kill(pid, SIGKILL);
        break;
      }
      usleep(10000);
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Finish(pid);  // reaps it and reads its output
  }
  void SignedIn() {
    cli::SessionRecord record;
    record.uin = kUser;
    record.nickname = "me";
    record.signature = std::string(24, 'S');
    record.valueAdded = std::string(32, 'V');
    std::string error;
    ASSERT_TRUE(cli::SaveSession(data, record, &error)) << error;
  }
};

TEST_F(KxdiskHostile, AServiceThatClosesTheSessionOrBreaksTheFramingDuringTheLogInEndsTheRunWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(int)> onLogin;
  };
  const Case cases[] = {
      {"closed", [](int) {}},
      {"length 0xFFFFFFFF", [](int fd) { SendAll(fd, Bytes(82, 0xFF)); }},
  };
  SignedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = servertest::OwnLoopbackAddress();
    FakeService fake(host, c.onLogin);
    ASSERT_TRUE(fake.Start());
    double seconds = 0;
    const Outcome run = RunAgainst(host, {"ls"}, std::chrono::seconds(30), &seconds);
    std::printf("%s: ended after %.2f s: %s", c.name, seconds, run.err.c_str());
    EXPECT_EQ(1, fake.logins.load()) << "the log-in reached the fake service";
    EXPECT_EQ(5, run.status) << "a lost connection may do on a later try: " << run.err;
    EXPECT_NE(std::string::npos, run.err.find("was closed during the log-in")) << run.err;
    EXPECT_LT(seconds, 10.0) << "not the 600 s safety net";
  }
}

TEST_F(KxdiskHostile, ASessionFileThatIsAFifoIsRefusedAtOnceAndLogoutRemovesIt) {
  SignedIn();
  const std::string session = data + "/" + std::to_string(kUser) + "/session";
  std::filesystem::remove(session);
  ASSERT_EQ(0, mkfifo(session.c_str(), 0600));
  double seconds = 0;
  Outcome run = RunAgainst(server.address, {"ls"}, std::chrono::seconds(30), &seconds);
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("not a regular file")) << run.err;
  EXPECT_LT(seconds, 10.0);
  run = RunAgainst(server.address, {"logout"}, std::chrono::seconds(30), &seconds);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_LT(seconds, 10.0);
  EXPECT_FALSE(std::filesystem::exists(session));
}

}  // namespace
}  // namespace kx::clitest
