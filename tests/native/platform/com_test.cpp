/*
 * Checks that GUID text is parsed, formatted and compared over its full length.
 */
#include <gtest/gtest.h>

#include "platform/com.h"

namespace kx {
namespace {

TEST(Guid, ParsesAndFormatsTheRegistryForm) {
  Guid g{};
  ASSERT_TRUE(ParseGuid("{e6d3a26b-38b5-4724-895a-e35bd216f6c5}", &g));
  EXPECT_EQ(g.Data1, 0xE6D3A26Bu);
  EXPECT_EQ(g.Data2, 0x38B5);
  EXPECT_EQ(g.Data4[0], 0x89);
  EXPECT_EQ(g.Data4[7], 0xC5);
  // 32 digits, four hyphens and two braces make 38 characters; the last place holds the
  // terminator.
  char text[39];
  FormatGuid(g, text);
  EXPECT_STREQ(text, "{E6D3A26B-38B5-4724-895A-E35BD216F6C5}");

  const char* bad[] = {"", "E6D3A26B-38B5-4724-895A-E35BD216F6C5", "{E6D3A26B-38B5-4724-895AE35BD216F6C5}",
                       "{E6D3A26B-38B5-4724-895A-E35BD216F6C5}x", "{G6D3A26B-38B5-4724-895A-E35BD216F6C5}"};
  for (const char* b : bad) EXPECT_FALSE(ParseGuid(b, &g)) << b;
}

TEST(Guid, EqualityComparesAllSixteenBytes) {
  Guid a = kIidIUnknown, b = kIidIUnknown;
  EXPECT_TRUE(IsEqualGuid(a, b));
  // One flipped bit in the last byte: a comparison that stopped short would still report equality.
  b.Data4[7] ^= 1;
  EXPECT_NE(a, b);
  EXPECT_NE(kIidIUnknown, kIidIClassFactory);
}

}  // namespace
}  // namespace kx
