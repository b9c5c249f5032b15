/*
 * Runs the storage service against real files in the fixture's folder and checks what it gives
 * back, and in places what Windows itself sees in the file. Data goes through OpenStorageFile to a
 * top storage, from there to nested storages and streams, and back by reading and enumerating.
 * Names are byte strings with a length and must come back byte for byte. Several tests end a scope
 * to release their objects before opening the file anew, so that they read what was stored. The
 * last test checks, without files, the escaping of such names.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/kxdata.h"
#include "host/win32/elementname.h"
#include "host/win32/storage.h"
#include "tests/win32/host/tempfolder.h"

namespace kx {
namespace {

// A file's 30-byte key may hold any byte, among them those the file format forbids.
std::string BinaryKey() {
  std::string key;
  const unsigned char fixed[] = {0x00, '\\', '/', ':', '!', 0xFF, 0x7F, 0x01, '.', '.'};
  key.assign(reinterpret_cast<const char*>(fixed), sizeof fixed);
  // Fills up from 10 bytes to 30 with 0x80, 0x87, 0x8E and so on; the twentieth, 0x80 + 133,
  // overflows a byte and becomes 0x05.
  for (int i = 0; key.size() < 30; ++i) key.push_back(static_cast<char>(0x80 + i * 7));
  return key;
}

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class CompoundStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_EQ(CreateCompoundStorageService(folder.Path(), service.Put()), S_OK);
    path = folder / "KxDisk.dat";
  }

  // Opens the storage "kxdisk10" in the test's file; with `create` 0 both have to exist already. A
  // failure is recorded but doesn't stop the test, so the returned pointer may be empty.
  ComPtr<IKxStorage> OpenTop(int32_t create = 1) {
    ComPtr<IKxStorage> top;
    EXPECT_EQ(service->OpenStorageFile(path.c_str(), "kxdisk10", create, top.Put()), S_OK);
    return top;
  }
  static ComPtr<IKxStream> Stream(IKxStorage* in, const std::string& name, int32_t create = 1) {
    ComPtr<IKxStream> s;
    EXPECT_EQ(in->OpenStream(name.data(), static_cast<uint32_t>(name.size()), create, s.Put()), S_OK)
        << "stream of " << name.size() << " bytes";
    return s;
  }
  static ComPtr<IKxStorage> Storage(IKxStorage* in, const std::string& name, int32_t create = 1) {
    ComPtr<IKxStorage> s;
    EXPECT_EQ(in->OpenStorage(name.data(), static_cast<uint32_t>(name.size()), create, s.Put()), S_OK)
        << "storage of " << name.size() << " bytes";
    return s;
  }
  static void Put(IKxStream* s, const std::string& bytes) {
    ASSERT_NE(s, nullptr);
    uint32_t written = 0;
    ASSERT_EQ(s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
  }
  // Rewinds and reads once, so content beyond 4096 bytes is cut. Trouble comes back as a marker
  // text that no test writes as content, which lets callers compare the result directly. The
  // position ends behind the bytes read.
  static std::string ReadAll(IKxStream* s) {
    if (s == nullptr || FAILED(s->Seek(0, kSeekSet, nullptr))) return "<none>";
    std::string out(4096, '\0');
    uint32_t read = 0;
    if (FAILED(s->Read(&out[0], static_cast<uint32_t>(out.size()), &read))) return "<failed>";
    out.resize(read);
    return out;
  }
  // Byte name -> type, as the enumerator tells it.
  static std::map<std::string, uint32_t> Elements(IKxStorage* in) {
    // Two elements of the same name would fall together in the map, so the comparison of the
    // enumerator's count with the map's size at the end also finds duplicates.
    std::map<std::string, uint32_t> out;
    ComPtr<IKxStorageEnum> e;
    if (FAILED(in->EnumElements(e.Put()))) return out;
    uint32_t count = 0;
    e->GetCount(&count);
    ComPtr<IKxData> element;
    while (e->Next(element.Put()) == S_OK) {
      std::string name;
      uint32_t type = 0;
      EXPECT_TRUE(ReadBytes(element.Get(), kKeyFileName, &name));
      EXPECT_EQ(element->GetDword(kKeyFileType, &type), S_OK);
      out[name] = type;
    }
    EXPECT_EQ(count, out.size());
    return out;
  }

  TempFolder folder;
  ComPtr<IKxStorageService> service;
  std::string path;
};

// Asks for something absent on each level: first the file, then another top storage in a file that
// exists, then a stream and a storage inside. The failed calls may leave neither a file nor an
// element behind.
TEST_F(CompoundStorageTest, OpeningWithoutCreateFindsNothingAndMakesNothing) {
  ComPtr<IKxStorage> top;
  EXPECT_EQ(service->OpenStorageFile(path.c_str(), "kxdisk10", 0, top.Put()), STG_E_FILENOTFOUND);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  top = OpenTop(1);
  ASSERT_TRUE(top);
  ComPtr<IKxStorage> other;
  EXPECT_EQ(service->OpenStorageFile(path.c_str(), "other", 0, other.Put()), STG_E_FILENOTFOUND);
  ComPtr<IKxStream> s;
  EXPECT_EQ(top->OpenStream("LocalList", 9, 0, s.Put()), STG_E_FILENOTFOUND);
  ComPtr<IKxStorage> sub;
  EXPECT_EQ(top->OpenStorage("Kx_Notepad", 10, 0, sub.Put()), STG_E_FILENOTFOUND);
  EXPECT_TRUE(Elements(top.Get()).empty());
}

TEST_F(CompoundStorageTest, TheFileIsARealCompoundFileWithThePlainNamesInside) {
  {
    // The scope drops the storages, but the service lives on; it too must not hold the file, or
    // the exclusive open below fails.
    ComPtr<IKxStorage> top = OpenTop();
    ComPtr<IKxStorage> notepad = Storage(top.Get(), "Kx_Notepad");
    Put(Stream(notepad.Get(), "settings").Get(), "font");
    Put(Stream(top.Get(), "LocalList").Get(), "list");
  }
  // From here the system's own structured storage functions read the file, so the layout is
  // checked without the code under test.
  ASSERT_EQ(StgIsStorageFile(W(path).c_str()), S_OK);
  ComPtr<::IStorage> root;
  ASSERT_EQ(StgOpenStorage(W(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put()), S_OK)
      << "the file must be closed once every object is released";
  ComPtr<::IStorage> top, notepad;
  ASSERT_EQ(root->OpenStorage(L"kxdisk10", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, top.Put()), S_OK);
  ASSERT_EQ(top->OpenStorage(L"Kx_Notepad", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, notepad.Put()),
            S_OK);
  ComPtr<::IStream> settings;
  ASSERT_EQ(notepad->OpenStream(L"settings", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, settings.Put()), S_OK);
  char buf[8] = {};
  ULONG got = 0;
  settings->Read(buf, sizeof buf, &got);
  EXPECT_EQ(std::string(buf, got), "font");
}

TEST_F(CompoundStorageTest, StreamsReadWriteSeekTruncateAndKeepTheirContentAcrossOpenings) {
  {
    ComPtr<IKxStorage> top = OpenTop();
    ComPtr<IKxStream> s = Stream(top.Get(), "dpi");
    Put(s.Get(), "0123456789");
    uint64_t at = 99, size = 0;
    ASSERT_EQ(s->GetPosition(&at), S_OK);
    EXPECT_EQ(at, 10u);
    ASSERT_EQ(s->GetSize(&size), S_OK);
    EXPECT_EQ(size, 10u);

    // Each seek starts where the former ended: 3 from the start, 3 + 2 = 5, then 10 - 4 = 6 from
    // the end, then back to 0.
    struct Case {
      int64_t offset;
      uint32_t origin;
      uint64_t expected;
    } seeks[] = {{3, kSeekSet, 3}, {2, kSeekCur, 5}, {-4, kSeekEnd, 6}, {0, kSeekSet, 0}};
    for (const auto& c : seeks) {
      ASSERT_EQ(s->Seek(c.offset, c.origin, &at), S_OK);
      EXPECT_EQ(at, c.expected) << c.offset << "/" << c.origin;
    }
    EXPECT_TRUE(FAILED(s->Seek(-1, kSeekSet, &at)));
    EXPECT_TRUE(FAILED(s->Seek(0, 7, &at)));

    // The two bytes replace those at 4 and 5 and leave the position at 6, so the next read gets
    // "6789" and the one after it meets the end.
    ASSERT_EQ(s->Seek(4, kSeekSet, nullptr), S_OK);
    Put(s.Get(), "ab");
    char four[4];
    uint32_t read = 0;
    ASSERT_EQ(s->Read(four, 4, &read), S_OK);
    EXPECT_EQ(std::string(four, read), "6789");
    ASSERT_EQ(s->Read(four, 4, &read), S_OK);
    EXPECT_EQ(read, 0u) << "the end of a stream is a short read, not an error";
    EXPECT_EQ(ReadAll(s.Get()), "0123ab6789");

    // ReadAll left the position at 10, yet Truncate empties the whole stream. The seek before the
    // next write makes sure that "kept" begins at byte 0 and not behind a gap.
    ASSERT_EQ(s->Truncate(), S_OK);
    ASSERT_EQ(s->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(s->Seek(0, kSeekSet, nullptr), S_OK);
    Put(s.Get(), "kept");
  }
  ComPtr<IKxStorage> again = OpenTop(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(ReadAll(Stream(again.Get(), "dpi", 0).Get()), "kept");
}

TEST_F(CompoundStorageTest, NestedStoragesEnumerateAndDelete) {
  ComPtr<IKxStorage> top = OpenTop();
  const std::string key = BinaryKey();
  ComPtr<IKxStorage> record = Storage(top.Get(), key);
  Put(Stream(record.Get(), "put").Get(), "C:\\up.txt");
  Put(Stream(record.Get(), "dwn").Get(), "C:\\down.kxt");
  Put(Stream(top.Get(), "LocalList").Get(), "x");
  Storage(top.Get(), "Kx_Notepad");

  std::map<std::string, uint32_t> expected = {
      {key, kElementStorage}, {"LocalList", kElementStream}, {"Kx_Notepad", kElementStorage}};
  EXPECT_EQ(Elements(top.Get()), expected);
  EXPECT_EQ(Elements(record.Get()),
            (std::map<std::string, uint32_t>{{"put", kElementStream}, {"dwn", kElementStream}}));

  ASSERT_EQ(record->DestroyElement("put", 3), S_OK);
  EXPECT_EQ(Elements(record.Get()), (std::map<std::string, uint32_t>{{"dwn", kElementStream}}));
  EXPECT_EQ(record->DestroyElement("put", 3), STG_E_FILENOTFOUND);

  // The record is deleted with its stream "dwn" still inside and while `record` is still open.
  ASSERT_EQ(top->DestroyElement(key.data(), static_cast<uint32_t>(key.size())), S_OK);
  expected.erase(key);
  EXPECT_EQ(Elements(top.Get()), expected);
  ComPtr<IKxStorage> gone;
  EXPECT_EQ(top->OpenStorage(key.data(), static_cast<uint32_t>(key.size()), 0, gone.Put()), STG_E_FILENOTFOUND);
  // A storage object of a deleted element fails instead of reaching something else.
  ComPtr<IKxStream> orphan;
  EXPECT_TRUE(FAILED(record->OpenStream("dwn", 3, 0, orphan.Put())));
}

TEST_F(CompoundStorageTest, NamesAreKeptExactly) {
  ComPtr<IKxStorage> top = OpenTop();
  const std::string names[] = {BinaryKey(),          "put",          "PUT",  "a",     "A",
                               std::string("\0", 1), "..\\..\\evil", "../x", "a:b!c", std::string(31, 'n'),
                               "\xC4\xFA\xBA\xC3"};
  // Each content carries its own name, so two names that fell onto one stream, as "put" and "PUT"
  // would under the case-blind rules of compound files, show in the read-back.
  for (const auto& name : names) Put(Stream(top.Get(), name).Get(), "content of " + name);
  std::map<std::string, uint32_t> listed = Elements(top.Get());
  ASSERT_EQ(listed.size(), std::size(names));
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(listed.count(name), 1u);
    EXPECT_EQ(ReadAll(Stream(top.Get(), name, 0).Get()), "content of " + name);
  }
  // Deleting one of two names that differ only in case leaves the other.
  ASSERT_EQ(top->DestroyElement("put", 3), S_OK);
  EXPECT_EQ(ReadAll(Stream(top.Get(), "PUT", 0).Get()), "content of PUT");
  ComPtr<IKxStream> s;
  EXPECT_EQ(top->OpenStream("put", 3, 0, s.Put()), STG_E_FILENOTFOUND);
}

TEST_F(CompoundStorageTest, ANameWithDotsAndBackslashesStaysInsideTheStore) {
  // As a file path this would climb two levels out of the folder; as an element name it is just
  // bytes.
  const std::string evil = "..\\..\\escaped.txt";
  {
    ComPtr<IKxStorage> top = OpenTop();
    Put(Stream(top.Get(), evil).Get(), "inside");
    ComPtr<IKxStorage> sub = Storage(top.Get(), "..\\");
    Put(Stream(sub.Get(), "..\\x").Get(), "deeper");
  }
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder / "*").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> files;
  do {
    if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") files.push_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  EXPECT_EQ(files, std::vector<std::string>{"KxDisk.dat"});
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  EXPECT_EQ(GetFileAttributesA((std::string(temp) + "escaped.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  // Opened without create, so the names are found because they were stored and not made anew.
  ComPtr<IKxStorage> top = OpenTop(0);
  EXPECT_EQ(ReadAll(Stream(top.Get(), evil, 0).Get()), "inside");
  EXPECT_EQ(ReadAll(Stream(Storage(top.Get(), "..\\", 0).Get(), "..\\x", 0).Get()), "deeper");
}

TEST_F(CompoundStorageTest, RefusesBadNamesAndKindMismatches) {
  ComPtr<IKxStorage> top = OpenTop();
  ComPtr<IKxStream> s;
  ComPtr<IKxStorage> sub;
  // One byte past the longest name stored in NamesAreKeptExactly, which has 31.
  const std::string tooLong(32, 'n');
  EXPECT_EQ(top->OpenStream(tooLong.data(), 32, 1, s.Put()), STG_E_INVALIDNAME);
  EXPECT_EQ(top->OpenStream("", 0, 1, s.Put()), STG_E_INVALIDNAME);
  EXPECT_EQ(top->OpenStream(nullptr, 3, 1, s.Put()), STG_E_INVALIDPOINTER);
  EXPECT_EQ(top->OpenStorage(tooLong.data(), 32, 1, sub.Put()), STG_E_INVALIDNAME);
  EXPECT_EQ(top->DestroyElement("", 0), STG_E_INVALIDNAME);

  // A storage and a stream can't share a name. Asking for a stream here gives
  // STG_E_FILEALREADYEXISTS with create, since the name is taken, and STG_E_FILENOTFOUND without,
  // since no stream is called so.
  Storage(top.Get(), "both");
  EXPECT_EQ(top->OpenStream("both", 4, 1, s.Put()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(top->OpenStream("both", 4, 0, s.Put()), STG_E_FILENOTFOUND);
  Stream(top.Get(), "one");
  EXPECT_EQ(top->OpenStorage("one", 3, 1, sub.Put()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(Elements(top.Get()).size(), 2u);
}

TEST_F(CompoundStorageTest, AFileThatIsNotACompoundFileIsRefusedAndLeftAsItIs) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  // These are 13 bytes, and the size is compared at the end: even with create set the service must
  // not replace a foreign file.
  WriteFile(f, "not a storage", 13, &put, nullptr);
  CloseHandle(f);
  ComPtr<IKxStorage> top;
  EXPECT_TRUE(FAILED(service->OpenStorageFile(path.c_str(), "kxdisk10", 1, top.Put())));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 13u);
}

TEST_F(CompoundStorageTest, TwoCallersMayWorkOnOneFileAtOnce) {
  // Two top storages and two streams are open on the same data, and `b` must see what `a` wrote
  // without being opened again.
  ComPtr<IKxStorage> first = OpenTop();
  ComPtr<IKxStorage> second = OpenTop();
  ComPtr<IKxStream> a = Stream(first.Get(), "LocalList");
  ComPtr<IKxStream> b = Stream(second.Get(), "LocalList");
  Put(a.Get(), "written by one");
  EXPECT_EQ(ReadAll(b.Get()), "written by one");

  // The clean-up worker enumerates and deletes while the UI thread writes records.
  std::atomic<int> failures{0};
  // The worker's records are w0 to w49 and the main thread's u0 to u49, so the two threads share
  // the file but no record name. Failures are counted and judged after the join; one failed open
  // of the file adds three, which doesn't matter as the test wants zero.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      ComPtr<IKxStorage> top;
      if (FAILED(service->OpenStorageFile(path.c_str(), "kxdisk10", 1, top.Put()))) ++failures;
      ComPtr<IKxStorageEnum> e;
      if (!top || FAILED(top->EnumElements(e.Put()))) ++failures;
      std::string name = "w" + std::to_string(i);
      ComPtr<IKxStorage> record;
      if (!top || FAILED(top->OpenStorage(name.data(), static_cast<uint32_t>(name.size()), 1, record.Put())))
        ++failures;
      if (top && FAILED(top->DestroyElement(name.data(), static_cast<uint32_t>(name.size())))) ++failures;
    }
  });
  for (int i = 0; i < 50; ++i) {
    ComPtr<IKxStorage> record = Storage(first.Get(), "u" + std::to_string(i));
    if (record) Put(Stream(record.Get(), "put").Get(), "path " + std::to_string(i));
  }
  worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ReadAll(Stream(Storage(second.Get(), "u49", 0).Get(), "put", 0).Get()), "path 49");
}

TEST_F(CompoundStorageTest, TemporaryStreamsLiveInAFileOfTheirOwn) {
  ComPtr<IKxStream> temp;
  ASSERT_EQ(service->CreateTempStream(temp.Put()), S_OK);
  uint32_t needed = 0;
  char small[4];
  // Asked with too small a buffer, GetBackingFile returns S_FALSE and tells the size it needs,
  // terminator included. The second call passes that size, and the resize cuts the terminator off.
  EXPECT_EQ(temp->GetBackingFile(small, sizeof small, &needed), S_FALSE);
  ASSERT_GT(needed, sizeof small);
  std::string backing(needed, '\0');
  ASSERT_EQ(temp->GetBackingFile(&backing[0], needed, &needed), S_OK);
  backing.resize(needed - 1);
  EXPECT_EQ(backing.rfind(folder.Path() + "\\", 0), 0u) << backing;
  EXPECT_NE(GetFileAttributesA(backing.c_str()), INVALID_FILE_ATTRIBUTES);

  uint64_t size = 1;
  ASSERT_EQ(temp->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0u);
  Put(temp.Get(), "plain text of the listing");
  EXPECT_EQ(ReadAll(temp.Get()), "plain text of the listing");
  // The text has 25 bytes, so the position becomes 18, where "listing" begins.
  ASSERT_EQ(temp->Seek(-7, kSeekEnd, nullptr), S_OK);
  char tail[7];
  uint32_t read = 0;
  ASSERT_EQ(temp->Read(tail, 7, &read), S_OK);
  EXPECT_EQ(std::string(tail, read), "listing");
  ASSERT_EQ(temp->Truncate(), S_OK);
  ASSERT_EQ(temp->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0u);

  temp.Reset();
  EXPECT_TRUE(DeleteFileA(backing.c_str())) << "released streams leave their file to the caller";

  ComPtr<IKxStorage> top = OpenTop();
  EXPECT_EQ(Stream(top.Get(), "LocalList")->GetBackingFile(small, sizeof small, &needed), E_NOTIMPL);
}

// A name that fits the format's rules is kept plain; PlainElementName answers with an empty string
// when it doesn't, and EscapedElementName does so for a name of 32 bytes.
TEST(ElementNames, PlainWhenTheFormatAllowsEscapedOtherwise) {
  EXPECT_EQ(PlainElementName("kxdisk10"), L"kxdisk10");
  EXPECT_EQ(PlainElementName("a\\b"), L"");
  EXPECT_EQ(PlainElementName(std::string(32, 'a')), L"");
  // Escaping turns a byte b into the character 0xE000 + b, so 0x00 becomes 0xE000 and 0xFF becomes
  // 0xE0FF.
  EXPECT_EQ(EscapedElementName(std::string("\0\xFF", 2)), (std::wstring{wchar_t(0xE000), wchar_t(0xE0FF)}));
  EXPECT_EQ(EscapedElementName(std::string(32, 'a')), L"");
  const std::string samples[] = {"kxdisk10", "..\\", BinaryKey(), std::string("\0", 1)};
  for (const auto& s : samples) {
    std::string back;
    ASSERT_TRUE(DecodeElementName(EscapedElementName(s), &back));
    EXPECT_EQ(back, s);
  }
  std::string out;
  // Names that escaping can't have made are refused: one with a leading control character, an
  // escaped character followed by a plain one, and a character outside the range 0xE000 to 0xE0FF.
  EXPECT_FALSE(DecodeElementName(L"\x0005SummaryInformation", &out));
  EXPECT_FALSE(DecodeElementName(std::wstring{wchar_t(0xE041), L'a'}, &out));
  EXPECT_FALSE(DecodeElementName(L"\x4E2D", &out));
}

}  // namespace
}  // namespace kx
