// The search text's rules: alternatives, conjuncts and ordered fragments, the texts that match
// everything, case folding of ASCII letters only, and the bar's 50-character cut.
#include <gtest/gtest.h>

#include <string>

#include "model/namepattern.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

struct Case {
  const char* text;  // UTF-8, converted to GBK as the bar would send it
  const char* name;  // UTF-8
  bool match;
};

// A text against a name, through the matcher the walk uses.
TEST(NamePattern, EdgeCasesOfTheSearchText) {
  const Case cases[] = {
      // Blanks and commas separate alternatives.
      {"doc,txt", "a.doc", true},
      {"doc,txt", "b.txt", true},
      {"doc,txt", "b.xls", false},
      {"doc txt", "b.txt", true},
      {"doc  ,, txt", "a.doc", true},
      // "+" and "&" join words that must all appear, in any order.
      {"doc+2006", "2006年.doc", true},
      {"doc+2006", "a.doc", false},
      {"doc&2006", "2006.doc", true},
      {"doc&2006", "2005.doc", false},
      {"+", "a.doc", false},  // an alternative without conjuncts never matches
      {"&&", "a", false},
      {"x +", "x", true},
      // "*" splits fragments found in order; each may start inside the previous one.
      {"a*b", "a-b", true},
      {"a*b", "b-a", false},
      {"ab*b", "ab", true},
      {"ab*ab", "ab", false},  // the next fragment starts one character on, not at the same place
      {"abc*bd", "abc", false},  // a fragment longer than the rest of the name
      {"a**b", "ab", true},
      {"x*", "ax", true},
      // "*.*" as a word, or only "*", make every item a result.
      {"report *.*", "anything", true},
      {"*.*,x", "noext", true},
      {"*.*", "", true},
      {"***", "noext", true},
      {"x*.*y", "x.y", true},  // fragments "x", ".", "y"
      {"x*.*y", "xy", false},
      {"x*.*y", "x.z", false},
      {"a*.*b *.*", "ab", false},  // the first "*.*" is no word: a pattern
      {"a*.*b *.*", "q.r", true},
      // Case folded for ASCII letters only; other bytes compared as they are.
      {"ABC", "abc.txt", true},
      {"abc", "ABC.TXT", true},
      {"文档", "我的文档.doc", true},
      {"文档", "我的文件.doc", false},
      {"我的*DOC", "我的文档.doc", true},
      // A trail byte is never a letter, and no match straddles two characters.
      {"a", "乤", false},   // 0x81 0x61
      {"A", "丄", false},   // 0x81 0x41
      {"ab", "乤b", false},
      {"乤b", "x乤B", true},
      {"奈", "文文", false},  // 0xC4 0xCE across "文" "文" (0xCE 0xC4 0xCE 0xC4)
      {"文*文", "文文", true},
  };
  for (const Case& c : cases) {
    const std::string text = Gbk(c.text);
    const std::string name = Gbk(c.name);
    ASSERT_FALSE(text.empty() && *c.text) << c.text;
    EXPECT_EQ(c.match, SearchMatcher(text).Matches(name)) << "'" << c.text << "' against \"" << c.name << "\"";
  }
}

TEST(NamePattern, WhichTextsMatchEverything) {
  const struct {
    const char* text;
    bool all;
  } cases[] = {
      {"*.*", true},     {"a *.*", true},   {"*.*,a", true}, {"a,*.* b", true}, {"*", true},
      {"**", true},      {"x*.*y", false},  {"a*.*", false}, {"*.*a", false},   {"", false},
      {"*.* *", true},   {"*.**", false},  // "*.*" followed by "*" is no word of its own
  };
  for (const auto& c : cases) EXPECT_EQ(c.all, SearchMatchesAll(c.text)) << "'" << c.text << "'";
}

TEST(NamePattern, TheBarCutsAtFiftyCharactersAndReadsPunctuationAsEverything) {
  EXPECT_EQ("*.*", SearchTextOf(""));
  EXPECT_EQ("*.*", SearchTextOf(",  &."));
  EXPECT_EQ("*.*", SearchTextOf("+&,. "));
  EXPECT_EQ("a.", SearchTextOf("a."));
  EXPECT_TRUE(SearchMatcher(SearchTextOf(",  &.")).matchAll());

  EXPECT_EQ(std::string(50, 'x'), SearchTextOf(std::string(60, 'x')));
  // Double-byte characters count as one and are never cut in half.
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += Gbk("文");
  EXPECT_EQ(100u, SearchTextOf(wide).size());
  const std::string mixed = "a" + wide;
  EXPECT_EQ(1u + 49 * 2, SearchTextOf(mixed).size());
}

}  // namespace
}  // namespace kx
