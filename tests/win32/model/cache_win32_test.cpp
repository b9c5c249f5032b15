// The cache file over real compound files: what the model writes through the host's
// storage service, the system's own structured-storage reader opens and decodes.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host/win32/storage.h"
#include "model/diskdatamanager.h"
#include "model/localcache.h"
#include "tests/support/model_support.h"
#include "tests/win32/host/tempfolder.h"

namespace kx::test {
namespace {

constexpr uint32_t kUin = 10001;

// Widens byte by byte without a code page, so it suits ASCII text only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// "kxdisk10"/"LocalList" opened with the system's structured storage, not the host's service.
struct DirectStream {
  // Members are destroyed in reverse order: the stream goes first, then its storage, then the root
  // that holds the file open.
  ComPtr<::IStorage> root;
  ComPtr<::IStorage> top;
  ComPtr<::IStream> stream;
};

bool OpenLocalListDirectly(const std::string& file, DWORD mode, DirectStream* out) {
  // Structured storage demands exclusive sharing for nested storages and streams. The file
  // therefore stays locked until the DirectStream is destroyed, and the callers below keep theirs
  // local so that it closes on return.
  mode |= STGM_SHARE_EXCLUSIVE;
  return SUCCEEDED(StgOpenStorage(Wide(file).c_str(), nullptr, mode, nullptr, 0, out->root.Put())) &&
         SUCCEEDED(out->root->OpenStorage(L"kxdisk10", nullptr, mode, nullptr, 0, out->top.Put())) &&
         SUCCEEDED(out->top->OpenStream(L"LocalList", nullptr, mode, 0, out->stream.Put()));
}

bool ReadLocalListDirectly(const std::string& file, std::vector<uint8_t>* bytes) {
  DirectStream direct;
  if (!OpenLocalListDirectly(file, STGM_READ, &direct)) return false;
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
  if (FAILED(direct.stream->Stat(&stat, STATFLAG_NONAME))) return false;
  bytes->resize(static_cast<size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  // A short read can still report success, so the count is compared as well.
  return SUCCEEDED(direct.stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read)) &&
         read == bytes->size();
}

// Damages one byte in place. The mode lacks STGM_TRANSACTED, so the write goes to the file without
// a Commit.
bool FlipByteDirectly(const std::string& file, size_t offset) {
  DirectStream direct;
  if (!OpenLocalListDirectly(file, STGM_READWRITE, &direct)) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  uint8_t b = 0;
  ULONG n = 0;
  IStream* s = direct.stream.Get();
  if (FAILED(s->Seek(at, STREAM_SEEK_SET, nullptr)) || FAILED(s->Read(&b, 1, &n)) || n != 1) return false;
  // XOR with a nonzero mask changes whatever value was there. The read has moved the position on
  // by one, hence the second Seek before writing back.
  b ^= 0x40;
  return SUCCEEDED(s->Seek(at, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(s->Write(&b, 1, &n)) && n == 1;
}

class CompoundCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // TempFolder leaves its path empty when it could not create a folder, and nothing after this
    // would work without one.
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_EQ(CreateCompoundStorageService(folder.Path(), service.Put()), S_OK);
    host = std::make_unique<ModelHost>(kUin, service.Get());
    manager = std::make_unique<CKxDiskDataManager>(host->Core(), folder.Path());
  }
  void TearDown() override {
    // The manager was built on the host's core, so it goes before the host.
    manager.reset();
    host.reset();
  }
  // Builds a second manager over the same core and folder, so a test can check what reached the
  // file apart from what the first manager holds in memory.
  std::unique_ptr<CKxDiskDataManager> Reopen() {
    return std::make_unique<CKxDiskDataManager>(host->Core(), folder.Path());
  }

  // Declared first and so destroyed last: the service is released before the folder is deleted.
  TempFolder folder;
  ComPtr<IKxStorageService> service;
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<CKxDiskDataManager> manager;
};

TEST_F(CompoundCacheTest, LargeTreeRoundTripReadByTheSystem) {
  manager->ApplyRootListing(BigListing(100000));
  manager->SetDiskStamp(42);
  ASSERT_TRUE(manager->SaveLocalList());
  const std::string file = manager->CacheFilePath();
  // The user number in decimal names the subfolder.
  EXPECT_EQ(file, folder.Path() + "\\10001\\KxDisk.dat");

  // The file stays with the run for anyone to open.
  CreateDirectoryA("artefacts", nullptr);
  EXPECT_TRUE(CopyFileA(file.c_str(), "artefacts\\KxDisk-100000.dat", FALSE));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadLocalListDirectly(file, &bytes));
  uint8_t key[16];
  // The key is derived from the user number alone, so the test can decode the stream without
  // asking the manager for anything.
  MakeLocalListKey(kUin, key);
  uint32_t stamp = 0;
  DiskListing direct;
  ASSERT_TRUE(DecodeLocalList(bytes.data(), bytes.size(), key, &stamp, &direct));
  EXPECT_EQ(stamp, 42u);
  EXPECT_EQ(direct.dirs.size() + direct.files.size(), 100000u);

  auto next = Reopen();
  DiskListing loaded;
  ASSERT_TRUE(next->LoadLocalList(&stamp, &loaded));
  next->ApplyRootListing(loaded);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two descriptions of 100000 entries.
  EXPECT_TRUE(DescribeTree(*next->OwnRoot()) == DescribeTree(*manager->OwnRoot()));

  // One damaged byte of the ciphertext: the load fails and the caller lists again.
  ASSERT_TRUE(FlipByteDirectly(file, bytes.size() / 2));
  EXPECT_FALSE(next->LoadLocalList(&stamp, &loaded));
}

// The first save carries stamp 1 and the second, cut short, stamp 2. The stamp that loads
// afterwards tells which version the file holds.
TEST_F(CompoundCacheTest, InterruptedSaveLeavesTheLastGoodTree) {
  manager->ApplyRootListing(BigListing(2000));
  manager->SetDiskStamp(1);
  ASSERT_TRUE(manager->SaveLocalList());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadLocalListDirectly(manager->CacheFilePath(), &bytes));
  manager->SetDiskStamp(2);
  // Half the size of the stream just read. The second save covers the same 2000 entries and needs
  // about as much again, so it runs out partway.
  host->Budget().left = static_cast<int64_t>(bytes.size() / 2);
  EXPECT_FALSE(manager->SaveLocalList());
  host->Budget().left = -1;
  uint32_t stamp = 0;
  DiskListing loaded;
  // A fresh manager is used because the first one already has stamp 2 in memory.
  ASSERT_TRUE(Reopen()->LoadLocalList(&stamp, &loaded));
  EXPECT_EQ(stamp, 1u);
  EXPECT_EQ(loaded.dirs.size() + loaded.files.size(), 2000u);
}

TEST_F(CompoundCacheTest, ResumeRecordsUnderBinaryKeys) {
  DiskListing listing;
  listing.files = {File(1, 0, "f", 10)};
  listing.files[0].key.bytes[3] = '\\';  // a key byte the file format forbids in a name
  // A zero byte would end the key early if it were handled as a C string.
  listing.files[0].key.bytes[7] = 0;
  manager->ApplyRootListing(listing);
  // Copied after both bytes are changed; an earlier copy would not match the listed file.
  const ItemId key = listing.files[0].key;
  ASSERT_TRUE(manager->WriteUploadRecord(key, "C:\\f"));
  // This key belongs to no file in the listing.
  ASSERT_TRUE(manager->WriteUploadRecord(FileKey(2), "C:\\gone"));
  manager->PruneResumeRecords();
  // The read below must see the finished prune, so the test waits here.
  manager->WaitForPrune();
  std::string path;
  EXPECT_FALSE(manager->ReadUploadRecord(key, &path));  // the file is complete: its record went
  // No prune follows this write, so the record stays until DeleteResumeRecord removes it.
  ASSERT_TRUE(manager->WriteUploadRecord(key, "C:\\f"));
  ASSERT_TRUE(manager->ReadUploadRecord(key, &path));
  EXPECT_EQ(path, "C:\\f");
  EXPECT_TRUE(manager->DeleteResumeRecord(key, kResumeUpload));
  EXPECT_FALSE(manager->ReadUploadRecord(key, &path));
}

}  // namespace
}  // namespace kx::test
