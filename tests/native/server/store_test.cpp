/*
 * Exercises the metadata store directly, with no server process around it. Each test gets a fresh
 * temporary directory, a store opened on it and a disk for one user, then drives create, list,
 * move, rename, complete and delete calls and checks the returned status, the out parameters and
 * later lookups. The caller passes the time in, so results do not hang on the real clock. A file
 * starts partial and is finished by a separate call, and the replacement tests depend on that
 * order. Ids of contents that lost their record come back through vectors.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "server/store/system_folders.h"
#include "tests/native/server/metadata_backend.h"

namespace kx::server {
namespace {

constexpr uint32_t kUser = 10001;
// A fixed time for every call that takes one; it fits the 32-bit stamp, so the two can be compared
// directly.
constexpr int64_t kNow = 1700000000;

// Base fixture: the directory, the backend and an open store on which kUser already has a disk. A
// test for another user has to call EnsureDisk itself, or the store answers kNoDisk.
class Store : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kxdiskd_storeXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
    backend = testing_backend::Backend::Make(dir);
    store = backend.Open();
    store->EnsureDisk(kUser, kNow);
  }
  void TearDown() override {
    // The store is destroyed before its directory is removed, so it never outlives the files it
    // was opened on.
    store.reset();
    std::filesystem::remove_all(dir);
  }

  // Creates a folder that the test takes for granted and returns its id. It uses EXPECT because
  // gtest's ASSERT macros return without a value and do not compile in a function that returns
  // one; after a failure the test runs on with the id of an unfilled record.
  uint32_t Folder(uint32_t parent, const std::string& name) {
    FolderRecord f;
    uint32_t stamp = 0;
    EXPECT_EQ(StoreStatus::kOk, store->CreateFolder(kUser, parent, name, kNow, &f, &stamp));
    return f.id;
  }

  std::string dir;
  testing_backend::Backend backend;
  std::unique_ptr<MetadataStore> store;
};

// Stamps must rise strictly on each change and never lie behind the caller's clock. From
// 1700000000 the first create gives at least 1700000100; the second has the same clock and must
// still be higher, so at least 1700000101; the last two have clocks behind the stamp and must
// reach at least 1700000102 and 1700000103.
TEST_F(Store, StampMovesForwardEvenWhenTheClockGoesBack) {
  uint32_t last = store->GetDiskInfo(kUser)->stamp;
  EXPECT_EQ(kNow, last);
  const int64_t clock[] = {kNow + 100, kNow + 100, kNow - 5000, kNow + 50};
  int n = 0;
  for (int64_t now : clock) {
    FolderRecord f;
    uint32_t stamp = 0;
    ASSERT_EQ(StoreStatus::kOk, store->CreateFolder(kUser, 0, "f" + std::to_string(++n), now, &f, &stamp));
    EXPECT_GT(stamp, last) << now;
    EXPECT_GE(static_cast<int64_t>(stamp), now);
    last = stamp;
  }
  // A later clock alone must not move the stamp: a repeated EnsureDisk changes nothing.
  store->EnsureDisk(kUser, kNow + 999);
  EXPECT_EQ(last, store->GetDiskInfo(kUser)->stamp) << "an existing disk is left alone";
}

// Builds a chain a, b, c with a file at the bottom, so that a store looking only at direct
// children would fail the listing, the move check and the delete alike.
TEST_F(Store, SubtreeListingAndDeleteReachEveryLevel) {
  const uint32_t a = Folder(1, "a");
  const uint32_t b = Folder(a, "b");
  const uint32_t c = Folder(b, "c");
  EXPECT_GE(a, kFirstUserFolder);
  NewFile nf;
  nf.parent = c;
  nf.size = 3;
  nf.name = "deep";
  FileRecord f;
  uint32_t stamp = 0;
  std::vector<std::string> gone;
  ASSERT_EQ(StoreStatus::kOk, store->CreateFile(kUser, nf, FileLimits{1000, 10, 1000}, kNow, &f, &stamp, &gone));
  // A created file is marked partial until CompleteFile is called for it.
  EXPECT_EQ(ATTR_PARTIAL, f.attributes);

  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  ASSERT_EQ(StoreStatus::kOk, store->List(kUser, static_cast<int32_t>(a), &folders, &files));
  // The listing holds the asked folder itself, first, and then everything below it: a, b and c
  // make three.
  ASSERT_EQ(3u, folders.size());
  EXPECT_EQ(a, folders[0].id);
  ASSERT_EQ(1u, files.size());
  // A missing folder and a missing disk are told apart: the first user has a disk but no such
  // folder, the second has no disk at all.
  EXPECT_EQ(StoreStatus::kNotFound, store->List(kUser, 99999, &folders, &files));
  EXPECT_EQ(StoreStatus::kNoDisk, store->List(kUser + 1, -1, &folders, &files));

  // Deeper than a child: still inside.
  EXPECT_EQ(StoreStatus::kIntoOwnSubtree, store->Move(kUser, ItemRef{false, "", a}, 1, c, kNow, &stamp));
  std::vector<std::string> blobs;
  ASSERT_EQ(StoreStatus::kOk, store->Delete(kUser, ItemRef{false, "", a}, kNow, &stamp, &blobs));
  // Delete hands back the content ids of the files it removed, even for a file three folders down,
  // so the caller can remove the contents.
  EXPECT_EQ(std::vector<std::string>{f.blobId}, blobs);
  EXPECT_FALSE(store->FindFolder(kUser, c));
  EXPECT_FALSE(store->FindFile(kUser, f.key));
}

// Regression: files up to 4 GiB were accepted, but the client reads a download reply's body
// length as a signed 32-bit value and asks for a whole file in one reply, so its framing broke.
TEST_F(Store, FileSizeStaysWithinWhatOneDownloadReplyCanAnnounce) {
  // Capacity, daily uploads and largest file size, in that order. All are wide enough for every
  // case below, so a kTooLarge can only come from the store's own fixed bound.
  const FileLimits unlimited{0xFFFFFFFFull * 4, 100, 0xFFFFFFFFu};
  struct Case {
    uint32_t size;
    StoreStatus status;
  };
  // The first two cases sit on either side of the bound: 2147483569 bytes are accepted and
  // 2147483570 refused. 0x80000000 is the first size that turns negative when read as a signed
  // 32-bit value.
  const Case cases[] = {
      {0x7FFFFFFFu - 78, StoreStatus::kOk},
      {0x7FFFFFFFu - 77, StoreStatus::kTooLarge},
      {0x80000000u, StoreStatus::kTooLarge},
      {0xFFFFFFFFu - 188, StoreStatus::kTooLarge},
  };
  for (const Case& c : cases) {
    NewFile nf;
    nf.parent = 0;
    nf.size = nf.auxSize = c.size;
    nf.name = "big" + std::to_string(c.size);
    FileRecord f;
    uint32_t stamp = 0;
    std::vector<std::string> gone;
    EXPECT_EQ(c.status, store->CreateFile(kUser, nf, unlimited, kNow, &f, &stamp, &gone)) << c.size;
  }
}

// Every call by the other user names an item that does exist, so kNotFound shows that the lookup
// goes by user as well as by key or folder id.
TEST_F(Store, ItemsOfOneUserAreInvisibleToAnother) {
  const uint32_t other = kUser + 1;
  // The other user needs a disk too, so that the refusals below are about the item and not about a
  // missing disk.
  store->EnsureDisk(other, kNow);
  const uint32_t mine = Folder(0, "mine");
  NewFile nf;
  nf.parent = mine;
  nf.name = "f";
  FileRecord f;
  uint32_t stamp = 0;
  std::vector<std::string> blobs;
  ASSERT_EQ(StoreStatus::kOk, store->CreateFile(kUser, nf, FileLimits{10, 10, 10}, kNow, &f, &stamp, &blobs));
  EXPECT_FALSE(store->FindFile(other, f.key));
  EXPECT_EQ(StoreStatus::kNotFound, store->Delete(other, ItemRef{true, f.key, 0}, kNow, &stamp, &blobs));
  EXPECT_EQ(StoreStatus::kNotFound, store->Rename(other, ItemRef{true, f.key, 0}, "x", kNow, &stamp));
  EXPECT_EQ(StoreStatus::kNotFound, store->Rename(other, ItemRef{false, "", mine}, "x", kNow, &stamp));
  EXPECT_EQ(StoreStatus::kNotFound, store->CompleteFile(other, f.key, kNow, &stamp, &blobs));
  // The refused renames must have left the owner's record as it was.
  EXPECT_EQ("f", store->FindFile(kUser, f.key)->name);
}

// Adds helpers that return the status instead of expecting success, since these tests look for
// refusals as much as for results.
class StoreNames : public Store {
 protected:
  // Creates a four-byte file under limits that no test here reaches. `extra` carries the
  // replacement marker when there is one, and `made` is filled in whatever the status is, so check
  // the status before using it.
  StoreStatus File(uint32_t parent, const std::string& name, const std::string& extra = std::string(),
                   FileRecord* made = nullptr) {
    NewFile nf;
    nf.parent = parent;
    nf.size = nf.auxSize = 4;
    nf.name = name;
    nf.extra = extra;
    FileRecord f;
    uint32_t stamp = 0;
    const StoreStatus status = store->CreateFile(kUser, nf, FileLimits{1u << 20, 100, 1000}, kNow, &f, &stamp, &gone);
    if (made) *made = f;
    return status;
  }
  StoreStatus Dir(uint32_t parent, const std::string& name) {
    FolderRecord f;
    uint32_t stamp = 0;
    return store->CreateFolder(kUser, parent, name, kNow, &f, &stamp);
  }
  // Keys of the files in the folder and in its subfolders, in the order the store lists them;
  // tests compare that order too.
  std::vector<std::string> Listed(uint32_t folder) {
    std::vector<FolderRecord> folders;
    std::vector<FileRecord> files;
    EXPECT_EQ(StoreStatus::kOk, store->List(kUser, static_cast<int32_t>(folder), &folders, &files));
    std::vector<std::string> keys;
    for (const FileRecord& f : files) keys.push_back(f.key);
    return keys;
  }
  // Shared by File and the CompleteFile calls, so it must be read right after the call it is meant
  // to describe.
  std::vector<std::string> gone;
  uint32_t stamp = 0;
};

// Two clients creating one name at once made twins; the check runs in the creating transaction.
TEST_F(StoreNames, ASecondItemOfANameIsRefusedWithASCIILettersComparedWithoutCase) {
  const uint32_t dir = Folder(1, "Docs");
  ASSERT_EQ(StoreStatus::kOk, File(dir, "Report.TXT"));
  ASSERT_EQ(StoreStatus::kOk, Dir(dir, "同名"));
  struct Case {
    bool folder;
    std::string name;
    StoreStatus status;
  };
  const Case cases[] = {
      {false, "report.txt", StoreStatus::kExists},  // file over file
      {true, "REPORT.txt", StoreStatus::kExists},   // folder over file
      {false, "同名", StoreStatus::kExists},        // file over folder
      {true, "同名", StoreStatus::kExists},
      {false, "Report.txt2", StoreStatus::kOk},
      // GBK trail bytes 'A' and 'a' make two different characters, not one name in two cases.
      {false, "\x81\x41", StoreStatus::kOk},
      {false, "\x81\x61", StoreStatus::kOk},
      {true, "docs", StoreStatus::kExists},  // beside "Docs" itself
  };
  for (const Case& c : cases) {
    // "docs" has to be tried in folder 1, where "Docs" sits; the other names are tried inside
    // "Docs".
    const uint32_t parent = c.name == "docs" ? 1 : dir;
    EXPECT_EQ(c.status, c.folder ? Dir(parent, c.name) : File(parent, c.name)) << c.name;
  }
  EXPECT_EQ(StoreStatus::kOk, Dir(2, "docs")) << "another folder";
  EXPECT_EQ(StoreStatus::kOk, File(0, "同名")) << "the root holds the system folders, not this name";
}

// Follows a replacement through its life: created beside the old file, started over, finished, and
// finished once more after the old file has moved. The marker in `extra` is kReplacesPrefix
// followed by the old file's key.
TEST_F(StoreNames, APendingReplacementStaysUnlistedUntilItsFinishSwapsItForTheOldFile) {
  const uint32_t dir = Folder(1, "d");
  FileRecord old, twin, fresh, again, other;
  ASSERT_EQ(StoreStatus::kOk, File(dir, "x.bin", std::string(), &old));
  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, old.key, kNow, &stamp, &gone));
  ASSERT_EQ(StoreStatus::kOk, File(dir, "X.BIN", kReplacesPrefix + old.key, &fresh)) << "exempt from the name check";
  EXPECT_EQ(std::vector<std::string>{old.key}, Listed(dir)) << "only the old file is seen";
  // Started over: the first unfinished replacement goes with its content.
  ASSERT_EQ(StoreStatus::kOk, File(dir, "x.bin", kReplacesPrefix + old.key, &again));
  EXPECT_EQ(std::vector<std::string>{fresh.blobId}, gone);
  EXPECT_FALSE(store->FindFile(kUser, fresh.key));
  // A marker naming a file of another name, or none, makes a plain file under the name check.
  EXPECT_EQ(StoreStatus::kExists, File(dir, "x.bin", kReplacesPrefix + std::string("K999")));
  // The marker names x.bin but the new file is y.bin, so the marker is dropped and finishing this
  // file could not remove x.bin.
  ASSERT_EQ(StoreStatus::kOk, File(dir, "y.bin", kReplacesPrefix + old.key, &other));
  EXPECT_TRUE(store->FindFile(kUser, other.key)->extra.empty());

  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, again.key, kNow, &stamp, &gone));
  EXPECT_EQ(std::vector<std::string>{old.blobId}, gone);
  EXPECT_FALSE(store->FindFile(kUser, old.key));
  const std::vector<std::string> listed = Listed(dir);
  // `other` is still unfinished and yet listed: only pending replacements are hidden, not every
  // partial file.
  EXPECT_EQ((std::vector<std::string>{again.key, other.key}), listed);
  EXPECT_EQ("x.bin", store->FindFile(kUser, again.key)->name);
  EXPECT_EQ(0u, store->FindFile(kUser, again.key)->attributes);

  // An old file moved away while its replacement went up is no longer in its way.
  ASSERT_EQ(StoreStatus::kOk, File(dir, "x.bin", kReplacesPrefix + again.key, &fresh));
  ASSERT_EQ(StoreStatus::kOk, store->Move(kUser, ItemRef{true, again.key, 0}, dir, 1, kNow, &stamp));
  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, fresh.key, kNow, &stamp, &gone));
  // Nothing was replaced, so no content is given up and both files live on in their own folders.
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(1u, store->FindFile(kUser, again.key)->parent);
  EXPECT_EQ(dir, store->FindFile(kUser, fresh.key)->parent);
}

// Databases written before the check may hold twins (renames are not checked either): they
// load and list as they are, and a finished replacement leaves one file of its name.
TEST_F(StoreNames, TwinsOfAnOlderDatabaseStillLoadAndAReplacementLeavesOneOfTheName) {
  FileRecord a, b, fresh;
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", std::string(), &a));
  ASSERT_EQ(StoreStatus::kOk, File(1, "y.bin", std::string(), &b));
  // Renaming y.bin to X.bin makes the file twins, since names are compared without case; the move
  // below does the same for the folders named d.
  ASSERT_EQ(StoreStatus::kOk, store->Rename(kUser, ItemRef{true, b.key, 0}, "X.bin", kNow, &stamp));
  ASSERT_EQ(StoreStatus::kOk, Dir(1, "d"));
  const uint32_t d2 = Folder(2, "d");
  ASSERT_EQ(StoreStatus::kOk, store->Move(kUser, ItemRef{false, "", d2}, 2, 1, kNow, &stamp));
  // Closing and opening again makes the checks below read what was stored. The old store must be
  // gone before the new one opens.
  store.reset();
  store = backend.Open();
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  ASSERT_EQ(StoreStatus::kOk, store->List(kUser, 1, &folders, &files));
  EXPECT_EQ(3u, folders.size()) << "folder 1 and both d";
  EXPECT_EQ((std::vector<std::string>{a.key, b.key}), Listed(1));

  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, a.key, kNow, &stamp, &gone));
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", kReplacesPrefix + a.key, &fresh));
  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, fresh.key, kNow, &stamp, &gone));
  // The marker names only `a`, but the finish also removes `b`, whose name X.bin is the same
  // without case.
  EXPECT_EQ((std::vector<std::string>{a.blobId, b.blobId}), gone);
  EXPECT_EQ(std::vector<std::string>{fresh.key}, Listed(1));
}

// A replacement started over and then refused rolls back: the earlier unfinished one is still
// there, and so must its content be.
TEST_F(StoreNames, ARefusedRestartOfAReplacementGivesUpNoContent) {
  FileRecord old, pending;
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", std::string(), &old));
  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, old.key, kNow, &stamp, &gone));
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", kReplacesPrefix + old.key, &pending));
  struct Case {
    FileLimits limits;
    StoreStatus status;
  };
  // One case for each limit. The new file has 4 bytes: that is over a maximum of 2, and with the 4
  // bytes of a file already there it makes at least 8, over a capacity of 7. The last case allows
  // no uploads on that day.
  const Case cases[] = {
      {FileLimits{1u << 20, 100, 2}, StoreStatus::kTooLarge},
      {FileLimits{7, 100, 1000}, StoreStatus::kNoSpace},
      {FileLimits{1u << 20, 0, 1000}, StoreStatus::kDailyLimit},
  };
  for (const Case& c : cases) {
    NewFile nf;
    nf.parent = 1;
    nf.size = 4;
    nf.name = "x.bin";
    nf.extra = kReplacesPrefix + old.key;
    FileRecord f;
    // A leftover entry is planted so that an empty vector afterwards proves the call cleared it.
    gone = {"stale"};
    EXPECT_EQ(c.status, store->CreateFile(kUser, nf, c.limits, kNow, &f, &stamp, &gone));
    EXPECT_TRUE(gone.empty()) << "nothing to remove after a refusal";
    ASSERT_TRUE(store->FindFile(kUser, pending.key)) << "the earlier replacement stays";
  }
}

// A pending replacement cannot outlive the file it names: both contents are handed back, the old
// one first, and a finish that arrives later finds no record.
TEST_F(StoreNames, DeletingTheOldFileTakesItsPendingReplacementWithIt) {
  FileRecord old, fresh;
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", std::string(), &old));
  ASSERT_EQ(StoreStatus::kOk, store->CompleteFile(kUser, old.key, kNow, &stamp, &gone));
  ASSERT_EQ(StoreStatus::kOk, File(1, "x.bin", kReplacesPrefix + old.key, &fresh));
  std::vector<std::string> blobs;
  ASSERT_EQ(StoreStatus::kOk, store->Delete(kUser, ItemRef{true, old.key, 0}, kNow, &stamp, &blobs));
  EXPECT_EQ((std::vector<std::string>{old.blobId, fresh.blobId}), blobs);
  EXPECT_FALSE(store->FindFile(kUser, fresh.key));
  EXPECT_EQ(StoreStatus::kNotFound, store->CompleteFile(kUser, fresh.key, kNow, &stamp, &gone));
}

}  // namespace
}  // namespace kx::server
