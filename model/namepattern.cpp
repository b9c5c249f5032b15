#include "model/namepattern.h"

#include <cstring>

#include "util/text.h"

namespace kx {

namespace {

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The fragment (folded) at `pos`, which starts a character of the name. A double-byte
// character compares exactly, so that its trail byte is never folded as a letter.
bool EqualAt(std::string_view name, size_t pos, std::string_view fragment) {
  if (name.size() - pos < fragment.size()) return false;
  for (size_t i = 0; i < fragment.size();) {
    const size_t len = GbkCharLength(fragment, i);
    if (len == 1) {
      if (Lower(name[pos + i]) != fragment[i]) return false;
    } else if (std::memcmp(name.data() + pos + i, fragment.data() + i, len) != 0) {
      return false;
    }
    i += len;
  }
  return true;
}

// Positions are the starts of the name's characters: a fragment found across two double-byte
// characters, or on a trail byte, is no match of what the user typed.
size_t FindFrom(std::string_view name, size_t from, std::string_view fragment) {
  for (size_t pos = from; pos < name.size() && name.size() - pos >= fragment.size();
       pos += GbkCharLength(name, pos)) {
    if (EqualAt(name, pos, fragment)) return pos;
  }
  return std::string_view::npos;
}

// Each fragment after the first is looked for from one character past the start of the
// previous one's match, so consecutive fragments may overlap.
bool InOrder(std::string_view name, const std::vector<std::string>& fragments) {
  size_t from = 0;
  for (const std::string& f : fragments) {
    if (from > name.size()) return false;
    const size_t at = FindFrom(name, from, f);
    if (at == std::string_view::npos) return false;
    from = at + GbkCharLength(name, at);
  }
  return true;
}

bool IsWordEdge(char c) { return c == ' ' || c == ','; }

}  // namespace

NamePattern NamePattern::Compile(std::string_view text) {
  NamePattern pattern;
  for (std::string_view word : Split(text, " ,")) {
    Alternative alternative;
    for (std::string_view conjunct : Split(word, "+&")) {
      Fragments fragments;
      for (std::string_view f : Split(conjunct, "*")) fragments.push_back(FoldCase(f));
      alternative.push_back(std::move(fragments));
    }
    pattern.alternatives_.push_back(std::move(alternative));
  }
  return pattern;
}

bool NamePattern::Matches(std::string_view name) const {
  for (const Alternative& alternative : alternatives_) {
    if (alternative.empty()) continue;  // "+" or "&" alone
    bool all = true;
    for (const Fragments& conjunct : alternative) {
      if (!InOrder(name, conjunct)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

bool SearchMatchesAll(std::string_view text) {
  const size_t at = text.find("*.*");
  if (at != std::string_view::npos) {
    const size_t end = at + 3;
    const bool before = at == 0 || IsWordEdge(text[at - 1]);
    const bool after = end == text.size() || IsWordEdge(text[end]);
    if (before && after) return true;
  }
  return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
}

std::string SearchTextOf(std::string_view typed) {
  size_t end = 0;
  for (size_t chars = 0; end < typed.size() && chars < kSearchTextChars; ++chars) end += GbkCharLength(typed, end);
  std::string text(typed.substr(0, end));
  if (text.find_first_not_of(" &+,.") == std::string::npos) text = "*.*";
  return text;
}

SearchMatcher::SearchMatcher(std::string_view text) : matchAll_(SearchMatchesAll(text)) {
  if (!matchAll_) pattern_ = NamePattern::Compile(text);
}

}  // namespace kx
