/*
 * Converts bytes to hex text and back, with one template serving both the string and the vector
 * output.
 */
#include "util/hex.h"

#include <utility>

namespace kx {
namespace {

template <typename Out>
bool Decode(std::string_view text, Out* out) {
  if (text.size() % 2 != 0) return false;
  // Decodes into a local buffer, so that a bad digit leaves *out untouched.
  Out bytes(text.size() / 2, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigitValue(text[2 * i]);
    const int lo = HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "4f" gives 4 * 16 + 15 = 79.
    bytes[i] = static_cast<typename Out::value_type>(hi * 16 + lo);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace

std::string HexText(const void* data, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Outside the range 0 to 15, so Decode can tell a bad character from the digit 0.
  return -1;
}

bool FromHexText(std::string_view text, std::string* bytes) { return Decode(text, bytes); }
bool FromHexText(std::string_view text, std::vector<uint8_t>* bytes) { return Decode(text, bytes); }

}  // namespace kx
