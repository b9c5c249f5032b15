/*
 * Checks that string table entries arrive as GBK bytes and that text converts between UTF-8 and
 * GBK in both directions.
 */
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

TEST(StringTable, LoadsGbkBytes) {
  EXPECT_EQ(LoadKxString(57643), "\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC");  // 网络硬盘
  EXPECT_EQ(LoadKxString(57643), Gbk("网络硬盘"));
  EXPECT_EQ(LoadKxString(1), "");
}

TEST(TextCodec, ConvertsBothWaysAndRejectsBadBytes) {
  struct Case {
    const char* utf8;
    const char* gbk;
  };
  // The four characters take eight bytes in GBK, two each, against twelve in UTF-8.
  const Case cases[] = {{"", ""}, {"abc", "abc"}, {"网络硬盘", "\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Utf8ToGbk(c.utf8, &out));
    EXPECT_EQ(out, c.gbk);
    ASSERT_TRUE(GbkToUtf8(c.gbk, &out));
    EXPECT_EQ(out, c.utf8);
  }
  // Both failures must leave out untouched, so a caller's earlier value survives a bad conversion.
  std::string out = "kept";
  EXPECT_FALSE(Utf8ToGbk("\xFF\xFE", &out));
  EXPECT_FALSE(GbkToUtf8("\xCD", &out)) << "a lead byte without its trail byte";
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace kx
