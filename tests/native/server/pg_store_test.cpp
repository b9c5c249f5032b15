// The PostgreSQL store as several nodes use it at once: each store here stands for one node
// with its own pool on the shared database. Skipped unless KX_TEST_POSTGRESQL names a server.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "server/store/pg.h"
#include "server/store/pg_store.h"
#include "tests/native/server/metadata_backend.h"

namespace kx::server {
namespace {

// Several PgStore objects work on one new database, from threads that run at once, and the tests
// check what must hold between them: the schema is applied once, folder numbers and stamps do not
// repeat, and attempt counts are shared. SetUp makes a database for each test, so no test meets
// another's rows. Threads write to vectors of their own or to an atomic, and they are joined
// before the results are read.
constexpr uint32_t kUser = 10001;
// Time is handed to the store as an argument, so a wait can be run out by passing kNow + 1 instead
// of sleeping.
constexpr int64_t kNow = 1700000000;

class StoreAcrossNodes : public testing::Test {
 protected:
  void SetUp() override {
    conninfo = testing_backend::NewDatabase();
    // A skip in SetUp also keeps the test body from running, so no test has to handle an empty
    // connection string.
    if (conninfo.empty()) GTEST_SKIP() << "no PostgreSQL server given (KX_TEST_POSTGRESQL, scripts/with-postgresql)";
  }
  std::string conninfo;
};

TEST_F(StoreAcrossNodes, NodesStartingTogetherApplyTheSchemaOnceAndANewerOneIsRefused) {
  std::vector<std::thread> nodes;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i) {
    nodes.emplace_back([&]() {
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // a test failure here.
      try {
        PgStore store(conninfo, 2);
        ++opened;
      } catch (const PgError& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  EXPECT_EQ(4, opened.load());
  PgConn c(conninfo);
  PgResult r = c.Run("SELECT version, COUNT(*) FROM kxdiskd_schema GROUP BY version ORDER BY version");
  // One row for each version, counted from 1: with three versions the rows would be 1, 2 and 3,
  // each with a count of 1.
  ASSERT_EQ(PgStore::SchemaVersion(), r.Rows());
  for (int i = 0; i < r.Rows(); ++i) {
    EXPECT_EQ(i + 1, r.Int(i, 0));
    EXPECT_EQ(1, r.Int(i, 1)) << "version " << i + 1 << " applied more than once";
  }
  // A version one past this build's own makes the database look as if a later build had already
  // upgraded it.
  c.Run("INSERT INTO kxdiskd_schema(version) VALUES($1::integer)", {PgInt(PgStore::SchemaVersion() + 1)});
  try {
    PgStore newer(conninfo, 1);
    ADD_FAILURE() << "a schema of a later kxdiskd was taken as it is";
  } catch (const PgError& e) {
    // The text is checked too, so that a lost connection does not pass for the refusal.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("newer")) << e.what();
  }
}

// Folder numbers and stamps come from the disk's row under its lock, whichever node asks.
TEST_F(StoreAcrossNodes, FolderNumbersAndStampsOfOneDiskNeverRepeatAcrossNodes) {
  PgStore a(conninfo, 4), b(conninfo, 4);
  a.EnsureDisk(kUser, kNow);
  b.EnsureDisk(kUser, kNow);  // already there: nothing changes
  constexpr int kEach = 50;
  // Each thread appends only to the vectors at its own index, so they need no lock.
  std::vector<uint32_t> ids[4], stamps[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t]() {
      // Threads 0 and 2 use a, 1 and 3 use b, so creations compete inside one pool as well as
      // between the two.
      PgStore& store = t % 2 ? b : a;
      for (int i = 0; i < kEach; ++i) {
        FolderRecord f;
        uint32_t stamp = 0;
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (store.CreateFolder(kUser, 1, name, kNow, &f, &stamp) != StoreStatus::kOk) {
          ADD_FAILURE() << name;
          return;
        }
        ids[t].push_back(f.id);
        stamps[t].push_back(stamp);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> allIds, allStamps;
  for (int t = 0; t < 4; ++t) {
    // A thread starts a creation after its last one returned, so its own stamps must rise; between
    // threads no order is promised.
    for (size_t i = 1; i < stamps[t].size(); ++i) EXPECT_GT(stamps[t][i], stamps[t][i - 1]);
    allIds.insert(ids[t].begin(), ids[t].end());
    allStamps.insert(stamps[t].begin(), stamps[t].end());
  }
  // Four threads of 50 make 200, and a set drops repeats, so 199 would mean one number given
  // twice.
  EXPECT_EQ(4u * kEach, allIds.size()) << "a folder number given twice";
  EXPECT_EQ(4u * kEach, allStamps.size()) << "two changes with one stamp";
  EXPECT_EQ(*allStamps.rbegin(), a.GetDiskInfo(kUser)->stamp);
}

// A success deletes the account's count while another node is admitting a guess of it.
TEST_F(StoreAcrossNodes, ThrottleCountsHoldUnderAdmissionsAndSuccessesOfOtherNodes) {
  PgStore a(conninfo, 2), b(conninfo, 2);
  // The limit of 1000000 is far above the 300 attempts, so every admission must answer 0 and only
  // the clash of updates and deletions is tried.
  const std::vector<ThrottleCount> counts = {{"login 127.0.0.9 10001", 1000000, 300}, {"login 127.0.0.9", 1000000, 300}};
  std::thread admitting([&]() {
    for (int i = 0; i < 300; ++i) EXPECT_EQ(0, a.AdmitAttempt(counts, kNow));
  });
  std::thread succeeding([&]() {
    for (int i = 0; i < 300; ++i) {
      b.TakeBackAttempt(counts[0].name, true);
      b.TakeBackAttempt(counts[1].name, false);
    }
  });
  admitting.join();
  succeeding.join();

  // Counted together: three free failures, then a wait, seen by the other node too.
  const std::vector<ThrottleCount> strict = {{"disk-password 7", 3, 30}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, (i % 2 ? a : b).AdmitAttempt(strict, kNow)) << i;
  // The three free attempts went through b, a and b. An answer above 0 is a wait in seconds and is
  // not itself counted: asking b in the same second gives 1 again, not more.
  EXPECT_EQ(1, a.AdmitAttempt(strict, kNow));
  EXPECT_EQ(1, b.AdmitAttempt(strict, kNow));
  EXPECT_EQ(0, b.AdmitAttempt(strict, kNow + 1)) << "the wait is over";
  EXPECT_EQ(2, a.AdmitAttempt(strict, kNow + 1)) << "and the next one doubles";
  b.TakeBackAttempt(strict[0].name, true);
  EXPECT_EQ(0, a.AdmitAttempt(strict, kNow + 1)) << "a success forgets the count";
}

}  // namespace
}  // namespace kx::server
