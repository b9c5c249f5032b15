/*
 * Checks two text helpers: filling numbered or literal patterns with arguments, and cutting a tree
 * path into its parts. Both are table-like checks without shared state, and the double-byte rows
 * show that the split works on characters, not on bare bytes.
 */
#include "engine/messagetext.h"

#include <gtest/gtest.h>

#include "platform/textcodec.h"

namespace kx {
namespace {

// A place with no argument stays as written, a surplus argument is dropped, and "%x" is no place,
// so it uses up no argument: "%x %s" with "y" gives "%x y".
TEST(MessageText, PlacesTakeTheArgumentsInOrder) {
  const struct {
    const char* pattern;
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {"a %s b", {"X"}, "a X b"},
      {"%s%s", {"1", "2"}, "12"},
      {"%d of %u", {"3", "4"}, "3 of 4"},
      {"%s and %s", {"only"}, "only and %s"},  // a place without an argument stays
      {"none", {"dropped"}, "none"},
      {"100%%", {}, "100%"},
      {"%x %s", {"y"}, "%x y"},
      {"tail %", {"z"}, "tail %"},
      {"%s", {"%s"}, "%s"},  // an argument is never read as a pattern
  };
  for (const auto& c : cases) {
    std::string got;
    // A braced list has its length fixed in the source, so each argument count needs its own call;
    // the default branch passes exactly two.
    switch (c.args.size()) {
      case 0:
        got = FillText(c.pattern, {});
        break;
      case 1:
        got = FillText(c.pattern, {c.args[0]});
        break;
      default:
        got = FillText(c.pattern, {c.args[0], c.args[1]});
        break;
    }
    EXPECT_EQ(got, c.text) << c.pattern;
  }
  EXPECT_EQ(FillString(57707, {"C:\\"}), Gbk("上传失败：请选择“C:\\”下的目录或文件上传！"));
}

// Empty parts vanish, whether from leading, doubled or trailing backslashes.
TEST(MessageText, TreePathsSplitAtSingleByteBackslashesOnly) {
  const std::string root = Gbk("我的网络硬盘:");
  EXPECT_EQ(SplitTreeParts(root + "\\a\\b\\"), (std::vector<std::string>{root, "a", "b"}));
  EXPECT_EQ(SplitTreeParts(root + "\\\x81\x5C\\c"), (std::vector<std::string>{root, "\x81\x5C", "c"}));
  EXPECT_EQ(SplitTreeParts("\\\\x\\\\"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(SplitTreeParts("").empty());
}

}  // namespace
}  // namespace kx
