// Hexadecimal text of byte strings, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Two digits per byte, lower case unless `upper`.
std::string HexText(const void* data, size_t n, bool upper = false);
inline std::string HexText(std::string_view bytes, bool upper = false) {
  return HexText(bytes.data(), bytes.size(), upper);
}
inline std::string HexText(const std::vector<uint8_t>& bytes, bool upper = false) {
  return HexText(bytes.data(), bytes.size(), upper);
}

// The value of a digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Two digits of either case per byte. False on an odd length or any other character; the
// output is then left as it was.
bool FromHexText(std::string_view text, std::string* bytes);
bool FromHexText(std::string_view text, std::vector<uint8_t>* bytes);

}  // namespace kx
