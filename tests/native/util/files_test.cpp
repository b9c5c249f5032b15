/*
 * Checks the folder and file helpers against a real file system. Each test gets its own temporary
 * folder, created in SetUp and removed with its contents in TearDown, so tests can leave files
 * behind without affecting one another.
 */
#include "util/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace kx {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kx_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  std::string root_;
};

TEST_F(FilesTest, FolderChainCreatesEveryMissingLevel) {
  const std::string deep = root_ + "/a/b/c";
  // Trailing slashes must not count as a further, empty level.
  EXPECT_TRUE(CreateFolderChain(deep + "//"));
  EXPECT_TRUE(FolderExists(root_ + "/a/b"));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_TRUE(CreateFolderChain(deep)) << "an existing chain is fine";

  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call.
  std::ofstream(root_ + "/plain") << "x";
  EXPECT_FALSE(CreateFolderChain(root_ + "/plain/sub")) << "a file in the way";
  EXPECT_FALSE(CreateFolderChain(""));
}

TEST_F(FilesTest, EnsureFileCreatesEmptyAndKeepsExisting) {
  const std::string file = root_ + "/x/y/f.dat";
  EXPECT_TRUE(EnsureFileExists(file));
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(GetFileLength(file), 0);

  std::ofstream(file) << "hello";
  EXPECT_TRUE(EnsureFileExists(file));
  EXPECT_EQ(GetFileLength(file), 5) << "existing content is kept";
  EXPECT_EQ(GetFileLength(root_ + "/missing"), 0);
  EXPECT_EQ(GetFileLength(root_), 0) << "a folder has no file length";
}

TEST_F(FilesTest, ModuleAndBaseFolders) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result, so the length has to come from n.
  const std::string path(exe, static_cast<size_t>(n));
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_EQ(GetModuleFolder(), folder);
  EXPECT_EQ(GetBaseFolder(false), folder);
  EXPECT_EQ(GetBaseFolder(true), folder.substr(0, folder.rfind('/')));
}

TEST_F(FilesTest, UserTempFolderIsCreatedOnce) {
  // The number is above the signed 32-bit maximum of 2147483647, so the folder name shows that it
  // is printed as unsigned.
  const std::string temp = GetUserTempFolder(root_, 3000000001u);
  EXPECT_EQ(temp, root_ + "/3000000001/Temp");
  EXPECT_TRUE(FolderExists(temp));
  // This file would be lost if the second call recreated the folder.
  std::ofstream(temp + "/keep") << "k";
  EXPECT_EQ(GetUserTempFolder(root_, 3000000001u), temp);
  EXPECT_TRUE(FileExists(temp + "/keep"));
}

}  // namespace
}  // namespace kx
