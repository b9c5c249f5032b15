// The name patterns of the disk search: words separated by blanks or commas are alternatives,
// "+" and "&" join words that must all appear, "*" splits fragments found in order. Texts are
// GBK bytes; ASCII letters compare without regard to case, every other byte as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The search text's limit, in characters (a double-byte character is one).
constexpr size_t kSearchTextChars = 50;

class NamePattern {
 public:
  NamePattern() = default;
  static NamePattern Compile(std::string_view text);

  bool Matches(std::string_view name) const;
  bool Empty() const { return alternatives_.empty(); }

 private:
  using Fragments = std::vector<std::string>;  // folded
  using Alternative = std::vector<Fragments>;  // conjuncts
  std::vector<Alternative> alternatives_;
};

// True when every item walked is a result: "*.*" standing as a word of its own where it first
// occurs, or a text of "*" characters only.
bool SearchMatchesAll(std::string_view text);

// What the search bar sends for a typed text: cut to kSearchTextChars characters, and "*.*"
// when nothing but blanks, "&", "+", "," and "." is left.
std::string SearchTextOf(std::string_view typed);

// Matches every name for a match-all text, else by the compiled pattern.
class SearchMatcher {
 public:
  explicit SearchMatcher(std::string_view text);
  bool Matches(std::string_view name) const { return matchAll_ || pattern_.Matches(name); }
  bool matchAll() const { return matchAll_; }

 private:
  bool matchAll_ = false;
  NamePattern pattern_;
};

}  // namespace kx
