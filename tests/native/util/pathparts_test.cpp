/*
 * Checks how paths are split into file name, folder and parent, and how the extension is found.
 * Backslash paths are GBK text, where a backslash byte can be half of a character, so splitting
 * must go by characters.
 */
#include "util/pathparts.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

struct Case {
  std::string path;
  std::string name, folder, parent;
};

void Check(const Case& c) {
  EXPECT_EQ(GetFileNamePart(c.path), c.name) << "file name of " << c.path;
  EXPECT_EQ(GetFolderPart(c.path), c.folder) << "folder of " << c.path;
  EXPECT_EQ(GetParentPath(c.path), c.parent) << "parent of " << c.path;
}

TEST(PathParts, BackslashPaths) {
  // The name and folder ignore trailing separators and spaces, but the parent is cut at the last
  // separator as it stands: "C:\dir\sub\" has the parent "C:\dir\sub". Without a separator, or
  // with one just at the start, all three are empty.
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt", "C:\\dir\\", "C:\\dir"},
      {"C:\\dir\\file.txt\\ ", "file.txt", "C:\\dir\\", "C:\\dir\\file.txt"},
      {"C:\\dir\\sub\\", "sub", "C:\\dir\\", "C:\\dir\\sub"},
      {"file.txt", "", "", ""},
      {"\\file.txt", "", "", ""},
      {"", "", "", ""},
      {"a\\b", "b", "a\\", "a"},
      // A tree path: the root and a folder key.
      {"\xCE\xD2\xB5\xC4\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC:\\12\\", "12",
       "\xCE\xD2\xB5\xC4\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC:\\", "\xCE\xD2\xB5\xC4\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC:\\12"},
      // A GBK character whose trail byte is 0x5C is neither trimmed nor split.
      {"C:\\dir\\\x81\x5C", "\x81\x5C", "C:\\dir\\", "C:\\dir"},
      {"C:\\\x81\x5C\\f", "f", "C:\\\x81\x5C\\", "C:\\\x81\x5C"},
  };
  for (const Case& c : cases) Check(c);
}

#if !defined(_WIN32)
TEST(PathParts, NativePathsSplitAtSlash) {
  // The rule for a lone leading separator holds here as well, so "/file" gives three empty parts.
  const Case cases[] = {
      {"/tmp/dir/file.txt", "file.txt", "/tmp/dir/", "/tmp/dir"},
      {"/tmp/dir/", "dir", "/tmp/", "/tmp/dir"},
      {"/file", "", "", ""},
  };
  for (const Case& c : cases) Check(c);
}
#endif

TEST(PathParts, Extension) {
  // The last dot decides, even at the very start: ".hidden" has the extension "hidden", and a
  // final dot gives an empty one.
  const std::pair<const char*, const char*> cases[] = {
      {"Link.url", "url"}, {"noext", ""}, {"a.tar.gz", "gz"}, {"trailing.", ""}, {".hidden", "hidden"}};
  for (const auto& c : cases) EXPECT_EQ(GetExtension(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace kx
