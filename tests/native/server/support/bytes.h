// Byte vectors for tests, written as hexadecimal text, and a matcher with wildcards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::servertest {

using Bytes = std::vector<uint8_t>;

// "00 00 00 96 01 05": pairs of hex digits; spaces and "|" separate, nothing else is allowed.
Bytes Hex(const std::string& text);
// Pattern text: hex pairs, "??" for any byte, and "00*64" for 64 copies of a byte.
// Empty when the bytes match; otherwise says where they differ.
std::string Mismatch(const Bytes& actual, const std::string& pattern);

void PutBE32(Bytes& b, uint32_t v);
void PutBE16(Bytes& b, uint16_t v);
void PutText(Bytes& b, const std::string& text);
// The text zero-padded (or cut) to width.
void PutField(Bytes& b, const std::string& text, size_t width);
// uint16 length, then the bytes.
void PutShort(Bytes& b, const std::string& text);
uint32_t GetBE32(const Bytes& b, size_t at);

}  // namespace kx::servertest
