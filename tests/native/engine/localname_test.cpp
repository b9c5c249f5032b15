/*
 * Fixes which names may become a file in a local folder. CheckLocalName gives the verdict on a
 * name alone; JoinLocalName puts an accepted name under a folder and is tried here with names the
 * first test sees refused. Both take raw bytes that may be double-byte text, so several rows hold
 * characters whose second byte looks like a forbidden ASCII one.
 */
#include "engine/localname.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

// Where several rules could apply, the table fixes the answer: "..\evil" is a separator fault, not
// a dots one, and a colon counts as a separator. Device names match without regard to case and up
// to the first dot, so "aux.tar.gz" is refused as "aux", while "CONSOLE.txt", "COM0" and "LPT10"
// pass.
TEST(LocalName, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  const struct {
    // A std::string because one row has a zero byte inside: its explicit length 8 covers "nul",
    // the zero and "byte", where a plain literal would end after "nul".
    std::string name;
    LocalNameFault fault;
  } cases[] = {
      {"report.doc", LocalNameFault::kNone},
      {Gbk("网络硬盘.txt"), LocalNameFault::kNone},
      {"\x81\x5C.txt", LocalNameFault::kNone},  // 乗: its second byte reads as "\"
      {"\x81\x7C", LocalNameFault::kNone},      // a second byte that reads as "|"
      {".hidden", LocalNameFault::kNone},
      {"a..b", LocalNameFault::kNone},
      {"CONSOLE.txt", LocalNameFault::kNone},
      {"COM0", LocalNameFault::kNone},
      {"LPT10", LocalNameFault::kNone},
      {"", LocalNameFault::kEmpty},
      {".", LocalNameFault::kDotsOnly},
      {"..", LocalNameFault::kDotsOnly},
      {"...", LocalNameFault::kDotsOnly},
      {" . ", LocalNameFault::kDotsOnly},
      {"..\\evil", LocalNameFault::kSeparator},
      {"../evil", LocalNameFault::kSeparator},
      {"sub\\file", LocalNameFault::kSeparator},
      {"C:evil", LocalNameFault::kSeparator},
      {"file.txt:stream", LocalNameFault::kSeparator},
      {"a*b", LocalNameFault::kReserved},
      {"a?b", LocalNameFault::kReserved},
      {"a\"b", LocalNameFault::kReserved},
      {"a<b", LocalNameFault::kReserved},
      {"a>b", LocalNameFault::kReserved},
      {"a|b", LocalNameFault::kReserved},
      {"tab\there", LocalNameFault::kControl},
      {"line\nbreak", LocalNameFault::kControl},
      {std::string("nul\0byte", 8), LocalNameFault::kControl},
      {"del\x7F", LocalNameFault::kControl},
      {"CON", LocalNameFault::kDeviceName},
      {"con", LocalNameFault::kDeviceName},
      {"Nul.txt", LocalNameFault::kDeviceName},
      {"PRN ", LocalNameFault::kDeviceName},
      {"aux.tar.gz", LocalNameFault::kDeviceName},
      {"COM1", LocalNameFault::kDeviceName},
      {"lpt9.log", LocalNameFault::kDeviceName},
      {"CONIN$", LocalNameFault::kDeviceName},
      {"conout$.x", LocalNameFault::kDeviceName},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckLocalName(c.name), c.fault) << c.name;
}

TEST(LocalName, JoinsWithOneSeparatorAndLeavesTheOutputAloneOnRefusal) {
  const std::string sep(1, kPathSeparator);
  std::string out;
  ASSERT_TRUE(JoinLocalName("/tmp/down", "a.txt", &out));
  EXPECT_EQ(out, "/tmp/down" + sep + "a.txt");
  ASSERT_TRUE(JoinLocalName("/tmp/down//", "a.txt", &out));
  EXPECT_EQ(out, "/tmp/down" + sep + "a.txt");
  // A folder ending in a double-byte character whose trail byte is 0x5C keeps that byte.
  ASSERT_TRUE(JoinLocalName("/tmp/\x81\x5C", "a", &out));
  EXPECT_EQ(out, "/tmp/\x81\x5C" + sep + "a");

  // The marker must outlive all five refusals below, so a caller can keep its old path when a join
  // fails.
  out = "kept";
  EXPECT_FALSE(JoinLocalName("/tmp/down", "..\\evil", &out));
  EXPECT_FALSE(JoinLocalName("/tmp/down", "CON", &out));
  EXPECT_FALSE(JoinLocalName("/tmp/down", "..", &out));
  EXPECT_FALSE(JoinLocalName("", "a.txt", &out)) << "no folder: the name alone would be relative";
  EXPECT_FALSE(JoinLocalName("\\\\", "a.txt", &out));
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace kx
