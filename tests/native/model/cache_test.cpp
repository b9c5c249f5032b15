/*
 * Checks what the disk data manager keeps in the user's cache store: the saved folder tree, the
 * resume and replace records of transfers, the player setting and the notepad settings. Data is
 * written through the manager and read back through it, through a second manager from Reopen, or
 * as raw streams from Top, so both behaviour and byte layout are covered. Damaged or cut streams
 * are built from little-endian words and planted with WriteStream. Tests of timing move a virtual
 * clock, and tests of failing saves limit the bytes the host's storage will take.
 */
#include <cstring>

#include "model/localcache.h"
#include "model/resumeprune.h"
#include "platform/posix/messageloop.h"
#include "protocol/bytestream.h"
#include "tests/native/model/model_fixture.h"
#include "util/cipher.h"

namespace kx::test {
namespace {

using CacheTest = ModelTest;

// A missing storage, a missing stream and an empty stream all give an empty vector, so a caller
// that needs the stream to exist must check the size. A short read trims the result to the bytes
// received.
std::vector<uint8_t> ReadStream(IKxStorage* in, const std::string& name) {
  ComPtr<IKxStream> s;
  if (in == nullptr || in->OpenStream(name.data(), static_cast<uint32_t>(name.size()), 0, s.Put()) != S_OK) return {};
  uint64_t size = 0;
  s->GetSize(&size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  uint32_t got = 0;
  if (size > 0) s->Read(bytes.data(), static_cast<uint32_t>(size), &got);
  bytes.resize(got);
  return bytes;
}

// Creates the stream if needed and truncates it first, so a shorter replacement keeps no tail of
// the old data. The storage must exist already; a failed ASSERT ends only this helper.
void WriteStream(IKxStorage* in, const std::string& name, const std::vector<uint8_t>& bytes) {
  ASSERT_NE(in, nullptr);
  ComPtr<IKxStream> s;
  ASSERT_EQ(in->OpenStream(name.data(), static_cast<uint32_t>(name.size()), 1, s.Put()), S_OK);
  ASSERT_EQ(s->Truncate(), S_OK);
  uint32_t written = 0;
  ASSERT_EQ(s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
}

// Low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
  to->insert(to->end(), bytes.begin(), bytes.end());
}
// A text is its length in bytes and then the bytes, with no terminator, so an empty text is just
// four zero bytes.
void AppendText(std::vector<uint8_t>* to, const std::string& text) {
  Append(to, Le32({static_cast<uint32_t>(text.size())}));
  to->insert(to->end(), text.begin(), text.end());
}

// The key is 16 bytes of decimal digits filled up with zero bytes. It has no terminator once the
// digits fill it, hence memcmp with a fixed length.
TEST(LocalListKey, UserNumberDigitsThenZeros) {
  uint8_t key[16];
  MakeLocalListKey(12345, key);
  EXPECT_EQ(std::memcmp(key, "12345\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  // Eighteen digits are cut to the first 16; the final 7 and 8 are dropped.
  MakeLocalListKeyFromDigits("123456789012345678", key);
  EXPECT_EQ(std::memcmp(key, "1234567890123456", 16), 0);
  // The largest 32-bit number has ten digits, so a key made from a number ends in at least six
  // zero bytes.
  MakeLocalListKey(4294967295u, key);
  EXPECT_EQ(std::memcmp(key, "4294967295\0\0\0\0\0\0", 16), 0);
}

// The stream, field by field, for a tree small enough to write out by hand.
TEST_F(CacheTest, LocalListLayout) {
  DiskListing listing;
  // Folder 8 lies in folder 7, file 1 in folder 8 and file 2 in the root, whose id is 0. The tree
  // thus has both nesting and a file at the top.
  listing.dirs = {Dir(7, 0, "d"), Dir(8, 7, Gbk("子"))};
  listing.files = {File(1, 8, "f", 5), File(2, 0, "g", 6)};
  manager->ApplyRootListing(listing);
  manager->SetDiskStamp(0x01020304);
  ASSERT_TRUE(manager->SaveLocalList());

  const std::vector<uint8_t> stream = ReadStream(Top().Get(), kLocalListStream);
  ASSERT_GE(stream.size(), 4u);
  // The stream opens with the length of the ciphertext, low byte first, not counting these four
  // bytes. The top byte is widened before the shift so that it cannot run into the sign bit of an
  // int.
  const uint32_t length = stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<uint32_t>(stream[3]) << 24;
  ASSERT_EQ(length, stream.size() - 4);
  // The digits of user 10001; the rest of the array is zero, as in a key from MakeLocalListKey.
  uint8_t key[16] = {'1', '0', '0', '0', '1'};
  std::vector<uint8_t> plain(length);
  // Goes in as the room in the buffer and comes back as the length of the plain text, to which the
  // buffer is then cut.
  size_t plainLength = plain.size();
  ASSERT_TRUE(CipherDecrypt(stream.data() + 4, length, key, plain.data(), &plainLength));
  plain.resize(plainLength);

  // The plain text starts with the disk stamp and the number of folders.
  std::vector<uint8_t> expected = Le32({0x01020304, 2});
  Append(&expected, Le32({7, 0, 0, 1007, 2007}));
  AppendText(&expected, "d");
  // In a folder's record the third number is the parent: 7 here, 0 for the folder above. The last
  // two are the times the Dir helper gave it, and the name follows.
  Append(&expected, Le32({8, 0, 7, 1008, 2008}));
  AppendText(&expected, Gbk("子"));
  // The file count stands between the last folder and the first file.
  Append(&expected, Le32({2}));
  for (const DiskFileEntry* f : {&listing.files[1], &listing.files[0]}) {  // the root's file is met first
    // A file's record is its raw key, six numbers and then three texts, where an empty remark or
    // description still takes its four length bytes.
    expected.insert(expected.end(), f->key.bytes, f->key.bytes + kItemIdSize);
    Append(&expected, Le32({f->attributes, f->size, f->auxSize, f->parentId, f->createTime, f->modifyTime}));
    AppendText(&expected, f->name);
    AppendText(&expected, f->remark);
    AppendText(&expected, f->description);
  }
  EXPECT_EQ(plain, expected);
  EXPECT_TRUE(ReadStream(Top().Get(), kLocalListSpareStream).empty());  // no spare left behind
}

TEST_F(CacheTest, LargeTreeRoundTrip) {
  manager->ApplyRootListing(BigListing(100000));
  manager->SetDiskStamp(99);
  ASSERT_TRUE(manager->SaveLocalList());
  // A second manager has to get the tree from the store, not from the first one's memory.
  auto next = Reopen();
  uint32_t stamp = 0;
  DiskListing loaded;
  ASSERT_TRUE(next->LoadLocalList(&stamp, &loaded));
  EXPECT_EQ(stamp, 99u);
  EXPECT_EQ(loaded.dirs.size() + loaded.files.size(), 100000u);
  next->ApplyRootListing(loaded);
  // Compared inside EXPECT_TRUE, so that a mismatch doesn't print two descriptions of a hundred
  // thousand entries.
  EXPECT_TRUE(DescribeTree(*next->OwnRoot()) == DescribeTree(*manager->OwnRoot()));

  // One damaged byte of the ciphertext: the load fails cleanly.
  std::vector<uint8_t> stream = ReadStream(Top().Get(), kLocalListStream);
  // A single bit in the middle of the stream is flipped. The length in front stays right, so the
  // refusal must come from deciphering or parsing the data.
  stream[stream.size() / 2] ^= 0x40;
  WriteStream(Top().Get(), kLocalListStream, stream);
  EXPECT_FALSE(next->LoadLocalList(&stamp, &loaded));
}

// A folder upload changes the tree once per file: inside the engines' batch the whole tree is
// written at the batch's end, or once the interval since the last save has passed.
TEST_F(CacheTest, ChangesInABatchAreSavedTogether) {
  // Time now moves only through AdvanceBy, so the save interval passes exactly when the test says.
  // The clock is switched before the first save, so that the interval is measured on it.
  MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
  manager->ApplyRootListing(BigListing(10));
  ASSERT_TRUE(manager->SaveLocalList());
  // Counts the files a new manager loads from the store, that is, what has been saved and not what
  // is in memory. A load that fails counts as 0.
  auto savedFiles = [&] {
    auto next = Reopen();
    uint32_t stamp = 0;
    DiskListing loaded;
    return next->LoadLocalList(&stamp, &loaded) ? loaded.files.size() : size_t{0};
  };
  const size_t before = savedFiles();
  uint32_t n = 1000;
  // Each call adds files with new keys, since n runs on across calls, so the expected totals below
  // are plain sums.
  auto add = [&](int count) {
    for (int i = 0; i < count; ++i) ASSERT_NE(manager->AddFile(FileKey(n++), "new", 1, 1, 0, 1, 0, 0), nullptr);
  };

  manager->BeginChangeBatch();
  // Well inside the interval since the save above, so the next five files stay in memory.
  MessageLoop::Instance().AdvanceBy(1);
  add(5);
  EXPECT_EQ(savedFiles(), before);
  MessageLoop::Instance().AdvanceBy(CKxDiskDataManager::kBatchSaveMs);
  add(1);  // the interval has passed: this change saves the six
  EXPECT_EQ(savedFiles(), before + 6);
  add(2);
  manager->BeginChangeBatch();  // another engine's batch: its end saves what changed so far
  add(1);
  // The inner end saves although the outer batch is still open: two files before it and one inside
  // make 6 + 3 = 9.
  manager->EndChangeBatch();
  EXPECT_EQ(savedFiles(), before + 9);
  add(1);  // the first batch still runs
  EXPECT_EQ(savedFiles(), before + 9);
  // The outer end writes the one file added since the inner end, which gives 10.
  manager->EndChangeBatch();
  EXPECT_EQ(savedFiles(), before + 10);
  add(1);  // outside a batch every change saves at once
  EXPECT_EQ(savedFiles(), before + 11);

  // A save that fails inside a batch is owed: the batch's end writes it.
  manager->BeginChangeBatch();
  // The storage now takes only ten more bytes, too few for any tree; -1 lifts the limit again.
  host->Budget().left = 10;
  // The interval must have passed, or the next change would not try to save and nothing would
  // fail.
  MessageLoop::Instance().AdvanceBy(CKxDiskDataManager::kBatchSaveMs);
  add(1);
  host->Budget().left = -1;
  // The failed save left the last good tree loadable, so the count is still 11.
  EXPECT_EQ(savedFiles(), before + 11);
  manager->EndChangeBatch();
  EXPECT_EQ(savedFiles(), before + 12);

  // A held run of batches (one kxdisk command over many engine batches): the ends of the batches
  // inside it save nothing, the interval still does, and the release saves the rest.
  manager->HoldBatchSaves();
  for (int batch = 0; batch < 3; ++batch) {
    manager->BeginChangeBatch();
    add(2);
    manager->EndChangeBatch();
  }
  // Three batches of two files have ended, yet none of the six is saved while the hold lasts.
  EXPECT_EQ(savedFiles(), before + 12);
  MessageLoop::Instance().AdvanceBy(CKxDiskDataManager::kBatchSaveMs);
  manager->BeginChangeBatch();
  add(1);
  // The six held files and this one: 12 + 6 + 1 = 19.
  EXPECT_EQ(savedFiles(), before + 19) << "the interval passed inside the held run";
  add(1);
  manager->EndChangeBatch();
  // The batch's end is again silent under the hold, so the twentieth file waits for the release.
  EXPECT_EQ(savedFiles(), before + 19);
  manager->ReleaseBatchSaves();
  EXPECT_EQ(savedFiles(), before + 20);
  manager->ReleaseBatchSaves();  // one release too many changes nothing
  add(1);
  EXPECT_EQ(savedFiles(), before + 21) << "outside every batch a change saves at once again";
}

// Each case replaces the saved tree with one stream, most of them broken in a single way, and the
// load must refuse all but the first. The good record proves that the hand-built layout is right,
// so the refusals come from the damage.
TEST_F(CacheTest, LoadRefusesBadStreams) {
  uint8_t key[16] = {'1', '0', '0', '0', '1'};
  // Gives a whole stream, length in front included, so the cases below differ only in the plain
  // text they start from.
  auto enciphered = [&](const std::vector<uint8_t>& plain) { return EncodeLocalList(plain, key); };
  // Stamp 5 and one folder, then that folder's five numbers and name, then a file count of 0.
  std::vector<uint8_t> oneDir = Le32({5, 1});
  Append(&oneDir, Le32({7, 0, 0, 1, 2}));
  AppendText(&oneDir, "name");
  Append(&oneDir, Le32({0}));
  // Eight bytes of stamp and count, 20 of the folder's numbers, 4 of name length and 2 of the
  // name: the length says four bytes but only "na" is there.
  std::vector<uint8_t> cutInName(oneDir.begin(), oneDir.begin() + 8 + 20 + 4 + 2);
  // Read as a signed number this name length is -1; read unsigned it lies far past the end. It
  // must be refused either way.
  std::vector<uint8_t> negativeName = Le32({5, 1, 7, 0, 0, 1, 2, 0xFFFFFFFF});
  // Announces over two thousand million folders with nothing behind the count, so the count cannot
  // be believed before the data is checked.
  std::vector<uint8_t> hugeCount = Le32({5, 0x7FFFFFFF});
  std::vector<uint8_t> good = enciphered(oneDir);
  std::vector<uint8_t> longerThanStream = good;
  // Only the length in front grows, by eight, so it asks for more bytes than follow it.
  longerThanStream[0] += 8;
  std::vector<uint8_t> damaged = good;
  damaged.back() ^= 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    bool loads;
  } cases[] = {
      {"a good record", good, true},
      {"length 0", Le32({0}), false},
      {"negative length", Le32({0xFFFFFFF0u, 0, 0, 0, 0}), false},
      {"length past the stream", longerThanStream, false},
      {"no length", {1, 2}, false},
      {"cut inside a name", enciphered(cutInName), false},
      {"negative name length", enciphered(negativeName), false},
      {"count beyond the data", enciphered(hugeCount), false},
      {"no file count", enciphered(std::vector<uint8_t>(oneDir.begin(), oneDir.end() - 4)), false},
      {"a damaged block", damaged, false},
  };
  for (const auto& c : cases) {
    // WriteStream truncates first, so no case sees remains of a longer one before it.
    WriteStream(Top(1).Get(), kLocalListStream, c.stream);
    uint32_t stamp = 0;
    DiskListing listing;
    EXPECT_EQ(manager->LoadLocalList(&stamp, &listing), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(stamp, 5u);
      ASSERT_EQ(listing.dirs.size(), 1u);
      EXPECT_EQ(listing.dirs[0].name, "name");
    }
  }
}

// Takes away one layer at a time: first there is no cache file, then a file without the stream,
// and finally no storage service.
TEST_F(CacheTest, MissingFileOrStreamOrServiceFailsQuietly) {
  uint32_t stamp = 0;
  DiskListing listing;
  EXPECT_FALSE(manager->LoadLocalList(&stamp, &listing));
  // Top(1) creates an empty store, so the next load gets as far as looking for the stream.
  ASSERT_TRUE(Top(1));
  EXPECT_FALSE(manager->LoadLocalList(&stamp, &listing));

  bool reported = false;
  manager->SetSaveFailureHandler([&] { reported = true; });
  host->RemoveStorage();
  EXPECT_NE(manager->AddDir(7, "d", 0, 1, 0), nullptr);  // the tree changes all the same
  // No batch is open, so AddDir saves at once, and the handler has already been called when it
  // returns.
  EXPECT_TRUE(reported);
  EXPECT_FALSE(manager->LastSaveSucceeded());
  EXPECT_FALSE(manager->LoadLocalList(&stamp, &listing));
  EXPECT_FALSE(manager->WriteUploadRecord(FileKey(1), "x"));
  uint32_t kind = 0;
  std::string program;
  EXPECT_FALSE(manager->ReadPlayerSetting(&kind, &program));
}

// A medium that fills up during a save: wherever the write stops, a complete tree loads,
// the one of the last good save or the new one.
TEST_F(CacheTest, InterruptedSaveLeavesACompleteTree) {
  manager->ApplyRootListing(BigListing(2000));
  manager->SetDiskStamp(1);
  ASSERT_TRUE(manager->SaveLocalList());
  // The length of a complete stream, used below to aim the point where the medium runs full.
  const int64_t size = static_cast<int64_t>(ReadStream(Top().Get(), kLocalListStream).size());
  // Both saves hold the same tree and differ only in their stamp, so the stamp tells which save
  // was loaded. A failed load gives a text that no real tree matches.
  auto loadedTree = [&](uint32_t* stamp) {
    DiskListing loaded;
    auto next = Reopen();
    if (!next->LoadLocalList(stamp, &loaded)) return std::string("no tree");
    next->ApplyRootListing(loaded);
    return DescribeTree(*next->OwnRoot());
  };
  uint32_t stamp = 0;
  const std::string tree = loadedTree(&stamp);
  ASSERT_EQ(stamp, 1u);

  // A save writes the whole spare copy first and then the main stream. Half a length therefore
  // stops in the spare, with the old main stream untouched. One and a half lengths complete the
  // spare and stop halfway through the main stream, so the load must fall back to the spare, with
  // stamp 2.
  struct Case {
    const char* what;
    int64_t budget;
    uint32_t loadedStamp;
  } cases[] = {
      {"stops in the spare copy", size / 2, 1},          // the last good save
      {"stops in the main stream", size + size / 2, 2},  // the complete spare
  };
  for (const auto& c : cases) {
    manager->SetDiskStamp(1);
    // A good save with stamp 1 starts every case, so the second does not build on the broken store
    // of the first.
    ASSERT_TRUE(manager->SaveLocalList());
    manager->SetDiskStamp(2);
    bool reported = false;
    manager->SetSaveFailureHandler([&] { reported = true; });
    host->Budget().left = c.budget;
    EXPECT_FALSE(manager->SaveLocalList()) << c.what;
    // The limit is lifted before anything is read back, so it bears on the save alone.
    host->Budget().left = -1;
    EXPECT_TRUE(reported) << c.what;
    EXPECT_FALSE(manager->LastSaveSucceeded()) << c.what;
    EXPECT_TRUE(loadedTree(&stamp) == tree) << c.what;
    EXPECT_EQ(stamp, c.loadedStamp) << c.what;
    // The handler refers to a variable of this loop pass, so it must be dropped before that
    // variable goes away.
    manager->SetSaveFailureHandler(nullptr);
  }
}

TEST_F(CacheTest, UploadAndDownloadRecords) {
  DiskListing listing;
  listing.files = {File(1, 0, "f", 500), File(2, 0, "g", 600)};
  manager->ApplyRootListing(listing);
  const std::string path = Gbk("C:\\下载\\f.kxt");
  std::string got;
  EXPECT_FALSE(manager->ReadUploadRecord(FileKey(1), &got));
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(1), "C:\\up\\f"));
  ASSERT_TRUE(manager->ReadUploadRecord(FileKey(1), &got));
  EXPECT_EQ(got, "C:\\up\\f");
  EXPECT_FALSE(manager->ReadUploadRecord(FileKey(3), &got));  // not a file of the tree

  // The record keeps the path of the temporary file, the full size, and the bytes received and
  // remaining: 200 + 300 = 500.
  ASSERT_TRUE(manager->WriteDownloadRecord(FileKey(1), path, 500, 200, 300));
  struct Case {
    const char* what;
    std::string path;
    uint32_t treeSize;
    bool found;
  } cases[] = {
      {"same path and size", path, 500, true},
      {"path in other letter case", Gbk("c:\\下载\\F.KXT"), 500, true},
      {"another temporary file", Gbk("C:\\下载\\g.kxt"), 500, false},
      {"the file was replaced", path, 501, false},
  };
  for (const auto& c : cases) {
    // Changes the file in the tree under a record that stays the same. A record counts only while
    // its size matches the tree's: with 501 against the recorded 500, the partial data belongs to
    // another content.
    manager->FindFile(FileKey(1))->size = c.treeSize;
    uint32_t size = 0, received = 0, remaining = 0;
    EXPECT_EQ(manager->ReadDownloadRecord(FileKey(1), c.path, &size, &received, &remaining), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(size, 500u);
      EXPECT_EQ(received, 200u);
      EXPECT_EQ(remaining, 300u);
    }
  }
  manager->FindFile(FileKey(1))->size = 500;

  // Deleting the download record takes the upload record of the same file with it.
  EXPECT_TRUE(manager->DeleteResumeRecord(FileKey(1), kResumeDownload));
  EXPECT_FALSE(manager->ReadUploadRecord(FileKey(1), &got));
  // Nothing is left to delete, so the result is now false.
  EXPECT_FALSE(manager->DeleteResumeRecord(FileKey(1), kResumeDownload));
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(2), "x"));
  EXPECT_FALSE(manager->DeleteResumeRecord(FileKey(2), kResumeDownload));  // no such kind: kept
  EXPECT_TRUE(manager->ReadUploadRecord(FileKey(2), &got));
  EXPECT_TRUE(manager->DeleteResumeRecord(FileKey(2), kResumeUpload));
}

TEST_F(CacheTest, CutRecordsReadAsNone) {
  DiskListing listing;
  listing.files = {File(1, 0, "f", 500)};
  manager->ApplyRootListing(listing);
  // A whole record goes in first, because its storage must exist before the streams inside it can
  // be replaced with cut ones.
  ASSERT_TRUE(manager->WriteDownloadRecord(FileKey(1), "p", 500, 1, 2));
  ComPtr<IKxStorage> record;
  ASSERT_EQ(Top()->OpenStorage(FileKey(1).bytes, kItemIdSize, 0, record.Put()), S_OK);
  WriteStream(record.Get(), kDownloadRecordStream, Le32({1, 'p', 500}));  // no received or remaining
  WriteStream(record.Get(), kUploadRecordStream, Le32({100}));            // a length past the end
  uint32_t a = 0, b = 0, c = 0;
  std::string path;
  EXPECT_FALSE(manager->ReadDownloadRecord(FileKey(1), "p", &a, &b, &c));
  EXPECT_FALSE(manager->ReadUploadRecord(FileKey(1), &path));
}

TEST_F(CacheTest, PruneRemovesWhatNoLongerMatters) {
  DiskListing listing;
  listing.files = {File(1, 0, "done", 5), File(2, 0, "partial", 5), File(3, 0, "both", 5)};
  // Marks the upload of file 2 as unfinished. The other two count as complete, so their upload
  // records have no more use.
  listing.files[1].attributes = ATTR_PARTIAL;
  manager->ApplyRootListing(listing);
  // Key 4 gets a record but has no file in the listing.
  for (uint32_t n : {1, 2, 3, 4}) ASSERT_TRUE(manager->WriteUploadRecord(FileKey(n), "p"));
  ASSERT_TRUE(manager->WriteDownloadRecord(FileKey(3), "t", 5, 1, 4));
  // This stream lies beside the records in the same store, and the pruning must leave it alone.
  ASSERT_TRUE(manager->WritePlayerSetting(1, "player"));
  manager->PruneResumeRecords();
  // The pruning goes on apart from the call that starts it, so the store is looked at only after
  // the wait.
  manager->WaitForPrune();

  // With a null stream name this asks only whether the record's storage exists, otherwise whether
  // that stream is in it.
  auto has = [&](uint32_t n, const char* stream) {
    ComPtr<IKxStorage> record;
    if (Top()->OpenStorage(FileKey(n).bytes, kItemIdSize, 0, record.Put()) != S_OK) return false;
    if (stream == nullptr) return true;
    ComPtr<IKxStream> s;
    return record->OpenStream(stream, static_cast<uint32_t>(std::strlen(stream)), 0, s.Put()) == S_OK;
  };
  EXPECT_FALSE(has(1, nullptr));  // upload complete, nothing else left
  EXPECT_TRUE(has(2, kUploadRecordStream));
  // Of file 3 only the upload half goes. The download record is still needed, so the storage
  // around it stays too.
  EXPECT_FALSE(has(3, kUploadRecordStream));
  EXPECT_TRUE(has(3, kDownloadRecordStream));
  EXPECT_FALSE(has(4, nullptr));  // no such file any more
  uint32_t kind = 0;
  std::string program;
  EXPECT_TRUE(manager->ReadPlayerSetting(&kind, &program));
}

// A broken replace is known only by this record: a download of the old file, which deleted
// its whole storage when done, lost it, and the next put started over.
TEST_F(CacheTest, AReplaceRecordOutlivesTheTransferRecordsOfItsFileAndThePrune) {
  DiskListing listing;
  listing.files = {File(1, 0, "old", 5), File(2, 0, "gone", 5)};
  manager->ApplyRootListing(listing);
  ASSERT_TRUE(manager->WriteReplaceRecord(FileKey(1), FileKey(9), Gbk("C:\\新\\old"), 700));
  // The second path is shorter than the first, so remains of the longer record would show in the
  // values read below.
  ASSERT_TRUE(manager->WriteReplaceRecord(FileKey(1), FileKey(8), "C:\\new", 800)) << "written over";
  ASSERT_TRUE(manager->WriteDownloadRecord(FileKey(1), "t", 5, 1, 4));
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(1), "p"));
  // Both transfer streams go, but the storage stays because the replace record still lies in it.
  EXPECT_TRUE(manager->DeleteResumeRecord(FileKey(1), kResumeDownload));
  std::string path;
  EXPECT_FALSE(manager->ReadUploadRecord(FileKey(1), &path)) << "both kinds still go together";
  // The file is complete, so an upload record would be pruned here; the replace record is not
  // judged by that.
  manager->PruneResumeRecords();
  manager->WaitForPrune();
  ItemId key;
  uint32_t size = 0;
  ASSERT_TRUE(manager->ReadReplaceRecord(FileKey(1), &key, &path, &size));
  EXPECT_TRUE(key == FileKey(8));
  EXPECT_EQ("C:\\new", path);
  EXPECT_EQ(800u, size);
  // With the last stream gone the storage itself is removed, as the open below confirms.
  EXPECT_TRUE(manager->DeleteReplaceRecord(FileKey(1)));
  EXPECT_FALSE(manager->ReadReplaceRecord(FileKey(1), &key, &path, &size));
  ComPtr<IKxStorage> record;
  EXPECT_NE(Top()->OpenStorage(FileKey(1).bytes, kItemIdSize, 0, record.Put()), S_OK) << "nothing else was left";
  // Not beside a file of the tree, it is no record.
  ASSERT_TRUE(manager->WriteReplaceRecord(FileKey(3), FileKey(9), "p", 1));
  // The write above succeeds even without such a file in the tree; it is the read that turns the
  // record down.
  EXPECT_FALSE(manager->ReadReplaceRecord(FileKey(3), &key, &path, &size));
}

// Drives the pruner directly, to fix the order in which a record is written and the pruning
// starts.
TEST_F(CacheTest, PruneLeavesRecordsWrittenAfterItsCopy) {
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(1), "p"));
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(2), "p"));
  ComPtr<IKxStorageService> storage;
  {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(host->Core()->QueryService(kIidIKxStorageService, unknown.Put()), S_OK);
    // QueryService hands out an IUnknown, so the typed interface needs a query of its own.
    unknown->QueryInterface(kIidIKxStorageService, storage.PutVoid());
  }
  // The snapshot is empty, so neither key has a file in it and both records look abandoned.
  ResumeRecordPruner pruner(storage.Get(), manager->CacheFilePath(), PruneSnapshot());
  // Key 2 is noted before Start, as if its record had been written after the snapshot was taken.
  // The pruner must spare it, which leaves one removal, that of key 1.
  pruner.NoteWritten(FileKey(2));
  pruner.Start();
  pruner.Wait();
  EXPECT_EQ(pruner.Removed(), 1u);
  ComPtr<IKxStorage> record;
  EXPECT_EQ(Top()->OpenStorage(FileKey(2).bytes, kItemIdSize, 0, record.Put()), S_OK);
}

TEST_F(CacheTest, PlayerSetting) {
  uint32_t kind = 0;
  std::string program;
  EXPECT_FALSE(manager->ReadPlayerSetting(&kind, &program));
  ASSERT_TRUE(manager->WritePlayerSetting(3, Gbk("C:\\播放器.exe")));
  ASSERT_TRUE(manager->ReadPlayerSetting(&kind, &program));
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(program, Gbk("C:\\播放器.exe"));
  // The stream is the kind and the path's length, four bytes each, followed by the path without a
  // terminator.
  EXPECT_EQ(ReadStream(Top().Get(), kPlayerStream).size(), 8u + program.size());

  // A kind with an empty path is refused as a whole, so the setting reads as not there.
  WriteStream(Top().Get(), kPlayerStream, Le32({2, 0}));  // exactly 8 bytes
  EXPECT_FALSE(manager->ReadPlayerSetting(&kind, &program));
  // The length says 50 but only four bytes follow. Unlike the case above, the kind is still
  // returned, with an empty path.
  WriteStream(Top().Get(), kPlayerStream, Le32({2, 50, 0}));  // a path longer than the stream
  ASSERT_TRUE(manager->ReadPlayerSetting(&kind, &program));
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(program, "");
}

TEST_F(CacheTest, NotepadSettings) {
  NotepadSettingsRecord record;
  // The font is an opaque block of kLogFontSize bytes to the record. A few bytes are set at its
  // start and at offset 28, so a shifted or shortened copy would show.
  record.font[0] = 0xF4;
  std::memcpy(record.font + 28, "Face", 4);
  record.textColor = 0x00112233;
  record.backColor = 0x00445566;
  record.alpha = 171;
  record.opaqueOnHover = true;
  ASSERT_TRUE(manager->WriteNotepadSettings(record));
  ComPtr<IKxStorage> notepad;
  // sizeof counts the terminator of the array, which is not part of the storage's name.
  ASSERT_EQ(Top()->OpenStorage(kNotepadStorage, sizeof(kNotepadStorage) - 1, 0, notepad.Put()), S_OK);
  const std::vector<uint8_t> bytes = ReadStream(notepad.Get(), kNotepadSettingsStream);
  // 4 + 13 for the tag, 60 for the font, 4 + 4 for the colours, and one byte each for alpha and
  // the hover flag: 87. The last two are thus at 85 and 86.
  ASSERT_EQ(bytes.size(), 87u);
  EXPECT_EQ(bytes[86], 'Y');
  EXPECT_EQ(bytes[85], 171);

  // The stored tag is compared without regard to letter case, and by order rather than for
  // equality: V09 loads for a reader of V10, V11 does not. The last case keeps 4 + 13 + 60 + 8 =
  // 85 bytes and so ends just before the alpha.
  struct Case {
    const char* what;
    std::string storedTag;
    size_t cut;  // bytes kept; 0 for all
    bool loads;
  } cases[] = {
      {"same tag", kNotepadFormatTag, 0, true},
      {"tag in other letter case", "kxnotepad v10", 0, true},
      {"older tag", "KxNotepad V09", 0, true},
      {"newer tag", "KxNotepad V11", 0, false},
      {"cut after the background colour", kNotepadFormatTag, 4 + 13 + 60 + 8, false},
  };
  for (const auto& c : cases) {
    NotepadSettingsRecord stored = record;
    // Only the tag differs from the record written above, so in the cases that load every other
    // value must come back unchanged.
    stored.formatTag = c.storedTag;
    std::vector<uint8_t> encoded = EncodeNotepadSettings(stored);
    if (c.cut) encoded.resize(c.cut);
    WriteStream(notepad.Get(), kNotepadSettingsStream, encoded);
    NotepadSettingsRecord read;
    EXPECT_EQ(manager->ReadNotepadSettings(kNotepadFormatTag, &read), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(std::memcmp(read.font, record.font, kLogFontSize), 0) << c.what;
      EXPECT_EQ(read.textColor, record.textColor);
      EXPECT_EQ(read.backColor, record.backColor);
      EXPECT_EQ(read.alpha, 171);
      EXPECT_TRUE(read.opaqueOnHover);
    }
  }
}

// Regression: a cut record wrote the font and colours it had read into the caller's record
// before failing, so the window's defaults came back half replaced.
TEST_F(CacheTest, CutNotepadSettingsLeaveTheCallersValues) {
  NotepadSettingsRecord stored;
  // Fills the whole font with one value, so its first and last bytes can be found at 17 and 17 +
  // 60 - 1 = 76.
  std::memset(stored.font, 0x41, kLogFontSize);
  stored.textColor = 0x00112233;
  stored.backColor = 0x00445566;
  stored.alpha = 26;
  stored.opaqueOnHover = true;
  const std::vector<uint8_t> full = EncodeNotepadSettings(stored);
  ASSERT_EQ(full.size(), 87u);
  // The layout, field by field: tag length and tag, the font, two colours, alpha, flag.
  EXPECT_EQ(full[0], 13);
  // The tag's 13 characters take bytes 4 to 16, right after the length, and the font begins at 17.
  EXPECT_EQ(std::string(full.begin() + 4, full.begin() + 17), kNotepadFormatTag);
  EXPECT_EQ(full[17], 0x41);
  EXPECT_EQ(full[76], 0x41);
  EXPECT_EQ(full[77], 0x33);  // text colour, host order
  EXPECT_EQ(full[80], 0x00);
  EXPECT_EQ(full[81], 0x66);  // background colour
  EXPECT_EQ(full[85], 26);
  EXPECT_EQ(full[86], 'Y');

  const NotepadSettingsRecord defaults;
  // Tries every length from 0 to 86, so the cut falls once between any two bytes, inside fields as
  // well as at their borders.
  for (size_t keep = 0; keep < full.size(); ++keep) {
    // A new record for each length, so values left by an earlier pass can neither cause nor hide a
    // difference. The decoder must fill the caller's record only once the whole stream has been
    // read.
    NotepadSettingsRecord read;
    EXPECT_FALSE(DecodeNotepadSettings(full.data(), keep, kNotepadFormatTag, &read)) << keep;
    EXPECT_EQ(std::memcmp(read.font, defaults.font, kLogFontSize), 0) << keep;
    EXPECT_EQ(read.textColor, defaults.textColor) << keep;
    EXPECT_EQ(read.backColor, defaults.backColor) << keep;
    EXPECT_EQ(read.alpha, defaults.alpha) << keep;
    EXPECT_FALSE(read.opaqueOnHover) << keep;
  }
  NotepadSettingsRecord read;
  // The full 87 bytes do load, which shows that the refusals above come from the cut and not from
  // the record.
  ASSERT_TRUE(DecodeNotepadSettings(full.data(), full.size(), kNotepadFormatTag, &read));
  EXPECT_EQ(read.alpha, 26);
  EXPECT_EQ(read.backColor, 0x00445566u);
}

}  // namespace
}  // namespace kx::test
