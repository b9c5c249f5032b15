/*
 * Holds the text helpers to tables of fixed inputs and exact results: sizes, grouped counts,
 * dates, item names, hex, user numbers and gender. The helpers are called directly, and no state
 * passes from one test to another. Expected texts beyond ASCII go through Gbk, so the bytes
 * compared are GBK. The table loops stream the input into the failure message, which names the row
 * that broke.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/textcodec.h"

namespace kx {
namespace {

// The unit follows the byte count before rounding: 1048575 is one byte short of a megabyte, so it
// stays in KB and rounds up to 1024.00. No unit lies above MB, hence 4096.00 MB for the largest
// count.
TEST(SizeText, UnitsChangeAtKilobyteAndMegabyte) {
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Byte"},
      {1023, "1023 Byte"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1234567, "1.18 MB"},
      {0xFFFFFFFFu, "4096.00 MB"},
      // Exact ties (1.125 and 1.375): both builds' C libraries must round them alike, to even.
      {1152, "1.12 KB"},
      {1408, "1.38 KB"},
      {1179648, "1.12 MB"},
      {1441792, "1.38 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// Groups after the first keep their zeros, so 1001 gives 1,001 and not 1,1.
TEST(SizeText, ByteCountWithSeparators) {
  const struct {
    uint32_t count;
    const char* grouped;
  } cases[] = {
      {0, "0"},  // regression: an empty file gave an empty digit text
      {5, "5"},
      {999, "999"},
      {1000, "1,000"},
      {1001, "1,001"},
      {100000, "100,000"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {4294967295u, "4,294,967,295"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupThousands(c.count), c.grouped) << c.count;

  EXPECT_EQ(FormatSizeWithBytes(1234567), Gbk("1.18 MB(1,234,567 字节)"));
  EXPECT_EQ(FormatSizeWithBytes(0), Gbk("0 Byte(0 字节)"));
}

TEST(DateTimeText, LocalTimeInTheResourceText) {
  std::tm local = {};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. Starting from local time keeps the
  // expected text the same in whatever time zone the test runs.
  local.tm_year = 2008 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const time_t t = std::mktime(&local);
  ASSERT_NE(t, static_cast<time_t>(-1));
  EXPECT_EQ(FormatDateTime(t), Gbk("2008年3月5日 07:08:09 ")) << "the trailing space belongs to the text";
}

TEST(ItemName, NineCharactersAreRefused) {
  for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "?"}) {
    EXPECT_FALSE(IsValidItemName(bad)) << bad;
  }
  const std::string good[] = {"", "a b", "report.txt", Gbk("我的文档"),
                              // GBK characters whose second byte reads as "\" and "|"
                              "\x81\x5C", "\x81\x7C.txt"};
  for (const std::string& name : good) EXPECT_TRUE(IsValidItemName(name)) << name;
  // The scan must step over 81 5C as one character and still catch the 5C behind it.
  EXPECT_FALSE(IsValidItemName("\x81\x5C\\")) << "a real backslash after the character";
}

// The service's rule, with the fault kinds kxdisk explains before it sends anything.
TEST(ItemName, StoredNamesAreWholeGbkCharactersOrPrintableAscii) {
  struct Case {
    std::string name;
    StoredNameFault fault;
  };
  const Case cases[] = {
      {Gbk("报告.txt"), StoredNameFault::kNone},
      {"\x81\x5C.txt", StoredNameFault::kNone},  // a trail byte that reads as "\"
      {std::string(255, 'n'), StoredNameFault::kNone},
      {"", StoredNameFault::kEmpty},
      {std::string(256, 'n'), StoredNameFault::kTooLong},
      {"..", StoredNameFault::kDotsOrSpaces},
      {"  ", StoredNameFault::kDotsOrSpaces},
      {"a?b", StoredNameFault::kReserved},
      {Gbk("€.txt"), StoredNameFault::kLoneByte},  // the single byte 0x80
      {"x\x81", StoredNameFault::kLoneByte},
      {"tab\t", StoredNameFault::kLoneByte},
  };
  // Pins the euro sign to one byte, without which its row above would not test a lone byte.
  ASSERT_EQ(Gbk("€"), "\x80");
  for (const Case& c : cases) {
    EXPECT_EQ(c.fault, CheckStoredItemName(c.name)) << c.name;
    EXPECT_EQ(c.fault == StoredNameFault::kNone, IsStorableItemName(c.name)) << c.name;
  }
}

TEST(HexText, TwoUpperCaseDigitsPerByte) {
  std::string bytes("\x0A\xFF", 2);
  ToHexText(&bytes);
  EXPECT_EQ(bytes, "0AFF");
  std::string zeros(3, '\0');
  ToHexText(&zeros);
  EXPECT_EQ(zeros, "000000");
  std::string empty;
  ToHexText(&empty);
  EXPECT_EQ(empty, "");
}

// 4294967296 would wrap to 0 in 32 bits and must be refused instead. The row with leading zeros is
// refused although its value would fit.
TEST(UserNumber, DecimalFrom1To4294967295Only) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t uin;
  };
  const Case cases[] = {{"1", true, 1},
                        {"10001", true, 10001},
                        {"0004294967295", false, 0},
                        {"4294967295", true, 4294967295u},
                        {"4294967296", false, 0},
                        {"0", false, 0},
                        {"", false, 0},
                        {"12a", false, 0},
                        {"-1", false, 0},
                        {" 1", false, 0},
                        {"99999999999", false, 0}};
  for (const Case& c : cases) {
    // No row expects 7, so finding it afterwards proves that a refused text left the output
    // untouched.
    uint32_t uin = 7;
    EXPECT_EQ(c.ok, ParseUserNumber(c.text, &uin)) << c.text;
    EXPECT_EQ(c.ok ? c.uin : 7u, uin) << c.text;
  }
}

TEST(Gender, MaleFemaleOther) {
  EXPECT_EQ(GenderCode(Gbk("男")), 0);
  EXPECT_EQ(GenderCode(Gbk("女")), 1);
  EXPECT_EQ(GenderCode(""), 2);
  EXPECT_EQ(GenderCode(Gbk("男 ")), 2);
}

}  // namespace
}  // namespace kx
