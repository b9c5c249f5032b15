// Attacks on the disk protocol before log-in: idle and keep-alive peers holding places, a
// refused upload trickled forever, and garbage pipelined to flood the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/legitimate.h"
#include "tests/native/server/support/disk_password.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kUser = 10001;

class DiskAttack : public testing::Test {
 protected:
  void Begin(const std::string& config) {
    ServerOptions options;
    options.config = config;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
  }

  KxdiskdProcess server;
};

TEST_F(DiskAttack, IdlePeersWithoutALogInCannotTakeThePlacesOfOthers) {
  Begin("login_timeout = 2\n");
  // 1024 connections from one address; only the first ones of that address get in.
  const std::string crowd = OwnLoopbackAddress();
  std::vector<std::unique_ptr<RawClient>> idle;
  int greeted = 0;
  for (int i = 0; i < 1024; ++i) {
    idle.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(idle.back()->Connect(server.address, server.port, crowd)) << i;
    Reply r;
    ASSERT_TRUE(idle.back()->Read(&r)) << i;
    if (r.command == kHello) {
      ++greeted;
    } else {
      EXPECT_EQ(kTryOther, r.command);
    }
  }
  EXPECT_EQ(64, greeted) << "the default places of one address";
  ExpectServedPromptly(server, kUser);

  // Keep-alives do not keep a connection that never logs in.
  const auto start = Clock::now();
  DiskClient keeper;
  ASSERT_TRUE(keeper.Open(server.address, server.port, OwnLoopbackAddress()));
  bool cut = false;
  while (!cut && Clock::now() - start < std::chrono::seconds(6)) {
    cut = keeper.Call(kKeepAlive, {}).result != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "closed at the log-in deadline";
  for (int i = 0; i < 1024; i += 97) EXPECT_TRUE(idle[i]->WaitClosed()) << i;
  // The places are free again.
  DiskClient next;
  EXPECT_TRUE(next.Open(server.address, server.port, crowd));
}

// 1,024 connections that never log in (16 addresses x 64) turned every real client away until
// the log-in deadline. They have a share of the places of their own; when it is full the oldest
// make room, so a signed-in user's new session is served at once.
TEST_F(DiskAttack, IdleConnectionsWithoutALogInFromManyAddressesCannotKeepASignedInUserOut) {
  Begin("login_timeout = 120\n");
  LoginTokens tokens = server.Tokens(kUser);
  DiskClient signedIn;
  ASSERT_TRUE(signedIn.Open(server.address, server.port));
  ASSERT_EQ(0u, signedIn.Login(kUser, tokens.signature));

  constexpr int kAddresses = 20, kPerAddress = 55;  // 1,100, each address below its own limit
  std::vector<std::unique_ptr<RawClient>> idle;
  int greeted = 0;
  for (int a = 0; a < kAddresses; ++a) {
    const std::string from = OwnLoopbackAddress();
    for (int i = 0; i < kPerAddress; ++i) {
      idle.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(idle.back()->Connect(server.address, server.port, from)) << a << "/" << i;
      Reply r;
      ASSERT_TRUE(idle.back()->Read(&r)) << a << "/" << i;
      greeted += r.command == kHello;
    }
  }
  std::printf("%d of %d idle connections greeted\n", greeted, kAddresses * kPerAddress);
  const auto start = Clock::now();
  ExpectServedPromptly(server, kUser);
  DiskClient again;
  ASSERT_TRUE(again.Open(server.address, server.port)) << "greeted at once";
  EXPECT_EQ(0u, again.Login(kUser, tokens.signature));
  EXPECT_LT(Clock::now() - start, kServedPromptlyLimit);
  EXPECT_EQ(0u, signedIn.Call(kKeepAlive, {}).result) << "a signed-in session is never the one to go";
  EXPECT_TRUE(idle.front()->WaitClosed()) << "the oldest idle connection made room";
}

TEST_F(DiskAttack, ARefusedUploadIsAnsweredAndClosedNotDrained) {
  Begin("");
  const auto start = Clock::now();
  DiskClient attacker;
  ASSERT_TRUE(attacker.Open(server.address, server.port, OwnLoopbackAddress()));
  // Before log-in, announcing about 4 GB and sending one byte now and then.
  Bytes head = KeyField("K0123");
  PutBE32(head, 0);
  PutBE32(head, 0xFFFFFF00u);
  ASSERT_TRUE(attacker.Send(Request(kUploadData, head, 0xFFFFFF00u)));
  Reply r;
  ASSERT_TRUE(attacker.Read(&r));
  EXPECT_EQ(kNotLoggedIn, r.result);
  EXPECT_TRUE(attacker.WaitClosed());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  // A logged-in user's refused upload of much data closes too; a small one keeps the session.
  LoginTokens tokens = server.Tokens(kUser);
  DiskClient user;
  ASSERT_TRUE(user.Open(server.address, server.port));
  ASSERT_EQ(0u, user.Login(kUser, tokens.signature));
  ASSERT_TRUE(user.Send(UploadRequest("K0123", 0, Bytes(10, 'x'))));
  ASSERT_TRUE(user.Read(&r));
  EXPECT_EQ(kNotFound, r.result);
  EXPECT_EQ(0u, user.Call(kKeepAlive, {}).result);
  head = KeyField("K0123");
  PutBE32(head, 0);
  PutBE32(head, 100u << 20);
  ASSERT_TRUE(user.Send(Request(kUploadData, head, 100u << 20)));
  ASSERT_TRUE(user.Read(&r));
  EXPECT_EQ(kNotFound, r.result);
  EXPECT_TRUE(user.WaitClosed());
  ExpectServedPromptly(server, kUser);
}

TEST_F(DiskAttack, GarbageBeforeLogInIsClosedAndCannotFloodTheLog) {
  Begin("log_level = info\n");
  const std::string flooder = OwnLoopbackAddress();
  const size_t before = server.Log().size();
  Bytes garbage;
  for (int i = 0; i < 10000; ++i) {
    Bytes one = Request(4242, {});
    garbage.insert(garbage.end(), one.begin(), one.end());
  }
  // Many connections, each pipelining 10000 unknown commands.
  for (int round = 0; round < 50; ++round) {
    RawClient c;
    ASSERT_TRUE(c.Connect(server.address, server.port, flooder));
    c.Send(garbage);  // the server may close before all of it is taken
    EXPECT_TRUE(c.WaitClosed()) << round;
  }
  ExpectServedPromptly(server, kUser);
  const size_t grown = server.Log().size() - before;
  // Before: about 60 bytes per command, 30 MB in all.
  EXPECT_LT(grown, 16u * 1024) << "bytes of log";
}

TEST_F(DiskAttack, APeerHoldsNoTransferBufferAfterItsTransfer) {
#if defined(__SANITIZE_ADDRESS__)
  // Freed memory stays in the sanitizer's quarantine, so resident memory shows nothing here.
  GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
#endif
  Begin("max_sessions_per_address = 400\n");
  LoginTokens tokens = server.Tokens(kUser);
  const long before = server.RssKiB();
  // Each session makes one refused upload and stays; a buffer of 256 KiB each would be 75 MiB.
  std::vector<std::unique_ptr<DiskClient>> sessions;
  for (int i = 0; i < 300; ++i) {
    sessions.push_back(std::make_unique<DiskClient>());
    ASSERT_TRUE(sessions.back()->Open(server.address, server.port)) << i;
    ASSERT_EQ(0u, sessions.back()->Login(kUser, tokens.signature)) << i;
    ASSERT_TRUE(sessions.back()->Send(UploadRequest("K0123", 0, Bytes(100, 'x'))));
    Reply r;
    ASSERT_TRUE(sessions.back()->Read(&r));
    EXPECT_EQ(kNotFound, r.result);
  }
  EXPECT_LT(server.RssKiB() - before, 25 * 1024) << "KiB grown";
}

TEST_F(DiskAttack, DiskPasswordGuessesAreSlowedPerUserAndDelayNoOtherUser) {
  constexpr uint32_t kVictim = 10002;
  constexpr uint32_t kPlain = 10003;
  Begin("hash_iterations = 100000\n");
  ASSERT_TRUE(server.AddUser(kVictim, KxdiskdProcess::PasswordOf(kVictim), 1));
  ASSERT_TRUE(server.AddUser(kPlain, KxdiskdProcess::PasswordOf(kPlain), 1));
  LoginTokens guesser = server.Tokens(kUser);
  LoginTokens victim = server.Tokens(kVictim);
  for (auto [uin, tokens] : {std::pair{kUser, guesser}, std::pair{kVictim, victim}}) {
    DiskClient owner;
    ASSERT_TRUE(owner.Open(server.address, server.port));
    ASSERT_EQ(0u, owner.Login(uin, tokens.signature));
    ASSERT_EQ(0u,
              owner
                  .Call(kDiskPassword, PasswordBody(uin, kChangePassword, {},
                                                    Cipher(tokens.signature, Digest("disk-" + std::to_string(uin)))))
                  .result);
  }

  // 700 sessions of one user, each guessing again as soon as it is answered.
  constexpr int kGuessers = 700;
  const auto start = Clock::now();
  const auto window = std::chrono::seconds(3);
  std::atomic<int> answered{0};
  std::vector<std::unique_ptr<DiskClient>> sessions;
  for (int i = 0; i < kGuessers; ++i) {
    sessions.push_back(std::make_unique<DiskClient>());
    ASSERT_TRUE(sessions.back()->Open(server.address, server.port, OwnLoopbackAddress()));
    ASSERT_EQ(0u, sessions.back()->Login(kUser, guesser.signature));
  }
  std::vector<std::thread> guessing;
  for (int i = 0; i < kGuessers; ++i) {
    guessing.emplace_back([&, i]() {
      DiskClient& c = *sessions[i];
      for (int n = 0; Clock::now() - start < window; ++n) {
        const Bytes wrong = Cipher(guesser.signature, Digest("guess-" + std::to_string(i * 1000 + n)));
        Reply r;
        if (!c.Send(Request(kDiskPassword, PasswordBody(kUser, kVerifyPassword, wrong, {}))) || !c.Read(&r)) return;
        EXPECT_EQ(kWrongPassword, r.result);
        if (Clock::now() - start < window) ++answered;
      }
    });
  }
  // The victim's protected log-in is checked at once, and a plain user is served as usual.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto loginStart = Clock::now();
  DiskClient protectedLogin;
  ASSERT_TRUE(protectedLogin.Open(server.address, server.port));
  Reply r;
  ASSERT_EQ(0u, protectedLogin.Login(kVictim, victim.signature,
                                     Cipher(victim.signature, Digest("disk-" + std::to_string(kVictim))), &r));
  EXPECT_EQ(0u, GetBE32(r.body, 16)) << "verified by the log-in";
  EXPECT_LT(Clock::now() - loginStart, kServedPromptlyLimit);
  ExpectServedPromptly(server, kPlain);
  std::this_thread::sleep_for(window);
  // Three free guesses, then one after 1 s and one after 2 s more.
  EXPECT_LE(answered.load(), 6) << "guesses checked in 3 s";
  server.Stop();  // the waiting guesses are cut off
  for (auto& t : guessing) t.join();
}

TEST_F(DiskAttack, OnAFullDiskADeleteFreesSpaceAndLogInsGoOn) {
  Begin("");
  LoginTokens tokens = server.Tokens(kUser);
  if (!server.RestartInSmallFilesystem("3m")) {
    if (server.SmallFilesystemUnavailable()) GTEST_SKIP() << "no mount namespace for an unprivileged process here";
    FAIL() << server.Log();
  }
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature));
  // Fill the filesystem with one upload.
  Reply r = c.Call(kCreateItem, CreateBody(0, 0, 8u << 20, "filler.bin"));
  ASSERT_EQ(0u, r.result);
  const std::string key = KeyOf(r);
  ASSERT_TRUE(c.Send(UploadRequest(key, 0, Bytes(8u << 20, 'f'))));
  ASSERT_TRUE(c.Read(&r));
  EXPECT_EQ(kServerError, r.result) << "the disk is full";
  // Keep filling whatever room the database had.
  for (int i = 0; i < 200 && c.Call(kCreateItem, CreateBody(0, 1, 0, "f" + std::to_string(i))).result == 0; ++i) {
  }

  // The owner signs in again and deletes to make room.
  LoginTokens again;
  ASSERT_EQ(200, server.HttpLogin(kUser, KxdiskdProcess::PasswordOf(kUser), &again));
  DiskClient owner;
  ASSERT_TRUE(owner.Open(server.address, server.port));
  ASSERT_EQ(0u, owner.Login(kUser, again.signature));
  Bytes remove = KeyField(key);
  PutBE32(remove, 0);
  EXPECT_EQ(0u, owner.Call(kDeleteItem, remove).result);
  ExpectServedPromptly(server, kUser);
}

}  // namespace
}  // namespace kx::servertest
