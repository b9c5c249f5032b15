// The S3 blob store against a real object store: OpenStack Swift with s3api, started by
// scripts/cluster on loopback. Parts are recorded in a SQLite metadata file that outlives the
// store, as the shared metadata outlives a node.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/store/s3_blobstore.h"
#include "server/store/sqlite_store.h"

namespace kx::server {
namespace {

// Uploads are cut into parts of kPart bytes, each stored as an object and recorded in a metadata
// file, and the tests check what a new store can make of those records. The object store is
// started once for the suite, which leaves its folder and exit code in static members; SetUp reads
// the endpoint and keys from that folder, opens the test's own metadata and calls NewNode. WriteAt
// and ReadAll move the bytes, and Content makes them predictable, so a range can be checked
// without keeping the upload.
constexpr uint64_t kPart = 64 * 1024;
const std::string kId = "00c0ffee";

std::string Content(uint64_t offset, size_t n) {
  std::string out(n, '\0');
  // The byte depends only on its absolute offset, so pieces join without a seam: Content(5, 3)
  // equals bytes 5 to 7 of Content(0, 8). The cast keeps the low eight bits after the shift;
  // offset 1 gives 0xEF.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(((offset + i) * 2654435761u) >> 11);
  return out;
}

class S3Store : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kxdiskd_s3XXXXXX";
    // Without a folder rc_ stays -1, so the tests fail in SetUp instead of running against
    // nothing.
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string line = "'" + std::string(KX_SOURCE_DIR) + "/scripts/cluster' s3 '" + dir_ + "' >'" + dir_ +
                             ".log' 2>&1";
    const int status = std::system(line.c_str());
    // A script ended by a signal has no exit code, and -1 keeps that apart from the 3 that means a
    // skip.
    rc_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static void TearDownTestSuite() {
    if (dir_.empty()) return;
    // The servers are stopped before the folder they run in is removed.
    std::system(("'" + std::string(KX_SOURCE_DIR) + "/scripts/cluster' stop '" + dir_ + "' >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(dir_ + ".log");
  }

  void SetUp() override {
    // Only 3 skips; any other code than 0 fails the test and prints the script's log.
    if (rc_ == 3) GTEST_SKIP() << "this machine cannot run OpenStack Swift (scripts/setup installs it)";
    std::ifstream log(dir_ + ".log");
    std::stringstream text;
    text << log.rdbuf();
    ASSERT_EQ(0, rc_) << text.str();
    std::ifstream in(dir_ + "/s3");
    std::string key, eq, value;
    // Each line is read as three words, a name, an equals sign and a value, so a value cannot
    // contain a space.
    while (in >> key >> eq >> value) {
      if (key == "s3_endpoint") settings_.host = value.substr(7);
      if (key == "s3_bucket") settings_.bucket = value;
    }
    std::ifstream keys(dir_ + "/s3-keys");
    std::getline(keys, settings_.accessKey);
    std::getline(keys, settings_.secretKey);
    settings_.https = false;
    settings_.partSize = kPart;
    settings_.spoolDir = dir_ + "/spool";
    // Each test on a metadata file of its own.
    db_ = std::make_unique<SqliteStore>(dir_ + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                                        ".db");
    NewNode();
  }

  // The node's store ends, as a node that dies; the recorded parts stay.
  void NewNode() {
    // The old store must be gone before the new one is built. With the assignment alone, both
    // would be open for a moment on the same spool folder and metadata.
    blobs_.reset();
    blobs_ = std::make_unique<S3BlobStore>(settings_, *db_);
  }

  // A failed ASSERT in here returns from this helper only; the calling test goes on with the
  // failure recorded.
  void WriteAt(uint64_t offset, uint64_t n, uint64_t size, bool close = true) {
    BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
    BlobFile f = blobs_->OpenForWrite(kId, offset, size, &outcome);
    ASSERT_EQ(BlobStore::Outcome::kOk, outcome);
    // Pieces of an odd size, as they come off a socket.
    for (uint64_t at = offset; at < offset + n;) {
      // With 20000 bytes a piece, the fourth piece of an upload from 0 runs from 60000 to 80000
      // and crosses the part's end at 65536, so Write has to split it.
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(20000, offset + n - at));
      ASSERT_TRUE(f.Write(Content(at, piece).data(), piece));
      at += piece;
    }
    if (close) {
      ASSERT_TRUE(f.Close());
    } else {
      // Moving the file into the fixture keeps the writer open after this method returns.
      held_ = std::move(f);
    }
  }

  std::string ReadAll(uint64_t offset, size_t n) {
    BlobFile f = blobs_->OpenForRead(kId);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(-1, f.fd()) << "no local file to send";
    std::string out(n, '\0');
    const long got = f.Read(out.data(), n, offset);
    // A failed read comes back as an empty string, so it shows as a mismatch wherever bytes were
    // expected.
    out.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return out;
  }

  bool ObjectExists(const std::string& object) {
    char byte;
    std::string error;
    // Asks for the first byte only. A failed request also reads as false, not just an object that
    // is missing.
    return blobs_->client().GetRange(object, 0, 1, &byte, &error) == 1;
  }

  static std::string dir_;
  static int rc_;
  S3Settings settings_;
  // Members are destroyed in reverse order: the held file first, then the store, then the metadata
  // the store was built on. Keep them in this order.
  std::unique_ptr<SqliteStore> db_;
  std::unique_ptr<S3BlobStore> blobs_;
  BlobFile held_;
};

std::string S3Store::dir_;
int S3Store::rc_ = -1;

TEST_F(S3Store, ACompleteUploadIsStoredInRecordedPartsAndReadInRanges) {
  const uint64_t size = 3 * kPart + 1234;
  WriteAt(0, size, size);
  const std::vector<BlobPart> parts = db_->BlobParts(kId);
  // The upload reached its full size, so the close stored the last 1234 bytes as a short part.
  // Closing an unfinished upload leaves its tail unrecorded, as a later test shows.
  ASSERT_EQ(4u, parts.size()) << "three full parts and the tail, stored at the close";
  EXPECT_EQ(size, ContiguousEnd(parts));
  EXPECT_EQ(1234u, parts.back().size);
  EXPECT_EQ(size, blobs_->StoredBytes(kId));
  EXPECT_EQ(BlobStore::Outcome::kOk, blobs_->SyncBlob(kId));

  NewNode();
  struct Range {
    const char* what;
    uint64_t offset;
    size_t n;
    size_t expected;
  };
  // Starting at kPart - 50, a read of 100 takes 50 bytes from the first part and 50 from the
  // second. Starting 7 bytes before the end it gives those 7, and at the end it gives none.
  for (const Range& r : {Range{"the start", 0, 100, 100}, Range{"across a part's end", kPart - 50, 100, 100},
                         Range{"across several parts", 10, 2 * kPart + 7, 2 * kPart + 7},
                         Range{"past the end", size - 7, 100, 7}, Range{"at the end", size, 10, 0}}) {
    EXPECT_EQ(Content(r.offset, r.expected), ReadAll(r.offset, r.n)) << r.what;
  }
}

TEST_F(S3Store, ABrokenUploadResumesFromTheRecordedPartsOnANewNode) {
  const uint64_t size = 4 * kPart;
  const uint64_t sent = 2 * kPart + 5000;
  // A node of its own that writes, then dies without a chance to clean up.
  blobs_.reset();
  const pid_t node = fork();
  ASSERT_NE(-1, node);
  if (node == 0) {
    // The child opens the metadata file anew because a SQLite connection must not be carried
    // across a fork.
    SqliteStore db(dir_ + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    // Never deleted on purpose: the destructor would store the tail, and this node has to die
    // without doing so.
    S3BlobStore* blobs = new S3BlobStore(settings_, db);
    BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
    BlobFile f = blobs->OpenForWrite(kId, 0, size, &outcome);
    const std::string bytes = Content(0, sent);
    // While the node lives, the stored bytes include the tail it holds locally: 131072 in two
    // parts and 5000 more.
    const bool ok = outcome == BlobStore::Outcome::kOk && f.Write(bytes.data(), bytes.size()) && f.Close() &&
                    blobs->StoredBytes(kId) == sent;
    // Leaves without running destructors or going on with the test program in the child.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(node, waitpid(node, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the dying node held the tail";

  NewNode();
  ASSERT_EQ(2 * kPart, blobs_->StoredBytes(kId)) << "the completed parts";
  BlobStore::Outcome outcome = BlobStore::Outcome::kOk;
  // The new node has 131072 bytes, so a write starting at 136072 would leave 5000 bytes missing in
  // between.
  EXPECT_FALSE(blobs_->OpenForWrite(kId, sent, size, &outcome).IsOpen()) << "no hole";
  WriteAt(2 * kPart, size - 2 * kPart, size);
  EXPECT_EQ(size, blobs_->StoredBytes(kId));
  NewNode();
  EXPECT_EQ(Content(0, size), ReadAll(0, size));
}

TEST_F(S3Store, AWriterHoldsTheBlobAndFinishStoresItsTail) {
  const uint64_t size = 2 * kPart;
  WriteAt(0, kPart + 10, size, false);
  BlobStore::Outcome outcome = BlobStore::Outcome::kOk;
  EXPECT_FALSE(blobs_->OpenForWrite(kId, 0, size, &outcome).IsOpen());
  EXPECT_EQ(BlobStore::Outcome::kBusy, outcome);
  // Syncing is refused as well while the writer is open, since the tail could still grow.
  EXPECT_EQ(BlobStore::Outcome::kBusy, blobs_->SyncBlob(kId));
  ASSERT_TRUE(held_.Close());
  // The upload is unfinished, so it is this call that stores the 10 bytes past the first part.
  EXPECT_EQ(BlobStore::Outcome::kOk, blobs_->SyncBlob(kId));
  NewNode();
  EXPECT_EQ(kPart + 10, blobs_->StoredBytes(kId)) << "the synced tail survives the node";
}

TEST_F(S3Store, ANodeThatStopsStoresTheTailsOfBrokenUploads) {
  const uint64_t size = 3 * kPart;
  WriteAt(0, kPart + 777, size);
  // The close recorded only the full part; the 777 bytes after it are still with the node.
  ASSERT_EQ(1u, db_->BlobParts(kId).size());
  // Here the store is destroyed in the normal way, which stores the tail, unlike the child above
  // that leaves through _exit.
  NewNode();
  EXPECT_EQ(kPart + 777, blobs_->StoredBytes(kId));
  WriteAt(kPart + 777, size - kPart - 777, size);
  EXPECT_EQ(Content(0, size), ReadAll(0, size));
}

TEST_F(S3Store, ARestartBelowTheStoredBytesAndARemoveDropThePartsObjects) {
  const uint64_t size = 3 * kPart;
  WriteAt(0, size, size);
  const std::vector<BlobPart> before = db_->BlobParts(kId);
  ASSERT_EQ(3u, before.size());
  // Sent again from the middle of the second part, with other bytes.
  const uint64_t cut = kPart + 100;
  {
    BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
    BlobFile f = blobs_->OpenForWrite(kId, cut, size, &outcome);
    ASSERT_EQ(BlobStore::Outcome::kOk, outcome);
    // Opening below the stored end cuts the records at once, before a byte is written: the first
    // part stays whole, the second keeps 100 bytes and the third is dropped.
    EXPECT_EQ(cut, ContiguousEnd(db_->BlobParts(kId)));
    EXPECT_FALSE(ObjectExists(before[2].object)) << "the part after the cut is gone";
    EXPECT_TRUE(ObjectExists(before[1].object)) << "the part across the cut is shortened";
    // Unlike the first upload's bytes, so the read below can tell which upload each side of the
    // cut came from.
    const std::string other(size - cut, 'x');
    ASSERT_TRUE(f.Write(other.data(), other.size()));
    ASSERT_TRUE(f.Close());
  }
  NewNode();
  EXPECT_EQ(Content(0, cut) + std::string(size - cut, 'x'), ReadAll(0, size));

  // The object names must be taken before Remove, since the records that hold them are gone
  // afterwards.
  const std::vector<BlobPart> after = db_->BlobParts(kId);
  blobs_->Remove(kId);
  EXPECT_TRUE(db_->BlobParts(kId).empty());
  EXPECT_EQ(0u, blobs_->StoredBytes(kId));
  for (const BlobPart& p : after) EXPECT_FALSE(ObjectExists(p.object)) << p.object;
}

// Uploads and reads of several sessions at once, each on its own thread as the workers run them.
TEST_F(S3Store, UploadsOnSeveralThreadsAtOnceKeepTheirOwnBytes) {
  constexpr int kWriters = 6;
  const uint64_t size = 2 * kPart + 999;
  std::vector<std::string> ids;
  // Each writer has a blob of its own, because a second writer on one blob would be told it is
  // busy.
  for (int i = 0; i < kWriters; ++i) ids.push_back("0bad0" + std::to_string(i));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i]() {
      BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
      BlobFile f = blobs_->OpenForWrite(ids[i], 0, size, &outcome);
      const std::string bytes = Content(static_cast<uint64_t>(i) << 32, size);
      // The conditions stop at the first failure, so nothing is written to a file that did not
      // open. Threads only count failures, and the test checks the sum after joining them.
      if (outcome != BlobStore::Outcome::kOk || !f.Write(bytes.data(), bytes.size()) || !f.Close()) ++failures;
      std::string back(size, '\0');
      BlobFile r = blobs_->OpenForRead(ids[i]);
      if (r.Read(back.data(), back.size(), 0) != static_cast<long>(size) || back != bytes) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace kx::server
