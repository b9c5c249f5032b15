/*
 * Tests the local blob store in a temporary folder, through the BlobStore interface. Writers open
 * one blob at an offset and get a BlobFile that holds the blob until it is closed; until then
 * another writer or a sync is told it is busy. The tests therefore close each handle before they
 * sync or write again.
 */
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
    // An array and not a literal, because mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/kxdiskd_blobsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
    blobs = std::make_unique<LocalBlobStore>(dir);
  }
  void TearDown() override {
    // The store goes before the folder it works in.
    blobs.reset();
    std::filesystem::remove_all(dir);
  }

  std::string Contents() {
    BlobFile f = blobs->OpenForRead(kId);
    // One read of up to 64 bytes, enough for the short blobs checked with it.
    std::string out(64, '\0');
    const long n = f.Read(out.data(), out.size(), 0);
    // An error or an empty blob gives an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  void WriteAt(uint64_t offset, const std::string& data) {
    BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
    // The handle closes when this returns, so the next WriteAt does not find the blob busy.
    BlobFile f = blobs->OpenForWrite(kId, offset, 0, &outcome);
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
  // Keeps "abcd" of the ten bytes and appends two: six in all.
  WriteAt(4, "XY");
  EXPECT_EQ("abcdXY", Contents());
  EXPECT_EQ(6u, blobs->StoredBytes(kId));
  // No data is written here; opening at offset 0 does the cutting.
  WriteAt(0, "");
  EXPECT_EQ(0u, blobs->StoredBytes(kId));
}

// Data written past several write-behind steps, resumed and handed between owners, reads back
// whole and syncs.
TEST_F(Blobs, LongWritesAcrossWriteBehindStepsKeepEveryByte) {
  WriteAt(0, "head");
  std::string piece(1 << 20, '\0');
  std::string expected = "head";
  BlobStore::Outcome outcome = BlobStore::Outcome::kFailed;
  BlobFile first = blobs->OpenForWrite(kId, 4, 0, &outcome);
  ASSERT_EQ(BlobStore::Outcome::kOk, outcome);
  BlobFile f;
  // One piece more than three steps take, so that the odd pieces' missing bytes do not matter
  // much.
  const size_t pieces = 3 * BlobFile::kWriteBehind / piece.size() + 1;
  for (size_t i = 0; i < pieces; ++i) {
    for (size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<char>(i * 7 + j * 13);
    // A short odd piece keeps the steps off page boundaries.
    const size_t n = i % 2 ? piece.size() - 1 : piece.size();
    // From the middle on the moved-to handle writes, and has to continue where the first stopped.
    if (i == pieces / 2) f = std::move(first);
    ASSERT_TRUE((i < pieces / 2 ? first : f).Write(piece.data(), n));
    expected.append(piece, 0, n);
  }
  // Closes the writer; SyncBlob would otherwise report kBusy.
  f = BlobFile();
  ASSERT_EQ(BlobStore::Outcome::kOk, blobs->SyncBlob(kId));
  ASSERT_EQ(expected.size(), blobs->StoredBytes(kId));
  BlobFile read = blobs->OpenForRead(kId);
  std::string actual(expected.size(), '\0');
  size_t got = 0;
  // A read may return less than asked for, so it repeats from where it got to.
  while (got < actual.size()) {
    const long n = read.Read(actual.data() + got, actual.size() - got, got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(actual == expected);
}

TEST_F(Blobs, ASecondWriterIsToldTheBlobIsBusy) {
  BlobStore::Outcome first = BlobStore::Outcome::kFailed;
  BlobFile held = blobs->OpenForWrite(kId, 0, 0, &first);
  ASSERT_EQ(BlobStore::Outcome::kOk, first);
  // Starts as kOk, so kBusy can only come from the call.
  BlobStore::Outcome second = BlobStore::Outcome::kOk;
  EXPECT_FALSE(blobs->OpenForWrite(kId, 0, 0, &second).IsOpen());
  EXPECT_EQ(BlobStore::Outcome::kBusy, second);
  EXPECT_EQ(BlobStore::Outcome::kBusy, blobs->SyncBlob(kId));
}

}  // namespace
}  // namespace kx::server
