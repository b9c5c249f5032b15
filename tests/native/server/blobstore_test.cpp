#include "server/store/blobstore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kx::server {
namespace {

const std::string kId = "0123456789abcdef";

class Blobs : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxdiskd_blobsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
    blobs = std::make_unique<BlobStore>(dir);
  }
  void TearDown() override {
    blobs.reset();
    std::filesystem::remove_all(dir);
  }

  std::string Contents() {
    BlobFile f = blobs->OpenForRead(kId);
    std::string out(64, '\0');
    const long n = f.Read(out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  void WriteAt(uint64_t offset, const std::string& data) {
    BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
    BlobFile f = blobs->OpenForWrite(kId, offset, &outcome);
    ASSERT_EQ(BlobStore::Outcome::kOk, outcome);
    ASSERT_TRUE(f.Write(data.data(), data.size()));
  }

  std::string dir;
  std::unique_ptr<BlobStore> blobs;
};

// A resume at the stored end appends; one below it cuts off what follows, so no stale bytes
// survive behind the new data.
TEST_F(Blobs, WritesResumeAtTheOffsetAndCutOnlyBelowTheStoredEnd) {
  WriteAt(0, "abcdef");
  WriteAt(6, "ghij");
  EXPECT_EQ("abcdefghij", Contents());
  WriteAt(4, "XY");
  EXPECT_EQ("abcdXY", Contents());
  EXPECT_EQ(6u, blobs->StoredBytes(kId));
  WriteAt(0, "");
  EXPECT_EQ(0u, blobs->StoredBytes(kId));
}

TEST_F(Blobs, ASecondWriterIsToldTheBlobIsBusy) {
  BlobStore::Outcome first = BlobStore::Outcome::kFailed;
  BlobFile held = blobs->OpenForWrite(kId, 0, &first);
  ASSERT_EQ(BlobStore::Outcome::kOk, first);
  BlobStore::Outcome second = BlobStore::Outcome::kOk;
  EXPECT_FALSE(blobs->OpenForWrite(kId, 0, &second).IsOpen());
  EXPECT_EQ(BlobStore::Outcome::kBusy, second);
  EXPECT_EQ(BlobStore::Outcome::kBusy, blobs->SyncBlob(kId));
}

}  // namespace
}  // namespace kx::server
