// Local names natively: with the conversion on, the engines' GBK paths reach the file system
// in UTF-8 and folder listings come back in GBK; off, bytes pass unchanged.
#include "platform/posix/localnames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/localfile.h"
#include "platform/paths.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

class LocalNames : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxlocalnamesXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
  }
  void TearDown() override {
    SetLocalNamesUtf8(false);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(LocalNames, GbkPathsReachTheFileSystemInUtf8AndListingsComeBackInGbk) {
  SetLocalNamesUtf8(true);
  const std::string folder = dir + "/" + Gbk("子目录");
  ASSERT_TRUE(MakeFolder(folder));
  LocalFile file;
  ASSERT_TRUE(file.Open(folder + "/" + Gbk("报告.txt"), LocalFile::Mode::kCreate));
  ASSERT_EQ(3u, file.Write("abc", 3));
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(dir + "/子目录/报告.txt")) << "UTF-8 on the file system";
  EXPECT_EQ(3, FileSizeOf(folder + "/" + Gbk("报告.txt")));
  EXPECT_TRUE(HasSubfolder(dir, Gbk("子目录")));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(folder, &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(Gbk("报告.txt"), entries[0].name);
  EXPECT_TRUE(RenameFile(folder + "/" + Gbk("报告.txt"), folder + "/" + Gbk("新.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir + "/子目录/新.txt"));
  EXPECT_TRUE(RemoveFile(folder + "/" + Gbk("新.txt")));

  // A name with no GBK form is listed as it is, and opens as it is.
  std::ofstream(dir + "/\xF0\x9F\x98\x80.txt") << "x";
  ASSERT_TRUE(ListFolder(dir, &entries));
  bool raw = false;
  for (const FolderEntry& e : entries) raw = raw || e.name == "\xF0\x9F\x98\x80.txt";
  EXPECT_TRUE(raw);
  EXPECT_EQ(1, FileSizeOf(dir + "/\xF0\x9F\x98\x80.txt"));
}

TEST_F(LocalNames, OffTheBytesPassUnchanged) {
  const std::string gbkName = dir + "/" + Gbk("报告.txt");
  EXPECT_EQ(gbkName, SystemPath(gbkName));
  EXPECT_TRUE(CreateFileIfMissing(gbkName));
  EXPECT_FALSE(std::filesystem::exists(dir + "/报告.txt"));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir, &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(Gbk("报告.txt"), entries[0].name);
}

}  // namespace
}  // namespace kx
