// Attacks on the disk protocol before log-in: idle and keep-alive peers holding places, a
// refused upload trickled forever, and garbage pipelined to flood the log.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/legitimate.h"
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

}  // namespace
}  // namespace kx::servertest
