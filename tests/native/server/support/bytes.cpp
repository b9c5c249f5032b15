/*
 * Turns hexadecimal text into bytes, compares bytes with patterns and builds or reads big-endian
 * message fields. Hex and Mismatch share one parser, which yields runs of a value and a count; Hex
 * expands the runs, while Mismatch walks them along the actual bytes. Malformed text throws, so a
 * typing error in a test is not mistaken for a difference in the data. The Put functions append to
 * the vector, so the order of calls is the order on the wire.
 */
#include "tests/native/server/support/bytes.h"

#include <cstdio>
#include <stdexcept>

namespace kx::servertest {
namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One element: a byte value (-1 for any) and how often it repeats.
struct Element {
  int value;
  size_t count;
};

std::vector<Element> ParsePattern(const std::string& text) {
  std::vector<Element> out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '|' || c == '\n') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) throw std::invalid_argument("odd hex text: " + text);
    int value;
    if (text[i] == '?' && text[i + 1] == '?') {
      value = -1;
    } else {
      int hi = Digit(text[i]);
      int lo = Digit(text[i + 1]);
      if (hi < 0 || lo < 0) throw std::invalid_argument("bad hex text: " + text);
      value = hi * 16 + lo;
    }
    i += 2;
    size_t count = 1;
    if (i < text.size() && text[i] == '*') {
      // The increment steps over the "*", leaving i on the first digit of the count.
      size_t end = ++i;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      count = std::stoul(text.substr(i, end - i));
      i = end;
    }
    out.push_back(Element{value, count});
  }
  return out;
}

}  // namespace

Bytes Hex(const std::string& text) {
  Bytes out;
  for (const Element& e : ParsePattern(text)) {
    if (e.value < 0) throw std::invalid_argument("wildcard in a byte vector");
    out.insert(out.end(), e.count, static_cast<uint8_t>(e.value));
  }
  return out;
}

// Only the first difference is reported. `at` counts bytes across all runs, so the offset in the
// message is the one in the whole vector.
std::string Mismatch(const Bytes& actual, const std::string& pattern) {
  size_t at = 0;
  for (const Element& e : ParsePattern(pattern)) {
    for (size_t k = 0; k < e.count; ++k, ++at) {
      if (at >= actual.size()) return "ends after " + std::to_string(actual.size()) + " bytes";
      if (e.value >= 0 && actual[at] != e.value) {
        char text[96];
        std::snprintf(text, sizeof(text), "byte %zu is %02X, expected %02X", at, actual[at], e.value);
        return text;
      }
    }
  }
  if (at != actual.size()) return std::to_string(actual.size() - at) + " bytes more than expected";
  return "";
}

void PutBE32(Bytes& b, uint32_t v) {
  // The shift must be signed, because the loop ends when it reaches -8. 0x96 is appended as 00 00
  // 00 96.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void PutBE16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void PutText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

void PutField(Bytes& b, const std::string& text, size_t width) {
  // With width 5, "abc" becomes 61 62 63 00 00; with width 2 it is cut to 61 62.
  for (size_t i = 0; i < width; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void PutShort(Bytes& b, const std::string& text) {
  // The length field has 16 bits, so the text may have at most 65535 bytes.
  PutBE16(b, static_cast<uint16_t>(text.size()));
  PutText(b, text);
}

uint32_t GetBE32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("read past the body");
  // Widening to uint32_t before the shift keeps a top byte of 0x80 or more out of the sign bit of
  // an int.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace kx::servertest
