/*
 * Checks the file and folder helpers on a real Windows file system, where backslashes, drive
 * letters and case-insensitive names matter. The fixture gives each test an empty folder under the
 * user's temp path and removes the whole tree afterwards. The last test needs no folder and
 * compares with the path of the running program.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fstream>
#include <string>

#include "platform/paths.h"
#include "util/files.h"

namespace kx {
namespace {

class FilesWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // GetTempPath ends its answer with a backslash, so none is added. The process id keeps runs at
    // the same time apart.
    root_ = std::string(temp) + "kx_files_" + std::to_string(GetCurrentProcessId());
    // Fails if the folder already exists, so a test cannot start on leftovers.
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  }
  void TearDown() override {
    std::string from = root_;
    from.push_back('\0');  // the list form wants a second terminator
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationA(&op);
  }
  std::string root_;
};

TEST_F(FilesWin32Test, FolderChainWithBackslashesAndDrive) {
  const std::string deep = root_ + "\\a\\b\\c";
  EXPECT_TRUE(CreateFolderChain(deep + "\\"));
  EXPECT_TRUE(FolderExists(root_ + "\\a\\b"));
  EXPECT_TRUE(FolderExists(deep));
  // The folder "d" does not exist yet; the call makes it along with the empty file.
  EXPECT_TRUE(EnsureFileExists(deep + "\\d\\f.dat"));
  EXPECT_EQ(GetFileLength(deep + "\\d\\f.dat"), 0);
  // The temporary stream is closed at the end of this statement, so the three bytes are on disk
  // before the length is read.
  std::ofstream(deep + "\\d\\f.dat") << "abc";
  EXPECT_TRUE(EnsureFileExists(deep + "\\d\\f.dat"));
  // Still 3: an existing file is not truncated.
  EXPECT_EQ(GetFileLength(deep + "\\d\\f.dat"), 3);
}

TEST_F(FilesWin32Test, UserTempFolderAcceptsAnyLetterCase) {
  ASSERT_TRUE(CreateFolderChain(root_ + "\\42\\TEMP"));
  // The answer spells the folder "Temp" even though it was created as "TEMP".
  EXPECT_EQ(GetUserTempFolder(root_, 42), root_ + "\\42\\Temp");
  EXPECT_TRUE(FolderExists(root_ + "\\42\\Temp")) << "the same folder on this file system";
  EXPECT_EQ(GetUserTempFolder(root_, 43), root_ + "\\43\\Temp");
  EXPECT_TRUE(FolderExists(root_ + "\\43\\Temp"));
}

TEST(ModuleFolderWin32, FolderOfTheExecutable) {
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::string path(exe, n);
  const std::string folder = path.substr(0, path.rfind('\\'));
  EXPECT_EQ(GetModuleFolder(), folder);
  // One level further up: for C:\x\bin\t.exe the module folder is C:\x\bin and this is C:\x.
  EXPECT_EQ(GetBaseFolder(true), folder.substr(0, folder.rfind('\\')));
}

}  // namespace
}  // namespace kx
