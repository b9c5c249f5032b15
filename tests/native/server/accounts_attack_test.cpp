// Attacks on the accounts service: bodies that never end, slow peers, lock-out of another
// user, parallel guessing and telling which user numbers exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/native/server/support/http_raw.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/legitimate.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kVictim = 10001;
constexpr uint32_t kBystander = 10002;

class AccountsAttack : public testing::Test {
 protected:
  void Begin(const std::string& config = "") {
    ServerOptions options;
    options.config = config;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kVictim, KxdiskdProcess::PasswordOf(kVictim), 1));
    ASSERT_TRUE(server.AddUser(kBystander, KxdiskdProcess::PasswordOf(kBystander), 1));
  }

  int LoginFrom(const std::string& source, uint32_t uin, const std::string& password) {
    return HttpLoginFrom(source, server.address, server.httpPort, uin, password);
  }

  KxdiskdProcess server;
};

TEST_F(AccountsAttack, AChunkedBodyIsCappedBeforeItIsStored) {
  Begin();
  const long before = server.RssKiB();
  constexpr size_t kPiece = 64 * 1024;
  const std::string piece = "10000\r\n" + std::string(kPiece, 'x') + "\r\n";
  std::atomic<size_t> mostSent{0};
  std::vector<std::thread> attackers;
  for (int i = 0; i < 4; ++i) {
    attackers.emplace_back([&]() {
      RawClient c;
      if (!c.Connect(server.address, server.httpPort, OwnLoopbackAddress())) return;
      const std::string head = "POST /nowhere HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
      c.Send(Bytes(head.begin(), head.end()));
      size_t sent = 0;
      // 300 MB if nothing stops it.
      while (sent < (300u << 20) && c.Send(Bytes(piece.begin(), piece.end()))) sent += kPiece;
      size_t seen = mostSent.load();
      while (sent > seen && !mostSent.compare_exchange_weak(seen, sent)) {
      }
    });
  }
  ExpectServedPromptly(server, kVictim);
  for (auto& t : attackers) t.join();
  EXPECT_LT(mostSent.load(), size_t{32} << 20) << "the server closed the connection past the cap";
  EXPECT_LT(server.RssKiB() - before, 32 * 1024) << "KiB grown";

  // A body announced above the cap is refused before a byte of it is read.
  HttpReply r = HttpExchange(OwnLoopbackAddress(), server.address, server.httpPort,
                             "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n");
  EXPECT_EQ(413, r.status);
}

TEST_F(AccountsAttack, SlowPeersCannotTakeTheServiceAndAreCutOffAtTheRequestDeadline) {
  Begin("http_request_timeout = 2\n");
  // Past the cap of one address, a connection is turned away at once.
  const std::string crowded = OwnLoopbackAddress();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(idle.back()->Connect(server.address, server.httpPort, crowded));
  }
  RawClient extra;
  ASSERT_TRUE(extra.Connect(server.address, server.httpPort, crowded));
  HttpReply turned;
  ASSERT_TRUE(ReadHttpReply(extra, &turned));
  EXPECT_EQ(503, turned.status);
  idle.clear();

  // More slow peers than the old server had workers, one header byte every 300 ms.
  constexpr int kPeers = 24;
  const std::string text = "POST /api/login HTTP/1.1\r\nHost: kxdiskd\r\nContent-Type: application/json\r\n";
  std::atomic<int> cutOff{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> peers;
  const auto start = Clock::now();
  for (int i = 0; i < kPeers; ++i) {
    const std::string source = i % 2 ? crowded : OwnLoopbackAddress();
    peers.emplace_back([&, source]() {
      RawClient c;
      if (!c.Connect(server.address, server.httpPort, source)) return;
      for (char ch : text) {
        if (stop) return;
        if (!c.Send(Bytes{static_cast<uint8_t>(ch)})) {
          // Closed by the deadline, well before the header was done.
          if (Clock::now() - start < std::chrono::seconds(5)) ++cutOff;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
  }
  for (int i = 0; i < 3; ++i) {
    ExpectServedPromptly(server, kVictim);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  for (auto& t : peers) t.join();
  stop = true;
  EXPECT_EQ(kPeers, cutOff.load());
}

// Whole seconds left to wait, from a 429's Retry-After; 0 when there is none.
int RetryAfterOf(const HttpReply& reply) {
  const std::string name = "Retry-After: ";
  const size_t at = reply.head.find(name);
  return at == std::string::npos ? 0 : std::atoi(reply.head.c_str() + at + name.size());
}

TEST_F(AccountsAttack, AnotherAddressesFailuresDoNotLockTheOwnerOut) {
  Begin();
  const std::string attacker = OwnLoopbackAddress();
  // A wait of one second may be over before the next request on a loaded machine, so the
  // guessing goes on until at least two seconds are left. A refused guess is not counted: a
  // shorter wait is sat out so that the next guess is checked and doubles it.
  int retryAfter = 0;
  for (int i = 0; i < 40 && retryAfter < 2; ++i) {
    HttpReply r = HttpExchange(attacker, server.address, server.httpPort,
                               LoginRequestText(kVictim, "guess-" + std::to_string(i)));
    retryAfter = r.status == 429 ? RetryAfterOf(r) : 0;
    if (r.status != 429) {
      EXPECT_EQ(401, r.status);
    } else if (retryAfter < 2) {
      std::this_thread::sleep_for(std::chrono::seconds(std::max(retryAfter, 1)));
    }
  }
  ASSERT_GE(retryAfter, 2) << "the guesser waits";
  EXPECT_EQ(429, LoginFrom(attacker, kVictim, KxdiskdProcess::PasswordOf(kVictim))) << "even with the right one";
  EXPECT_EQ(200, LoginFrom(OwnLoopbackAddress(), kVictim, KxdiskdProcess::PasswordOf(kVictim)));
  ExpectServedPromptly(server, kVictim);
}

TEST_F(AccountsAttack, ParallelGuessesAndSprayingAreCountedBeforeTheHash) {
  Begin("hash_iterations = 50000\nhttp_connections_per_address = 64\n");
  // 32 connections at once against one account.
  const std::string guesser = OwnLoopbackAddress();
  std::atomic<int> checked{0};
  std::atomic<int> throttled{0};
  std::vector<std::thread> guesses;
  for (int i = 0; i < 32; ++i) {
    guesses.emplace_back([&, i]() {
      const int status = LoginFrom(guesser, kVictim, "guess-" + std::to_string(i));
      if (status == 401) ++checked;
      if (status == 429) ++throttled;
    });
  }
  for (auto& t : guesses) t.join();
  // Three free checks; a fourth only if the clock's second turns meanwhile (the first wait is 1 s).
  EXPECT_GE(checked.load(), 3);
  EXPECT_LE(checked.load(), 4);
  EXPECT_EQ(32, checked.load() + throttled.load());

  // One guess per account over many accounts, from another address.
  const std::string sprayer = OwnLoopbackAddress();
  int sprayChecked = 0;
  for (uint32_t uin = 20000; uin < 20060; ++uin) sprayChecked += LoginFrom(sprayer, uin, "123456") == 401 ? 1 : 0;
  EXPECT_GE(sprayChecked, 10);
  EXPECT_LE(sprayChecked, 11);
  ExpectServedPromptly(server, kBystander);
}

TEST_F(AccountsAttack, AWrongPasswordTakesAsLongForAUserThatDoesNotExist) {
  Begin("hash_iterations = 100000\n");
  auto fastest = [&](uint32_t uin) {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      EXPECT_EQ(401, LoginFrom(OwnLoopbackAddress(), uin, "wrong"));
      best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
    }
    return best;
  };
  const auto existing = fastest(kVictim);
  const auto unknown = fastest(99999);
  // Without the same slow check the unknown user answered about 80 times sooner.
  EXPECT_GT(unknown * 3, existing) << "unknown " << unknown.count() << " ns, existing " << existing.count() << " ns";
}

}  // namespace
}  // namespace kx::servertest
