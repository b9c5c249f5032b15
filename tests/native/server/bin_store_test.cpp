// The recycle bin, the used-bytes counter and checksums in the store (SQLite, or PostgreSQL
// under scripts/with-postgresql), on a clock of the test's own (every call takes its time).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/textcodec.h"
#include "server/store/sqlite_store.h"
#include "tests/native/server/metadata_backend.h"

namespace kx::server {
namespace {

constexpr uint32_t kUser = 10001;
constexpr int64_t kNow = 1700000000;
constexpr int64_t kDay = 86400;
const FileLimits kRoomy{1u << 30, 1000, 1u << 20};

class StoreBin : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxdiskd_binXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
    backend = testing_backend::Backend::Make(dir);
    Open();
  }
  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  void Open() {
    store = backend.Open();
    store->SetBinDays(30);
    store->EnsureDisk(kUser, kNow);
  }

  uint32_t Folder(uint32_t parent, const std::string& name) {
    FolderRecord f;
    uint32_t stamp = 0;
    EXPECT_EQ(StoreStatus::kOk, store->CreateFolder(kUser, parent, name, kNow, &f, &stamp));
    return f.id;
  }
  // A complete file; its record.
  FileRecord Put(uint32_t parent, const std::string& name, uint32_t size, const FileLimits& limits = kRoomy,
                 const std::string& extra = "", std::vector<std::string>* evicted = nullptr) {
    NewFile nf;
    nf.parent = parent;
    nf.size = size;
    nf.name = name;
    nf.extra = extra;
    FileRecord f;
    uint32_t stamp = 0;
    std::vector<std::string> gone;
    status = store->CreateFile(kUser, nf, limits, kNow, &f, &stamp, &gone);
    if (evicted) *evicted = gone;
    if (status != StoreStatus::kOk) return f;
    EXPECT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, f.key, kNow, &stamp, &gone));
    f.attributes = 0;
    return f;
  }
  void Delete(const ItemRef& item, int64_t when) {
    uint32_t stamp = 0;
    std::vector<std::string> gone;
    ASSERT_EQ(StoreStatus::kOk, store->Delete(kUser, item, when, &stamp, &gone));
    EXPECT_TRUE(gone.empty()) << "the bin keeps every complete content";
  }
  static ItemRef FileRef(const std::string& key) { return ItemRef{true, key, 0}; }
  static ItemRef FolderRef(uint32_t id) { return ItemRef{false, "", id}; }
  uint64_t Used() { return store->GetDiskInfo(kUser)->usedSpace; }

  std::string dir;
  testing_backend::Backend backend;
  std::unique_ptr<MetadataStore> store;
  StoreStatus status = StoreStatus::kOk;
};

TEST_F(StoreBin, TheUsedCounterFollowsEveryChangeAndCountsTheBin) {
  const uint32_t f = Folder(1, "f");
  const FileRecord a = Put(f, "a", 100);
  EXPECT_EQ(100u, Used());
  NewFile partial;
  partial.parent = 1;
  partial.size = 50;
  partial.name = "partial";
  FileRecord p;
  uint32_t stamp = 0;
  std::vector<std::string> gone;
  ASSERT_EQ(StoreStatus::kOk, store->CreateFile(kUser, partial, kRoomy, kNow, &p, &stamp, &gone));
  EXPECT_EQ(150u, Used()) << "an upload holds its announced size from its creation";
  ASSERT_EQ(StoreStatus::kOk, store->Delete(kUser, FileRef(p.key), kNow, &stamp, &gone));
  EXPECT_EQ(std::vector<std::string>{p.blobId}, gone) << "an unfinished upload is dropped, not binned";
  EXPECT_EQ(100u, Used());
  Delete(FolderRef(f), kNow);
  EXPECT_EQ(100u, Used()) << "the bin counts";
  const FileRecord b = Put(1, "b", 30);
  // A replacement keeps the old content as a version: both count.
  Put(1, "b", 20, kRoomy, kReplacesPrefix + b.key);
  EXPECT_EQ(150u, Used());
  ASSERT_EQ(StoreStatus::kOk, store->PurgeBin(kUser, 0, &gone));
  EXPECT_EQ(2u, gone.size());
  EXPECT_NE(gone.end(), std::find(gone.begin(), gone.end(), a.blobId));
  EXPECT_NE(gone.end(), std::find(gone.begin(), gone.end(), b.blobId));
  EXPECT_EQ(20u, Used());
  EXPECT_TRUE(store->ListBin(kUser).empty());
}

TEST_F(StoreBin, ADatabaseWithoutTheCounterIsCountedOnceWhenOpened) {
  Put(1, "a", 70);
  const FileRecord b = Put(1, "b", 5);
  Delete(FileRef(b.key), kNow);
  store.reset();
  // The shape of a database of the earlier version, which had no bin.
  if (backend.sqlitePath.empty()) {
    PgConn c(backend.conninfo);
    c.Exec("ALTER TABLE disks DROP COLUMN used; DROP TABLE bin, bin_folders, bin_files, blob_sums, orphan_blobs, "
           "link_rules; DELETE FROM kxdiskd_schema WHERE version > 2");
    Open();
    EXPECT_EQ(70u, Used());
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(backend.sqlitePath.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "ALTER TABLE disks DROP COLUMN used; PRAGMA user_version=1", nullptr,
                                      nullptr, nullptr));
    sqlite3_close(db);
    Open();
    EXPECT_EQ(75u, Used());
  }
  const uint64_t before = Used();
  Put(1, "c", 25);
  EXPECT_EQ(before + 25, Used());
}

TEST_F(StoreBin, EntriesOlderThanTheBinsDaysGoWithTheirContents) {
  const FileRecord old = Put(1, "old", 10);
  const FileRecord young = Put(1, "young", 10);
  Delete(FileRef(old.key), kNow);
  Delete(FileRef(young.key), kNow + 10 * kDay);
  std::vector<std::string> gone;
  store->ExpireBin(kNow, &gone);
  EXPECT_TRUE(gone.empty()) << "deleted at the limit itself: still kept";
  store->ExpireBin(kNow + 1, &gone);
  EXPECT_EQ(std::vector<std::string>{old.blobId}, gone);
  ASSERT_EQ(1u, store->ListBin(kUser).size());
  EXPECT_EQ(Gbk("我的文档/young"), store->ListBin(kUser)[0].path);
  EXPECT_EQ(10u, Used());
  store->ExpireBin(kNow + 40 * kDay, &gone);
  EXPECT_EQ(std::vector<std::string>{young.blobId}, gone);
  EXPECT_EQ(0u, Used());
}

TEST_F(StoreBin, AFullQuotaEmptiesTheOldestFirstButNeverTheNewestOfAPath) {
  const FileLimits small{100, 1000, 100};
  const FileRecord a1 = Put(1, "a", 40, small);
  Delete(FileRef(a1.key), kNow);
  const FileRecord a2 = Put(1, "a", 40, small);
  Delete(FileRef(a2.key), kNow + 1);
  ASSERT_EQ(80u, Used());
  std::vector<std::string> evicted;
  const FileRecord c = Put(1, "c", 30, small, "", &evicted);
  ASSERT_EQ(StoreStatus::kOk, status);
  EXPECT_EQ(std::vector<std::string>{a1.blobId}, evicted) << "the older of the two versions of a";
  EXPECT_EQ(70u, Used());
  // Only the newest of "a" is left in the bin: it is kept, so there is no room.
  Put(1, "d", 40, small, "", &evicted);
  EXPECT_EQ(StoreStatus::kNoSpace, status);
  ASSERT_EQ(1u, store->ListBin(kUser).size());
  EXPECT_EQ(a2.blobId, store->ListBin(kUser)[0].blobId);
  EXPECT_EQ(70u, Used());
  (void)c;
}

TEST_F(StoreBin, ARefusedCreateEmptiesNothingForRoom) {
  // Room would come from the bin, but the day's uploads are used up: the refusal keeps the bin
  // and names no content to remove.
  const FileLimits small{100, 3, 100};
  const FileRecord a1 = Put(1, "a", 60, small);
  Delete(FileRef(a1.key), kNow);
  const FileRecord a2 = Put(1, "a", 30, small);
  Delete(FileRef(a2.key), kNow + 1);
  Put(1, "b", 10, small);
  std::vector<std::string> evicted = {"left over"};
  Put(1, "c", 50, small, "", &evicted);
  EXPECT_EQ(StoreStatus::kDailyLimit, status);
  EXPECT_TRUE(evicted.empty());
  EXPECT_EQ(2u, store->ListBin(kUser).size());
  EXPECT_EQ(100u, Used());
}

TEST_F(StoreBin, RestoreFindsOrMakesTheFoldersAndGivesATakenNameASuffix) {
  const uint32_t x = Folder(1, "x");
  const uint32_t y = Folder(x, "y");
  const FileRecord keep = Put(y, "k.txt", 5);
  const FileRecord twin = Put(1, "t.txt", 6);
  Delete(FileRef(twin.key), kNow);
  Put(1, "T.TXT", 7);  // takes the name, letters without case
  Delete(FolderRef(x), kNow);
  const std::vector<BinEntry> bin = store->ListBin(kUser);
  ASSERT_EQ(2u, bin.size());
  struct Case {
    int64_t entry;
    std::string path;
  } cases[] = {{bin[1].id, "我的文档/t (1).txt"}, {bin[0].id, "我的文档/x"}};
  for (const Case& c : cases) {
    std::string path;
    uint32_t stamp = 0;
    ASSERT_EQ(StoreStatus::kOk, store->RestoreBin(kUser, c.entry, false, kNow, &path, &stamp));
    EXPECT_EQ(Gbk(c.path), path);
    EXPECT_EQ(StoreStatus::kNotFound, store->RestoreBin(kUser, c.entry, false, kNow, &path, &stamp));
  }
  std::optional<FileRecord> back = store->FindFile(kUser, keep.key);
  ASSERT_TRUE(back);
  EXPECT_EQ(y, back->parent);
  EXPECT_EQ(keep.blobId, back->blobId);
  EXPECT_TRUE(store->FindFolder(kUser, y));
  EXPECT_EQ(18u, Used());
  // Another user's entry is not found.
  const FileRecord mine = Put(1, "m", 1);
  Delete(FileRef(mine.key), kNow);
  std::string path;
  uint32_t stamp = 0;
  std::vector<std::string> gone;
  EXPECT_EQ(StoreStatus::kNotFound, store->RestoreBin(kUser + 1, store->ListBin(kUser)[0].id, false, kNow, &path, &stamp));
  EXPECT_EQ(StoreStatus::kNotFound, store->PurgeBin(kUser + 1, store->ListBin(kUser)[0].id, &gone));
}

TEST_F(StoreBin, WithoutDaysDeletingRemovesAtOnceAsBefore) {
  store->SetBinDays(0);
  const FileRecord a = Put(1, "a", 9);
  uint32_t stamp = 0;
  std::vector<std::string> gone;
  ASSERT_EQ(StoreStatus::kOk, store->Delete(kUser, FileRef(a.key), kNow, &stamp, &gone));
  EXPECT_EQ(std::vector<std::string>{a.blobId}, gone);
  EXPECT_TRUE(store->ListBin(kUser).empty());
  EXPECT_EQ(0u, Used());
}

TEST_F(StoreBin, AChecksumLastsAsLongAsItsContent) {
  const FileRecord a = Put(1, "a", 3);
  store->PutChecksum(a.blobId, std::string(64, 'a'));
  Delete(FileRef(a.key), kNow);
  EXPECT_EQ(std::string(64, 'a'), store->Checksum(a.blobId).value_or("")) << "a version keeps its sum";
  std::vector<std::string> gone;
  ASSERT_EQ(StoreStatus::kOk, store->PurgeBin(kUser, 0, &gone));
  EXPECT_FALSE(store->Checksum(a.blobId));
}

}  // namespace
}  // namespace kx::server
