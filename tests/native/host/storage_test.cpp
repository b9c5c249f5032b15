/*
 * Exercises the folder-backed storage service through its COM-style interfaces, on real files
 * under a fresh temporary directory. The fixture makes a user folder and a temp folder before it
 * creates the service. Its helpers then open a top storage, and sub-storages and streams inside
 * it, each checking the expected HRESULT, so a test reads as a chain of opens. Several tests also
 * go behind the interfaces to the file system, under the "kxdisk10" folder of the cache path,
 * where elements lie by their escaped names. The element-name tests need no store and call the
 * encoder and decoder directly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/kxdata.h"
#include "host/posix/storage_posix.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Takes ints so that values above 0x7F can be listed without a narrowing error where char is
// signed. NUL bytes survive, since each value is pushed and no C string is read.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Each test gets its own root, so nothing on disk carries over between tests. In it, 10001/ is the
// user's folder that holds the cache, and tmp/ receives the service's temporary streams.
class StorageTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxstorage_testXXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array, and root can be
    // set only after the call.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root = pattern;
    // The folder must be there beforehand, because the service creates the store but not its
    // parent. KxDisk.dat itself is left for the tests to create.
    fs::create_directories(root + "/10001");
    fs::create_directories(root + "/tmp");
    file = root + "/10001/KxDisk.dat";
    ASSERT_EQ(S_OK, CreateFolderStorageService(root + "/tmp", service.Put()));
  }
  void TearDown() override { fs::remove_all(root); }

  // With create 0 an open finds only what exists; with 1 it makes what is missing. The check is an
  // EXPECT, as a function that returns a value cannot use ASSERT, so a caller that needs the
  // pointer must check it itself.
  ComPtr<IKxStorage> OpenTop(int32_t create, HRESULT expected = S_OK) {
    ComPtr<IKxStorage> top;
    EXPECT_EQ(expected, service->OpenStorageFile(file.c_str(), "kxdisk10", create, top.Put()));
    return top;
  }
  // The name goes as pointer and length, not as a C string, so names with embedded NULs reach the
  // service whole.
  static ComPtr<IKxStream> Stream(IKxStorage* s, const std::string& name, int32_t create, HRESULT expected = S_OK) {
    ComPtr<IKxStream> stream;
    EXPECT_EQ(expected, s->OpenStream(name.data(), static_cast<uint32_t>(name.size()), create, stream.Put()));
    return stream;
  }
  static ComPtr<IKxStorage> Sub(IKxStorage* s, const std::string& name, int32_t create, HRESULT expected = S_OK) {
    ComPtr<IKxStorage> sub;
    EXPECT_EQ(expected, s->OpenStorage(name.data(), static_cast<uint32_t>(name.size()), create, sub.Put()));
    return sub;
  }
  // Writes at the stream's current position and does not truncate, so shorter data leaves the old
  // tail behind. A failed ASSERT leaves only this helper; the calling test goes on.
  static void Write(IKxStream* s, const std::string& data) {
    uint32_t written = 0;
    ASSERT_EQ(S_OK, s->Write(data.data(), static_cast<uint32_t>(data.size()), &written));
    ASSERT_EQ(data.size(), written);
  }
  // Rewinds first, so it can follow a Write on the same stream. It reads at most 4096 bytes,
  // enough for these tests, and leaves the position after what it read.
  static std::string ReadAll(IKxStream* s) {
    EXPECT_EQ(S_OK, s->Seek(0, kSeekSet, nullptr));
    std::string out(4096, '\0');
    uint32_t read = 0;
    EXPECT_EQ(S_OK, s->Read(&out[0], static_cast<uint32_t>(out.size()), &read));
    out.resize(read);
    return out;
  }
  // name -> FILETYPE, as the enumerator reports them.
  static std::vector<std::pair<std::string, uint32_t>> List(IKxStorage* s) {
    std::vector<std::pair<std::string, uint32_t>> out;
    ComPtr<IKxStorageEnum> e;
    EXPECT_EQ(S_OK, s->EnumElements(e.Put()));
    uint32_t count = 0;
    // The count is fetched before the walk and compared with the number of elements delivered, so
    // an enumerator whose count and walk disagree is noticed.
    EXPECT_EQ(S_OK, e->GetCount(&count));
    for (;;) {
      ComPtr<IKxData> element;
      HRESULT hr = e->Next(element.Put());
      // An error ends the walk just as the normal end does; the count check after the loop is what
      // tells an early stop.
      if (hr != S_OK) break;
      std::string name;
      uint32_t type = 0;
      EXPECT_TRUE(ReadBytes(element.Get(), kKeyFileName, &name));
      EXPECT_EQ(S_OK, element->GetDword(kKeyFileType, &type));
      out.emplace_back(name, type);
    }
    EXPECT_EQ(count, out.size());
    return out;
  }

  std::string root, file;
  ComPtr<IKxStorageService> service;
};

TEST_F(StorageTest, OpenWithoutCreateFindsNothingUntilCreated) {
  OpenTop(0, STG_E_FILENOTFOUND);
  EXPECT_FALSE(fs::exists(file)) << "an open-only call created the file";
  ComPtr<IKxStorage> top = OpenTop(1);
  ASSERT_TRUE(top);
  Stream(top.Get(), "LocalList", 0, STG_E_FILENOTFOUND);
  Sub(top.Get(), "Kx_Notepad", 0, STG_E_FILENOTFOUND);
  Write(Stream(top.Get(), "LocalList", 1).Get(), "cached tree");
  // Every pointer into the store is released before it is opened again: the stream was a temporary
  // of the statement above.
  top.Reset();

  ComPtr<IKxStorage> again = OpenTop(0);
  ASSERT_TRUE(again);
  EXPECT_EQ("cached tree", ReadAll(Stream(again.Get(), "LocalList", 0).Get()));

  // The user's folder must exist, as it must for a real file.
  ComPtr<IKxStorage> none;
  std::string orphan = root + "/missing/KxDisk.dat";
  EXPECT_EQ(STG_E_PATHNOTFOUND, service->OpenStorageFile(orphan.c_str(), "kxdisk10", 1, none.Put()));
}

TEST_F(StorageTest, StreamReadWriteSeekTruncateSize) {
  ComPtr<IKxStorage> top = OpenTop(1);
  ComPtr<IKxStream> s = Stream(top.Get(), "dpi", 1);
  // Each byte is the digit of its own offset, so the expected positions and contents below can be
  // read off directly.
  Write(s.Get(), "0123456789");

  uint64_t pos = 0, size = 0;
  ASSERT_EQ(S_OK, s->GetPosition(&pos));
  EXPECT_EQ(10u, pos);
  // Counted from the end: 10 - 4 = 6, which leaves four bytes for the eight-byte read.
  ASSERT_EQ(S_OK, s->Seek(-4, kSeekEnd, &pos));
  EXPECT_EQ(6u, pos);
  char buf[8] = {};
  uint32_t read = 0;
  ASSERT_EQ(S_OK, s->Read(buf, sizeof buf, &read));  // a short read at the end is not an error
  EXPECT_EQ(4u, read);
  EXPECT_EQ("6789", std::string(buf, read));
  ASSERT_EQ(S_OK, s->Seek(2, kSeekSet, nullptr));
  ASSERT_EQ(S_OK, s->Seek(1, kSeekCur, &pos));
  EXPECT_EQ(3u, pos);
  Write(s.Get(), "ab");  // overwrites in place, as the cache list is rewritten from its start
  EXPECT_EQ("012ab56789", ReadAll(s.Get()));
  // Positions before the start and origins the stream does not know are refused. The next ReadAll
  // rewinds, so the position after the refusals does not matter.
  EXPECT_EQ(E_INVALIDARG, s->Seek(-1, kSeekSet, nullptr));
  EXPECT_EQ(E_INVALIDARG, s->Seek(0, 7, nullptr));

  // ReadAll left the position at the end, 10, yet the size becomes 0: Truncate empties the whole
  // stream rather than cutting at the position.
  ASSERT_EQ(S_OK, s->Truncate());
  ASSERT_EQ(S_OK, s->GetSize(&size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ("", ReadAll(s.Get()));
  // A stream inside a store offers no file path of its own; streams from CreateTempStream do.
  EXPECT_EQ(E_NOTIMPL, s->GetBackingFile(buf, sizeof buf, nullptr));
}

TEST_F(StorageTest, NestedStoragesAndTwoOpenersAtOnce) {
  ComPtr<IKxStorage> top = OpenTop(1);
  ComPtr<IKxStorage> notepad = Sub(top.Get(), "Kx_Notepad", 1);
  Write(Stream(notepad.Get(), "settings", 1).Get(), "v2");

  // A second caller (the clean-up worker) opens the same file meanwhile.
  ComPtr<IKxStorage> other = OpenTop(0);
  ComPtr<IKxStorage> notepad2 = Sub(other.Get(), "Kx_Notepad", 0);
  EXPECT_EQ("v2", ReadAll(Stream(notepad2.Get(), "settings", 0).Get()));

  // A name is either a stream or a storage.
  Stream(top.Get(), "Kx_Notepad", 1, STG_E_FILEALREADYEXISTS);
  // Without create, a name held by a storage simply isn't found as a stream; the clash is reported
  // only when creating.
  Stream(top.Get(), "Kx_Notepad", 0, STG_E_FILENOTFOUND);
  Write(Stream(top.Get(), "LocalList", 1).Get(), "x");
  Sub(top.Get(), "LocalList", 1, STG_E_FILEALREADYEXISTS);

  // Vectors compare in order, so the enumerator has to report Kx_Notepad first. Order of creation
  // and order by name agree here.
  std::vector<std::pair<std::string, uint32_t>> expected = {{"Kx_Notepad", kElementStorage},
                                                            {"LocalList", kElementStream}};
  EXPECT_EQ(expected, List(top.Get()));
}

TEST_F(StorageTest, AnyNameIsKeptExactlyAndStaysInsideTheStore) {
  // Holds the bytes most likely to break a file name: NULs at the start and in the middle, both
  // slashes, dots, a percent sign and values above 0x7F.
  const std::string key =
      Bytes({0x00, 0x01, 0xFF, '/',  '\\', '.',  '.',  '%',  0x80, 0xA1, 'A',  'a',  0x20, 0x7F, 0x00,
             0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0});
  ASSERT_EQ(30u, key.size());
  // Eighty-five dots is the longest such name accepted: each is escaped to three characters,
  // giving 255. "%41" and "A" would meet in one file if the percent sign were not escaped itself.
  const std::vector<std::string> names = {
      key, "..\\..\\escaped", "..", ".", "../up", "a/b", "/abs", std::string(85, '.'), "%41", "A",
  };
  // Taken before the store is opened, so the later scan can tell the fixture's own folders from
  // what the store made.
  const std::set<std::string> before = [&] {
    std::set<std::string> s;
    for (auto& e : fs::recursive_directory_iterator(root)) s.insert(e.path().string());
    return s;
  }();

  ComPtr<IKxStorage> top = OpenTop(1);
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    ComPtr<IKxStorage> sub = Sub(top.Get(), name, 1);
    ASSERT_TRUE(sub);
    // The content is the name itself, so two names sharing one folder would show up as wrong
    // content.
    Write(Stream(sub.Get(), "put", 1).Get(), name);
  }

  // Exactly these names come back, each with its own content.
  std::vector<std::pair<std::string, uint32_t>> listed = List(top.Get());
  // The names are all different, so equal counts plus finding each name below proves that nothing
  // else is listed.
  ASSERT_EQ(names.size(), listed.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), std::make_pair(name, kElementStorage)));
    ComPtr<IKxStorage> sub = Sub(top.Get(), name, 0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(name, ReadAll(Stream(sub.Get(), "put", 0).Get()));
  }

  // Nothing was made outside the store's folder.
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string p = e.path().string();
    if (before.count(p) || p == file) continue;
    // rfind from position 0 tests for a prefix. The added slash matters: without it a sibling such
    // as "KxDisk.dat2" would pass as inside the store.
    EXPECT_EQ(0u, p.rfind(file + "/", 0)) << p << " lies outside the store";
  }

  for (const std::string& name : names) {
    EXPECT_EQ(S_OK, top->DestroyElement(name.data(), static_cast<uint32_t>(name.size())));
  }
  EXPECT_TRUE(List(top.Get()).empty());
}

TEST_F(StorageTest, BadNamesAreRefusedWithoutSideEffects) {
  ComPtr<IKxStorage> top = OpenTop(1);
  ComPtr<IKxStream> s;
  // An empty name is a bad name, while a null pointer with a length is a bad pointer. All the
  // calls here ask for creation, so the empty list at the end shows that they were refused before
  // anything was made.
  EXPECT_EQ(STG_E_INVALIDNAME, top->OpenStream("", 0, 1, s.Put()));
  EXPECT_EQ(STG_E_INVALIDPOINTER, top->OpenStream(nullptr, 3, 1, s.Put()));
  // Escaped, 86 dots would take 258 characters, three past the 255 that 85 dots fill.
  const std::string tooLong(86, '.');  // escaped, longer than one file name may be
  EXPECT_EQ(STG_E_INVALIDNAME, top->OpenStream(tooLong.data(), 86, 1, s.Put()));
  EXPECT_TRUE(List(top.Get()).empty());
}

TEST_F(StorageTest, DeletingAStorageTakesEverythingInIt) {
  ComPtr<IKxStorage> top = OpenTop(1);
  const std::string key(30, '\x01');
  {
    ComPtr<IKxStorage> sub = Sub(top.Get(), key, 1);
    Write(Stream(sub.Get(), "put", 1).Get(), "C:\\a.txt");
    Write(Stream(sub.Get(), "dwn", 1).Get(), "C:\\a.txt.kxt");
    // A storage within the storage, so the deletion has to go down more than one level.
    Sub(sub.Get(), "deeper", 1);
  }
  Write(Stream(top.Get(), "LocalList", 1).Get(), "keep");
  // A link planted in the store is removed, never followed.
  fs::create_directories(root + "/victim");
  std::ofstream(root + "/victim/precious") << "x";
  // The link is planted through the file system, so the key must be spelled as the store spells it
  // on disk: its 0x01 bytes are escaped.
  fs::create_directory_symlink(root + "/victim", file + "/kxdisk10/" + EncodeElementName(key) + "/link");

  EXPECT_EQ(S_OK, top->DestroyElement(key.data(), 30));
  // A second deletion finds nothing, so the first removed the storage itself and not just its
  // contents.
  EXPECT_EQ(STG_E_FILENOTFOUND, top->DestroyElement(key.data(), 30));
  EXPECT_TRUE(fs::exists(root + "/victim/precious"));
  std::vector<std::pair<std::string, uint32_t>> expected = {{"LocalList", kElementStream}};
  EXPECT_EQ(expected, List(top.Get()));
  // The neighbour still opens without create, and a write of no bytes succeeds with 0 written.
  Write(Stream(top.Get(), "LocalList", 0).Get(), "");
  EXPECT_EQ(S_OK, top->DestroyElement("LocalList", 9));
  EXPECT_TRUE(List(top.Get()).empty());
}

// A link or a FIFO where the cache file or one of its streams should be is refused at once;
// nothing is written into what a link points at.
TEST_F(StorageTest, ALinkOrFifoInTheCacheFilesPlaceIsRefusedAndWhatItPointsAtIsUnchanged) {
  fs::create_directories(root + "/elsewhere");
  fs::create_directory_symlink(root + "/elsewhere", file);
  // The link is refused with and without create, although its target is a folder that could be
  // opened.
  OpenTop(1, STG_E_ACCESSDENIED);
  OpenTop(0, STG_E_ACCESSDENIED);
  EXPECT_TRUE(fs::is_empty(root + "/elsewhere")) << "the cache went into the folder the link names";
  // Removes the link alone, not its target, which frees the name for a real store.
  fs::remove(file);

  ComPtr<IKxStorage> top = OpenTop(1);
  ASSERT_TRUE(top);
  IKxStorage* store = top.Get();
  const std::string folder = file + "/kxdisk10/";
  std::ofstream(root + "/victim") << "precious";
  fs::create_symlink(root + "/victim", folder + "LocalList");
  Stream(store, "LocalList", 1, STG_E_ACCESSDENIED);
  ASSERT_EQ(0, mkfifo((folder + "spare").c_str(), 0600));
  Stream(store, "spare", 0, STG_E_ACCESSDENIED);  // returns at once: no writer needed
  Stream(store, "spare", 1, STG_E_ACCESSDENIED);
  std::ifstream in(root + "/victim");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ("precious", kept);
}

// A transfer's resume record is a storage named by the item's key, padded with NULs to 30 bytes.
TEST(ElementNameTest, AKeysPaddingIsWrittenAsItsLength) {
  // Thirteen characters and 17 NULs make the 30 bytes of a key.
  const std::string key = std::string("K000000000008") + std::string(17, '\0');
  EXPECT_EQ("K000000000008~17", EncodeElementName(key));
  // Only the trailing run becomes a count: the NUL between a and b stays %00, and the last two
  // turn into ~2. The explicit length 5 keeps the literal from ending at its first NUL.
  EXPECT_EQ("a%00b~2", EncodeElementName(std::string("a\0b\0\0", 5)));
  // A name made only of NULs has nothing before its padding and must still decode to 30 bytes.
  for (const std::string& name : {key, std::string(30, '\0'), std::string("a\0b\0\0", 5)}) {
    std::string decoded;
    ASSERT_TRUE(DecodeElementName(EncodeElementName(name), &decoded));
    EXPECT_EQ(name, decoded);
  }
}

// An earlier version wrote the padding as %00 each: such a record is still found by its key,
// and takes the new name.
TEST_F(StorageTest, ARecordUnderTheOldSpellingIsFoundAndRenamed) {
  ComPtr<IKxStorage> top = OpenTop(1);
  const std::string key = std::string("K000000000008") + std::string(17, '\0');
  std::string legacy = "K000000000008";
  for (int i = 0; i < 17; ++i) legacy += "%00";
  // Made by hand, because the encoder now writes this key with the ~17 ending.
  fs::create_directories(file + "/kxdisk10/" + legacy);
  std::ofstream(file + "/kxdisk10/" + legacy + "/put") << "C:\\a.txt";
  // Opening without create is enough to bring about the rename, and the put stream inside moves
  // along with its folder.
  ComPtr<IKxStorage> record = Sub(top.Get(), key, 0);
  ASSERT_TRUE(record);
  EXPECT_TRUE(fs::exists(file + "/kxdisk10/K000000000008~17/put"));
  EXPECT_FALSE(fs::exists(file + "/kxdisk10/" + legacy));
}

TEST_F(StorageTest, TemporaryStreamHasABackingFileTheCallerDeletes) {
  ComPtr<IKxStream> temp;
  ASSERT_EQ(S_OK, service->CreateTempStream(temp.Put()));
  Write(temp.Get(), "plaintext");
  uint32_t needed = 0;
  // The first call passes no buffer and learns the size, reported with S_FALSE. That size includes
  // the terminating NUL, which is why the path is shortened by one after the second call.
  ASSERT_EQ(S_FALSE, temp->GetBackingFile(nullptr, 0, &needed));
  std::string path(needed, '\0');
  ASSERT_EQ(S_OK, temp->GetBackingFile(&path[0], needed, &needed));
  path.resize(needed - 1);
  EXPECT_EQ(0u, path.rfind(root + "/tmp/", 0)) << path;
  EXPECT_EQ("plaintext", ReadAll(temp.Get()));
  // The stream is released before the file is looked at, so the checks below see what outlives it.
  temp.Reset();

  ASSERT_TRUE(fs::exists(path)) << "released streams keep their file until the caller deletes it";
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("plaintext", content);
  fs::remove(path);
}

TEST(ElementNameTest, EveryByteRoundTripsAndForeignNamesAreSkipped) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string encoded = EncodeElementName(all), decoded;
  // Without slashes or dots an encoded name cannot be a path, "." or "..".
  EXPECT_EQ(std::string::npos, encoded.find_first_of("/.\\"));
  ASSERT_TRUE(DecodeElementName(encoded, &decoded));
  EXPECT_EQ(all, decoded);
  EXPECT_EQ("LocalList", EncodeElementName("LocalList"));

  // Some of these are merely malformed, such as a cut escape. Others could be parsed but are not
  // what the encoder writes: "%41" escapes a letter that needs no escape, and "a~07" has a leading
  // zero in its count.
  for (const char* foreign : {"notes.txt", "%4", "%zz", "%41", "", "a%2", "a~", "a~0", "a~07", "a~1x", "a~1~2"}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(DecodeElementName(foreign, &decoded));
  }
}

}  // namespace
}  // namespace kx
