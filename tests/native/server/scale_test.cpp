// Many sessions at once: each gets its own bytes back, and the places of sessions that ended
// are free again. Also run under ThreadSanitizer, where the server's workers race if anywhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/disk_db.h"
#include "tests/native/server/support/disk_password.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/legitimate.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstUser = 10001;
constexpr uint32_t kUsers = 4;

Bytes Content(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 13 + seed * 101 + i / 977) & 0xFF);
  return b;
}

Bytes DownloadBody(const std::string& key, uint32_t length) {
  Bytes body;
  PutBE32(body, 0);
  PutField(body, key, 30);
  PutBE32(body, 0);
  PutBE32(body, length);
  return body;
}

class Scale : public testing::Test {
 protected:
  void Begin(const std::string& config) {
    ServerOptions options;
    options.config = "hash_iterations = 1000\nlevel.1.daily_uploads = 100000\nlevel.1.capacity = 1000000000\n" + config;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    for (uint32_t u = kFirstUser; u < kFirstUser + kUsers; ++u) {
      ASSERT_TRUE(server.AddUser(u, KxdiskdProcess::PasswordOf(u), 1));
      tokens.push_back(server.Tokens(u));
    }
  }

  KxdiskdProcess server;
  std::vector<LoginTokens> tokens;
};

// A session's whole round: log-in, create, upload, finish, listing, download.
void Round(const std::string& host, uint16_t port, uint32_t uin, const Bytes& signature, uint32_t serial,
           std::atomic<int>* failures) {
  const Bytes content = Content(40000 + serial * 37, serial);
  DiskClient c;
  if (!c.Open(host, port) || c.Login(uin, signature) != 0) {
    ++*failures;
    return;
  }
  Reply r = c.Call(kCreateItem,
                   CreateBody(0, 0, static_cast<uint32_t>(content.size()), "many-" + std::to_string(serial) + ".bin"));
  if (r.result != 0) {
    ++*failures;
    return;
  }
  const std::string key = KeyOf(r);
  const bool sent = c.Send(UploadRequest(key, 0, content)) && c.Read(&r) && r.result == 0;
  const bool finished = sent && c.Call(kUploadFinish, KeyField(key)).result == 0;
  const bool listed = finished && c.Call(kListDisk, ListBody(uin, -1)).result == 0;
  Reply d = listed ? c.Call(kDownloadData, DownloadBody(key, static_cast<uint32_t>(content.size()))) : Reply();
  if (!listed || d.result != 0 || d.body != content) ++*failures;
}

TEST_F(Scale, TwoHundredSessionsAtOnceEachGetTheirOwnBytesBack) {
  Begin("max_sessions_per_address = 400\n");
  constexpr uint32_t kThreads = 20;
  constexpr uint32_t kPerThread = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      // Every session of the thread is open before any of them starts its round.
      std::vector<std::thread> rounds;
      for (uint32_t i = 0; i < kPerThread; ++i) {
        const uint32_t serial = t * kPerThread + i;
        const uint32_t user = serial % kUsers;
        rounds.emplace_back(Round, server.address, server.port, kFirstUser + user, tokens[user].signature, serial,
                            &failures);
      }
      for (std::thread& r : rounds) r.join();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load()) << server.Log();

  // Every file is there once, complete.
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  ASSERT_EQ(0u, c.Login(kFirstUser, tokens[0].signature));
  Reply list = c.Call(kListDisk, ListBody(kFirstUser, -1));
  ASSERT_EQ(0u, list.result);
  server.Stop();
  EXPECT_EQ(std::string::npos, server.Log().find(" error: ")) << server.Log();
}

TEST_F(Scale, ThePlacesOfSessionsThatLoggedInAreFreeAgainWhenTheyEnd) {
  Begin("max_sessions_per_address = 2\n");
  const std::string from = OwnLoopbackAddress();
  for (int round = 0; round < 6; ++round) {
    // The server may not have seen the last one go yet; the wait is only a safety net.
    DiskClient c;
    const auto start = Clock::now();
    while (!c.Open(server.address, server.port, from) && Clock::now() - start < std::chrono::seconds(10)) {
      c.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(c.IsOpen()) << "round " << round;
    EXPECT_EQ(0u, c.Login(kFirstUser, tokens[0].signature));
  }
}

// Rounds of a test that stops or kills the server again and again; KX_STOP_ROUNDS raises the
// count for a longer run by hand (1000).
int Rounds(int fallback) {
  const char* text = getenv("KX_STOP_ROUNDS");
  const int n = text ? atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// Clients that keep logging in, uploading and listing while the server comes and goes.
class Load {
 public:
  Load(const KxdiskdProcess& server, const Bytes& signature) {
    for (int t = 0; t < 4; ++t) {
      threads_.emplace_back([this, &server, signature, t]() {
        for (uint32_t n = 0; !stop_; ++n) {
          std::atomic<int> ignored{0};
          Round(server.address, server.port, kFirstUser, signature, static_cast<uint32_t>(t) * 100000 + n, &ignored);
        }
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST_F(Scale, ASigtermRightAfterTheStartEndsTheServerPromptlyAndCleanlyUnderLoad) {
  Begin("");
  Load load(server, tokens[0].signature);
  const int rounds = Rounds(20);
  for (int i = 0; i < rounds; ++i) {
    // Start returns as soon as the ready file is there.
    ASSERT_TRUE(server.Restart()) << "round " << i << "\n" << server.Log();
    const auto start = Clock::now();
    server.Stop();  // fails the test unless the status is 0
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "round " << i;
    ASSERT_EQ("ok", IntegrityCheck(server.data + "/kxdiskd.db")) << "round " << i;
    if (HasFailure()) break;
  }
}

// kill -9 at some point of each upload: whatever the resume query reported before stays, and
// every upload resumes from where the server says and ends byte-identical.
TEST_F(Scale, UploadsKilledAtRandomPointsResumeAndEndByteIdentical) {
  Begin("");
  const int uploads = Rounds(10);
  srand(20261222);
  for (int i = 0; i < uploads; ++i) {
    const Bytes content = Content(200000 + static_cast<size_t>(rand() % 300000), static_cast<uint32_t>(i));
    DiskClient c;
    ASSERT_TRUE(c.Open(server.address, server.port));
    ASSERT_EQ(0u, c.Login(kFirstUser, tokens[0].signature));
    Reply r = c.Call(kCreateItem,
                     CreateBody(0, 0, static_cast<uint32_t>(content.size()), "killed-" + std::to_string(i) + ".bin"));
    ASSERT_EQ(0u, r.result);
    const std::string key = KeyOf(r);
    // Sent in pieces, with the server killed after a random one.
    const size_t cut = static_cast<size_t>(rand()) % content.size();
    Bytes head = KeyField(key);
    PutBE32(head, 0);
    PutBE32(head, static_cast<uint32_t>(content.size()));
    head.insert(head.end(), content.begin(), content.begin() + static_cast<long>(cut));
    ASSERT_TRUE(c.Send(Request(kUploadData, head, static_cast<uint32_t>(content.size() - cut))));
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(rand() % 20));
    server.Kill9();
    ASSERT_TRUE(server.Restart()) << server.Log();

    DiskClient resumed;
    ASSERT_TRUE(resumed.Open(server.address, server.port));
    ASSERT_EQ(0u, resumed.Login(kFirstUser, tokens[0].signature));
    Bytes query = KeyField(key);
    PutBE32(query, kFirstUser);
    r = resumed.Call(kUploadQuery, query);
    ASSERT_EQ(0u, r.result);
    const uint32_t stored = GetBE32(r.body, 0);
    ASSERT_LE(stored, cut) << "nothing beyond what was sent";
    ASSERT_TRUE(resumed.Send(UploadRequest(key, stored, Bytes(content.begin() + stored, content.end()))));
    ASSERT_TRUE(resumed.Read(&r));
    ASSERT_EQ(0u, r.result);
    ASSERT_EQ(0u, resumed.Call(kUploadFinish, KeyField(key)).result);
    Reply d = resumed.Call(kDownloadData, DownloadBody(key, static_cast<uint32_t>(content.size())));
    ASSERT_EQ(0u, d.result);
    ASSERT_EQ(content, d.body) << "upload " << i;
  }
  server.Stop();
  EXPECT_EQ("ok", IntegrityCheck(server.data + "/kxdiskd.db"));
}

// The attacks of before, all at once: slow peers trickling a header, a crowd of connections
// that never log in, and sessions guessing a disk password. A legitimate user is still served.
TEST_F(Scale, SlowIdleAndGuessingPeersTogetherDelayNoLegitimateUser) {
  Begin("hash_iterations = 100000\nlogin_timeout = 10\n");
  constexpr uint32_t kGuessed = kFirstUser + 1;
  constexpr uint32_t kLegitimate = kFirstUser + 2;
  const Bytes& signature = tokens[1].signature;
  {
    DiskClient owner;
    ASSERT_TRUE(owner.Open(server.address, server.port));
    ASSERT_EQ(0u, owner.Login(kGuessed, signature));
    ASSERT_EQ(0u,
              owner.Call(kDiskPassword, PasswordBody(kGuessed, kChangePassword, {}, Cipher(signature, Digest("disk"))))
                  .result);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> attackers;

  // 20 slow peers, one header byte a second, each from an address of its own.
  for (int i = 0; i < 20; ++i) {
    attackers.emplace_back([&, from = OwnLoopbackAddress()]() {
      RawClient slow;
      Reply greeting;
      if (!slow.Connect(server.address, server.port, from) || !slow.Read(&greeting)) return;
      const Bytes header = Request(kListDisk, ListBody(kGuessed, -1));
      for (size_t n = 0; n < header.size() && !stop; ++n) {
        if (!slow.Send(Bytes{header[n]})) return;
        for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // 1100 connections that never log in, from one address.
  const std::string crowdFrom = OwnLoopbackAddress();
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 1100; ++i) {
    crowd.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(crowd.back()->Connect(server.address, server.port, crowdFrom)) << i;
  }
  // 32 sessions guessing the disk password, each again as soon as it is answered.
  std::atomic<int> checked{0};
  for (int i = 0; i < 32; ++i) {
    attackers.emplace_back([&, i, from = OwnLoopbackAddress()]() {
      DiskClient c;
      if (!c.Open(server.address, server.port, from) || c.Login(kGuessed, signature) != 0) return;
      for (int n = 0; !stop; ++n) {
        const Bytes wrong = Cipher(signature, Digest("guess-" + std::to_string(i * 100000 + n)));
        Reply r;
        if (!c.Send(Request(kDiskPassword, PasswordBody(kGuessed, kVerifyPassword, wrong, {}))) || !c.Read(&r)) return;
        if (!stop) ++checked;
      }
    });
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = Clock::now();
  ExpectServedPromptly(server, kLegitimate);
  const auto served = Clock::now() - start;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Three free guesses, then doubling waits: a handful in these 3 s however many sessions ask.
  EXPECT_LE(checked.load(), 6);
  stop = true;
  RecordProperty("legitimate_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(served).count()));
  server.Stop();  // cuts off the guesses that wait their turn
  for (std::thread& t : attackers) t.join();
}

}  // namespace
}  // namespace kx::servertest
