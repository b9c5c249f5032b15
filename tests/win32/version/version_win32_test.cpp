// The shipped binaries carry the build's version number, as Explorer and installers read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx_version.h"

namespace {

// The folder is kept up to and including its last separator. With no separator, `find_last_of`
// gives `npos`, `npos + 1` wraps to 0, and the bare name comes back.
std::wstring BesideTest(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

// Each byte becomes one wide character without any code page, so this is only right for ASCII text
// such as a version number.
std::wstring Widen(const char* text) {
  return std::wstring(text, text + strlen(text));
}

// The constructor loads the whole resource into `data_`, and an empty `data_` means that it
// failed. Check `ok()` before the other calls. The pointer from `Fixed` points into `data_`, so it
// is good only as long as the block lives.
class VersionBlock {
 public:
  explicit VersionBlock(const std::wstring& file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool ok() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* Fixed() const {
    void* p = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &p, &n) || n < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(p);
  }
  // A value of the first language the block lists.
  std::wstring Text(const wchar_t* name) const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* p = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &p, &n) || n < sizeof(Translation))
      return L"(no translation)";
    const Translation* t = static_cast<const Translation*>(p);
    wchar_t key[128];
    // Both words are padded to four hex digits, as the string table's key needs: language 0x0804
    // and code page 0x04B0 give `\StringFileInfo\080404b0\` and then the name.
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name);
    // A missing value comes back as readable text, so the failed comparison in the test shows what
    // was absent.
    if (!VerQueryValueW(data_.data(), key, &p, &n) || n == 0) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(p));
  }

 private:
  std::vector<unsigned char> data_;
};

TEST(VersionResourceWin32, EachShippedBinaryCarriesTheBuildsNumber) {
  const wchar_t* files[] = {L"KxNetDisk.dll", L"Velkit.dll", L"kxhost.exe"};
  // `MAKELONG` takes the low word first, so the major number lands in the high word: 2.5 gives
  // 0x00020005.
  const DWORD ms = MAKELONG(KX_VERSION_MINOR, KX_VERSION_MAJOR);
  // The patch number is the high word here, and the fourth number of the version must be 0.
  const DWORD ls = MAKELONG(0, KX_VERSION_PATCH);
  for (const wchar_t* name : files) {
    SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
    VersionBlock block(BesideTest(name));
    ASSERT_TRUE(block.ok()) << "no version resource";
    const VS_FIXEDFILEINFO* fixed = block.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    const bool dll = wcsstr(name, L".dll") != nullptr;
    EXPECT_EQ(fixed->dwFileType, dll ? static_cast<DWORD>(VFT_DLL) : static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(block.Text(L"FileVersion"), Widen(KX_VERSION));
    EXPECT_EQ(block.Text(L"ProductVersion"), Widen(KX_VERSION));
    EXPECT_EQ(block.Text(L"CompanyName"), L"KxNetDisk");
    EXPECT_EQ(block.Text(L"ProductName"), L"KxNetDisk");
    EXPECT_EQ(block.Text(L"OriginalFilename"), name);
    EXPECT_NE(block.Text(L"FileDescription").find(L"KxNetDisk"), std::wstring::npos);
  }
}

}  // namespace
