// Remote paths: display names between "/" relative to the own root, a friend's share as
// UIN:/path, UTF-8 in and GBK out; and the item a path names in the model.
#include "cli/remotepath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/diskdatamanager.h"
#include "platform/textcodec.h"

namespace kx::cli {
namespace {

TEST(KxdiskRemotePath, NamesAreSplitOnSlashesAndWrittenInGbk) {
  struct Case {
    const char* text;
    uint32_t friendUin;
    std::vector<std::string> names;  // UTF-8
    const char* shown;
  };
  // Empty parts between slashes are dropped, so leading, doubled and trailing slashes do not
  // change the path. A friendUin of 0 means the own disk. The last column is the normal form that
  // RemotePathText gives back, not the input: the own root reads "/", other own paths have no
  // leading slash.
  const Case cases[] = {
      {"", 0, {}, "/"},
      {"/", 0, {}, "/"},
      {"我的文档/a.txt", 0, {"我的文档", "a.txt"}, "我的文档/a.txt"},
      {"/我的文档//a.txt/", 0, {"我的文档", "a.txt"}, "我的文档/a.txt"},
      {"10002:/共享资料/b", 10002, {"共享资料", "b"}, "10002:/共享资料/b"},
      {"10002:", 10002, {}, "10002:/"},
      {"4294967295:/x", 4294967295u, {"x"}, "4294967295:/x"},
      // Only digits and a colon before "/" or the end make a friend's share.
      {"2024:notes", 0, {"2024:notes"}, "2024:notes"},
      {"a:/b", 0, {"a:", "b"}, "a:/b"},
      {"x/10002:/y", 0, {"x", "10002:", "y"}, "x/10002:/y"},
      {"名字 with spaces", 0, {"名字 with spaces"}, "名字 with spaces"},
  };
  for (const Case& c : cases) {
    RemotePath path;
    std::string error;
    ASSERT_TRUE(ParseRemotePath(c.text, &path, &error)) << c.text << ": " << error;
    EXPECT_EQ(c.friendUin, path.friendUin) << c.text;
    ASSERT_EQ(c.names.size(), path.names.size()) << c.text;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(Gbk(c.names[i]), path.names[i]) << c.text;
    EXPECT_EQ(c.shown, RemotePathText(path)) << c.text;
  }
}

TEST(KxdiskRemotePath, RefusesWhatCannotNameAnItem) {
  struct Case {
    const char* text;
    const char* error;
  };
  // 0 is refused as a user number because it already marks the own disk, and 4294967296 is one
  // more than 32 bits hold. The last two rows fail differently inside: the first is valid UTF-8
  // for a character that GBK lacks, the second is not UTF-8 at all.
  const Case cases[] = {
      {"..", "does not name"},
      {"a/./b", "does not name"},
      {"10002:/../x", "does not name"},
      {"0:/x", "not a user number"},
      {"4294967296:/x", "not a user number"},
      {"\xF0\x9F\x98\x80", "GBK"},
      {"a/\xFF\xFE", "GBK"},
  };
  for (const Case& c : cases) {
    RemotePath path;
    std::string error;
    EXPECT_FALSE(ParseRemotePath(c.text, &path, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << ": " << error;
  }
}

// The tree holds a folder with a subfolder and a file in it, and at the root a file and a folder
// that share one name.
TEST(KxdiskRemotePath, ResolvesInTheTreeByExactNameFoldersFirst) {
  CKxDiskDataManager model(nullptr, "/nonexistent");
  DiskListing listing;
  auto dir = [&](uint32_t id, uint32_t parent, const char* name) {
    DiskDirEntry d;
    d.id = id;
    d.parentId = parent;
    d.name = Gbk(name);
    listing.dirs.push_back(d);
  };
  auto file = [&](const char* key, uint32_t parent, const char* name) {
    DiskFileEntry f;
    std::memcpy(f.key.bytes, key, std::strlen(key));
    f.parentId = parent;
    f.name = Gbk(name);
    listing.files.push_back(f);
  };
  dir(100, 0, "资料");
  dir(101, 100, "深");
  file("K1", 101, "报告.txt");
  file("K2", 0, "同名");
  dir(102, 0, "同名");
  model.ApplyRootListing(listing);

  auto resolve = [&](const char* text, bool preferFile = false) -> const DiskItem* {
    RemotePath path;
    std::string error;
    // A path that does not parse fails the test here, so a null result below means that the path
    // was well formed but names nothing in the model.
    EXPECT_TRUE(ParseRemotePath(text, &path, &error)) << error;
    return ResolvePath(model, path, preferFile);
  };
  EXPECT_EQ(model.OwnRoot(), resolve("/"));
  ASSERT_NE(nullptr, resolve("资料/深/报告.txt"));
  EXPECT_EQ(Gbk("报告.txt"), resolve("资料/深/报告.txt")->name);
  EXPECT_EQ(101u, resolve("资料/深/")->DirId());
  EXPECT_EQ(nullptr, resolve("资料/报告.txt")) << "only the named folder is looked in";
  EXPECT_EQ(nullptr, resolve("资料/深/报告.txt/more")) << "a file holds nothing";
  EXPECT_EQ(nullptr, resolve("资料/深/报告.TXT"));
  EXPECT_EQ(nullptr, resolve("10002:/资料")) << "the friend is not listed";
  // Both the file and the folder match this name. The folder wins unless the caller asks for the
  // file.
  ASSERT_NE(nullptr, resolve("同名"));
  EXPECT_TRUE(resolve("同名")->IsDirectory());
  EXPECT_FALSE(resolve("同名", true)->IsDirectory());
}

TEST(KxdiskRemotePath, ItemNamesHoldNoSeparator) {
  std::string gbk;
  std::string error;
  EXPECT_TRUE(ParseItemName("新名字.txt", &gbk, &error));
  EXPECT_EQ(Gbk("新名字.txt"), gbk);
  // A GBK trail byte that reads as "\\" or "|" is part of a character, not a separator.
  EXPECT_TRUE(ParseItemName("乗车", &gbk, &error)) << error;
  // The first character takes two bytes in GBK and the second of them is 0x5C, the code of the
  // backslash. A check that went through the converted name byte by byte would refuse it.
  EXPECT_EQ('\\', gbk[1]);
  // A new name is held to stricter rules than a path: a:b is refused here, while 2024:notes is
  // accepted above as the name of an existing item.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "a*", "a?", "\"a\"", "<a>", "a|b", "\xF0\x9F\x98\x80"}) {
    EXPECT_FALSE(ParseItemName(bad, &gbk, &error)) << bad;
  }
}

}  // namespace
}  // namespace kx::cli
