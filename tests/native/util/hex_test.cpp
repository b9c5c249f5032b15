/*
 * Checks the conversion between bytes and hex text in both directions, including that decoding
 * accepts either case and leaves its output unchanged when it refuses the text.
 */
#include "util/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

TEST(Hex, BytesToTextAndBack) {
  // All 256 byte values, zero included, so the text has 512 digits and offset 508 begins the last
  // two bytes, FE FF.
  const std::string every = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
  }();
  for (bool upper : {false, true}) {
    const std::string text = HexText(every, upper);
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(0, 4), "0001");
    EXPECT_EQ(text.substr(508), upper ? "FEFF" : "feff");
    std::string back;
    ASSERT_TRUE(FromHexText(text, &back));
    EXPECT_EQ(back, every);
  }
  EXPECT_EQ(HexText(std::vector<uint8_t>{0x0A, 0xB0}), "0ab0");
  EXPECT_EQ(HexText(std::string()), "");
  std::vector<uint8_t> mixed;
  ASSERT_TRUE(FromHexText("0aB0", &mixed));
  EXPECT_EQ(mixed, (std::vector<uint8_t>{0x0A, 0xB0}));
}

TEST(Hex, BadTextIsRefusedAndLeavesTheOutputAlone) {
  // Covers odd lengths, a bad digit in either half of a pair, and spaces, a prefix and a sign,
  // which a lenient number parser would accept.
  const char* bad[] = {"0", "abc", "0g", "g0", " 0a", "0a ", "0x0a", "-1"};
  for (const char* text : bad) {
    std::string out = "kept";
    EXPECT_FALSE(FromHexText(text, &out)) << text;
    EXPECT_EQ(out, "kept") << text;
  }
  std::string empty = "kept";
  EXPECT_TRUE(FromHexText("", &empty));
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace kx
