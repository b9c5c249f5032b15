// The HTTP side's range reading and the play list's text, in process.
#include <gtest/gtest.h>

#include "platform/textcodec.h"
#include "server/accounts/content_service.h"
#include "server/commands/play_list.h"

namespace kx::server {
namespace {

TEST(ContentRanges, OneRangeIsClampedSeveralOrMalformedGiveTheWholeFile) {
  struct Case {
    const char* header;
    bool satisfiable;
    bool partial;
    uint64_t from, length;
  };
  const Case cases[] = {
      {"", true, false, 0, 1000},
      {"bytes=0-99", true, true, 0, 100},
      {"bytes=900-", true, true, 900, 100},
      {"bytes=-10", true, true, 990, 10},
      {"bytes=-5000", true, true, 0, 1000},
      {"bytes=990-5000", true, true, 990, 10},
      {"bytes=999-999", true, true, 999, 1},
      {"bytes=1000-", false, false, 0, 0},
      {"bytes=-0", false, false, 0, 0},
      {"bytes=0-9,20-29", true, false, 0, 1000},
      {"bytes=9-0", true, false, 0, 1000},
      {"bytes=a-b", true, false, 0, 1000},
      {"items=0-9", true, false, 0, 1000},
      {"bytes=-", true, false, 0, 1000},
      // A first byte past the end, however many digits it has, cannot be served.
      {"bytes=99999999999999999999-", false, false, 0, 0},
      {"bytes=9223372036854775807-", false, false, 0, 0},
      {"bytes=18446744073709551616-", false, false, 0, 0},
      {"bytes=0000000000000000000000990-", true, true, 990, 10},
      {"bytes=10-99999999999999999999", true, true, 10, 990},
      {"bytes=-99999999999999999999", true, true, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    uint64_t from = 7, length = 7;
    bool partial = true;
    ASSERT_EQ(c.satisfiable, PickRange(c.header, 1000, &from, &length, &partial));
    if (!c.satisfiable) continue;
    EXPECT_EQ(c.partial, partial);
    EXPECT_EQ(c.from, from);
    EXPECT_EQ(c.length, length);
  }
}

TEST(PlayListText, NamesBecomeAsciiCharacterReferences) {
  EXPECT_EQ("&#27468; a&amp;b &lt;c&gt; &quot;d&quot;", XmlText(Gbk("歌 a&b <c> \"d\"")));
  EXPECT_EQ("x y", XmlText("x\x01y")) << "no control characters in XML";
  // A lone 0x81 is the first half of a GBK pair; it becomes 65533, U+FFFD, instead of being
  // dropped.
  EXPECT_EQ("&#65533;", XmlText("\x81")) << "bytes that are not GBK";
  const std::string asx = AsxPlayList({{Gbk("一"), "http://h/p/ab"}});
  EXPECT_EQ(
      "<asx version=\"3.0\">\r\n  <entry>\r\n    <title>&#19968;</title>\r\n    <ref href=\"http://h/p/ab\"/>\r\n"
      "  </entry>\r\n</asx>\r\n",
      asx);
}

}  // namespace
}  // namespace kx::server
