// Several kxdiskd nodes on one shared PostgreSQL metadata database (scripts/cluster): what must
// hold across nodes holds as it would on one.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <thread>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/cluster.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kUser = 10001;   // a demo user of level 2
constexpr uint32_t kGuessed = 10002;
constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kFileSize = 16384;

// Level 2 gets a small disk, so that two clients together run into its end.
const char kSettings[] =
    "level.2.capacity = 1048576\n"
    "level.2.daily_uploads = 100000\n"
    "level.2.max_file_size = 1048576\n"
    "level.1.capacity = 1073741824\n"
    "level.1.daily_uploads = 1000\n"
    "level.1.max_file_size = 536870912\n";

Bytes Content(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return b;
}

class ClusterNodes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cluster_ = new Cluster();
    if (!cluster_->Start(3, kSettings)) failed_ = true;
  }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    if (cluster_->Unavailable()) GTEST_SKIP() << "this machine cannot run PostgreSQL (scripts/setup installs it)";
    ASSERT_FALSE(failed_) << cluster_->Error();
    ASSERT_EQ(3u, cluster_->nodes.size());
    for (const ClusterNode& n : cluster_->nodes) ASSERT_EQ(0, kill(n.pid, 0)) << n.address << "\n" << cluster_->Error();
  }

  // A disk session of uin on a node.
  void Open(DiskClient& c, size_t node, uint32_t uin, Reply* login = nullptr) {
    Bytes signature;
    ASSERT_EQ(200, cluster_->HttpLogin(node, uin, cluster_->passwords[uin], &signature)) << cluster_->Error();
    const ClusterNode& n = cluster_->nodes[node];
    ASSERT_TRUE(c.Open(n.address, n.port));
    ASSERT_EQ(0u, c.Login(uin, signature, {}, login));
  }

  static Cluster* cluster_;
  static bool failed_;
};

Cluster* ClusterNodes::cluster_ = nullptr;
bool ClusterNodes::failed_ = false;

TEST_F(ClusterNodes, DiscoveryNamesEveryNode) {
  RawClient discovery;
  const ClusterNode& first = cluster_->nodes[0];
  ASSERT_TRUE(discovery.Connect(first.address, first.port));
  Reply r;
  ASSERT_TRUE(discovery.Read(&r));
  ASSERT_TRUE(discovery.Send(Request(kServerList, {})));
  ASSERT_TRUE(discovery.Read(&r));
  ASSERT_EQ(0u, r.result);
  ASSERT_GE(r.body.size(), 4u);
  const uint32_t count = GetBE32(r.body, 0);
  ASSERT_EQ(3u, count);
  ASSERT_EQ(4u + 15u * count, r.body.size());
  std::set<std::string> listed;
  for (uint32_t i = 0; i < count; ++i) {
    std::string a(r.body.begin() + 4 + 15 * i, r.body.begin() + 4 + 15 * (i + 1));
    listed.insert(a.substr(0, a.find('\0')));
  }
  std::set<std::string> expected;
  for (const ClusterNode& n : cluster_->nodes) expected.insert(n.address);
  EXPECT_EQ(expected, listed);
}

// Two clients of one user on two nodes at once: every folder number once, each client's stamps
// strictly growing, and exactly as many files as the disk has room for.
TEST_F(ClusterNodes, TwoClientsOfOneUserOnTwoNodesKeepNumbersStampsAndQuotaExact) {
  DiskClient probe;
  Reply login;
  Open(probe, 0, kUser, &login);
  const uint32_t usedBefore = GetBE32(login.body, 8);
  probe.Close();

  constexpr int kRounds = 45;  // 90 files of 16 KiB do not fit into 1 MiB
  struct Seen {
    std::vector<uint32_t> folders;
    std::vector<uint32_t> stamps;
    uint32_t filesAccepted = 0;
    uint32_t filesRefused = 0;
    std::string failure;
  };
  Seen seen[2];
  auto run = [&](int who) {
    DiskClient c;
    Open(c, static_cast<size_t>(who), kUser);
    Seen& s = seen[who];
    for (int i = 0; i < kRounds && s.failure.empty(); ++i) {
      const std::string tag = std::string(who == 0 ? "a" : "b") + std::to_string(i);
      Reply r = c.Call(kCreateItem, CreateBody(1, 1, 0, "dir-" + tag));
      if (r.result != 0) {
        s.failure = "folder " + tag + " refused: " + std::to_string(r.result);
        break;
      }
      s.folders.push_back(static_cast<uint32_t>(std::stoul(KeyOf(r))));
      s.stamps.push_back(GetBE32(r.body, 38));
      r = c.Call(kCreateItem, CreateBody(1, 0, kFileSize, "file-" + tag));
      if (r.result != 0) {
        ++s.filesRefused;
        continue;
      }
      ++s.filesAccepted;
      s.stamps.push_back(GetBE32(r.body, 38));
      const std::string key = KeyOf(r);
      if (!c.Send(UploadRequest(key, 0, Content(kFileSize, static_cast<uint32_t>(i)))) || !c.Read(&r) ||
          r.result != 0) {
        s.failure = "upload of " + tag + " failed";
        break;
      }
      r = c.Call(kUploadFinish, KeyField(key));
      if (r.result != 0 || r.body.size() < 4) {
        s.failure = "finish of " + tag + " refused: " + std::to_string(r.result);
        break;
      }
      s.stamps.push_back(GetBE32(r.body, 0));
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();

  std::set<uint32_t> numbers;
  for (const Seen& s : seen) {
    EXPECT_EQ("", s.failure);
    EXPECT_EQ(static_cast<size_t>(kRounds), s.folders.size());
    numbers.insert(s.folders.begin(), s.folders.end());
    for (size_t i = 1; i < s.stamps.size(); ++i) ASSERT_GT(s.stamps[i], s.stamps[i - 1]) << "step " << i;
  }
  EXPECT_EQ(2u * kRounds, numbers.size()) << "a folder number was given twice";
  const uint32_t accepted = seen[0].filesAccepted + seen[1].filesAccepted;
  EXPECT_EQ((kCapacity - usedBefore) / kFileSize, accepted) << "the disk takes exactly what fits";
  EXPECT_GT(seen[0].filesRefused + seen[1].filesRefused, 0u);

  DiskClient after;
  Open(after, 2, kUser, &login);
  EXPECT_EQ(usedBefore + accepted * kFileSize, GetBE32(login.body, 8)) << "used space as the files add up";
  Reply r = after.Call(kListDisk, ListBody(kUser, -1));
  Listing listing;
  ASSERT_TRUE(ParseListing(r.body, &listing));
  size_t complete = 0;
  for (const ListedFile& f : listing.files) complete += f.name.rfind("file-", 0) == 0 && f.attributes == 0 ? 1 : 0;
  EXPECT_EQ(accepted, complete) << "every finished upload is seen on the third node";
}

// Wrong passwords from one address spread over the nodes: the lock-out comes after as many
// failures as one node allows, not three times as many.
TEST_F(ClusterNodes, WrongPasswordsSpreadOverTheNodesLockOutAsOnOne) {
  int failures = 0;
  int status = 0;
  std::string retryAfter;
  for (int attempt = 0; attempt < 12; ++attempt) {
    status = cluster_->HttpLogin(static_cast<size_t>(attempt % 3), kGuessed, "wrong-" + std::to_string(attempt),
                                 nullptr, &retryAfter);
    if (status != 401) break;
    ++failures;
  }
  EXPECT_EQ(429, status) << "never locked out";
  // Three free failures per account and address; a fourth only when a second went by.
  EXPECT_GE(failures, 3);
  EXPECT_LE(failures, 4) << "each node counted on its own";
  EXPECT_FALSE(retryAfter.empty());
}

// Byte i of the large file; the same on both sides without holding it whole.
void LargeContent(uint64_t offset, size_t n, Bytes* out) {
  out->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = offset + i;
    (*out)[i] = static_cast<uint8_t>((at * 2654435761u >> 13) ^ (at >> 20));
  }
}

// The parts of contents in the object store.
constexpr uint32_t kS3Part = 8u << 20;

// A node of its own cluster dies under a transfer: SIGKILL, no chance to clean up. The
// contents in the shared blob folder, or in an S3 object store.
class ClusterNodeLoss : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    s3 = std::string(GetParam()) == "s3";
    setenv("KX_CLUSTER_BLOBS", GetParam(), 1);
    const bool started = cluster.Start(3, kSettings);
    unsetenv("KX_CLUSTER_BLOBS");
    if (!started) {
      if (cluster.Unavailable()) {
        GTEST_SKIP() << "this machine cannot run PostgreSQL" << (s3 ? " or OpenStack Swift" : "")
                     << " (scripts/setup installs it)";
      }
      FAIL() << cluster.Error();
    }
  }
  void Open(DiskClient& c, size_t node, uint32_t uin) {
    Bytes signature;
    ASSERT_EQ(200, cluster.HttpLogin(node, uin, cluster.passwords[uin], &signature));
    ASSERT_TRUE(c.Open(cluster.nodes[node].address, cluster.nodes[node].port));
    ASSERT_EQ(0u, c.Login(uin, signature));
  }
  Cluster cluster;
  bool s3 = false;
};

INSTANTIATE_TEST_SUITE_P(Blobs, ClusterNodeLoss, testing::Values("local", "s3"));

TEST_P(ClusterNodeLoss, AnUploadAndADownloadCutByADeadNodeResumeOnAnotherByteIdentical) {
  constexpr uint32_t kOwner = 10000;  // level 1: room for the large file
  constexpr uint32_t kSize = 256u << 20;
  constexpr uint32_t kChunk = 60000;  // within one request body
  constexpr uint32_t kKillAfter = 100u << 20;
  DiskClient a;
  Open(a, 0, kOwner);
  Reply r = a.Call(kCreateItem, CreateBody(1, 0, kSize, "large.bin"));
  ASSERT_EQ(0u, r.result);
  const std::string key = KeyOf(r);
  Bytes piece;
  uint32_t answered = 0;
  while (answered < kKillAfter) {
    const uint32_t n = std::min(kChunk, kSize - answered);
    LargeContent(answered, n, &piece);
    ASSERT_TRUE(a.Send(UploadRequest(key, answered, piece)));
    ASSERT_TRUE(a.Read(&r));
    ASSERT_EQ(0u, r.result) << answered;
    answered += n;
  }
  cluster.Kill9(0);
  LargeContent(answered, kChunk, &piece);
  a.Send(UploadRequest(key, answered, piece));
  EXPECT_FALSE(a.Read(&r)) << "the node is gone";

  // The same client goes on through node B from what the service holds.
  DiskClient b;
  Open(b, 1, kOwner);
  Bytes query = KeyField(key);
  PutBE32(query, kOwner);
  r = b.Call(kUploadQuery, query);
  ASSERT_EQ(0u, r.result);
  uint32_t offset = GetBE32(r.body, 0);
  if (s3) {
    // The dead node's unstored tail is gone; the completed parts are what the service holds.
    EXPECT_EQ(0u, offset % kS3Part) << offset;
    EXPECT_GE(offset + kS3Part, answered);
    EXPECT_LE(offset, answered + kChunk);
  } else {
    EXPECT_GE(offset, answered) << "every answered byte is kept";
    EXPECT_LE(offset, answered + kChunk);
  }
  while (offset < kSize) {
    const uint32_t n = std::min(kChunk, kSize - offset);
    LargeContent(offset, n, &piece);
    ASSERT_TRUE(b.Send(UploadRequest(key, offset, piece)));
    ASSERT_TRUE(b.Read(&r));
    ASSERT_EQ(0u, r.result) << offset;
    offset += n;
  }
  r = b.Call(kUploadFinish, KeyField(key));
  ASSERT_EQ(0u, r.result);

  // A download through node B, cut by its death, goes on through node C.
  constexpr uint32_t kRange = 4u << 20;
  Bytes expected;
  auto download = [&](DiskClient& c, uint32_t at, uint32_t n, Reply* out) {
    Bytes body;
    PutBE32(body, 0);
    const Bytes field = KeyField(key);
    body.insert(body.end(), field.begin(), field.end());
    PutBE32(body, at);
    PutBE32(body, n);
    if (!c.Send(Request(kDownloadData, body))) return false;
    return c.Read(out);
  };
  uint32_t got = 0;
  while (got < kSize / 2) {
    ASSERT_TRUE(download(b, got, kRange, &r));
    ASSERT_EQ(0u, r.result);
    LargeContent(got, kRange, &expected);
    ASSERT_TRUE(r.body == expected) << "bytes at " << got;
    got += kRange;
  }
  cluster.Kill9(1);
  EXPECT_FALSE(download(b, got, kRange, &r)) << "the node is gone";
  DiskClient c;
  Open(c, 2, kOwner);
  while (got < kSize) {
    ASSERT_TRUE(download(c, got, kRange, &r));
    ASSERT_EQ(0u, r.result);
    LargeContent(got, kRange, &expected);
    ASSERT_TRUE(r.body == expected) << "bytes at " << got;
    got += kRange;
  }
  r = c.Call(kListDisk, ListBody(kOwner, -1));
  Listing listing;
  ASSERT_TRUE(ParseListing(r.body, &listing));
  const ListedFile* f = listing.File(key);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0u, f->attributes) << "complete";
  EXPECT_EQ(kSize, f->size);
}

}  // namespace
}  // namespace kx::servertest
