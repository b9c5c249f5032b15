/*
 * Converts 30-byte id fields to and from file keys and folder numbers. The decoders refuse an
 * empty value or one followed by anything but zeros, and set their output only on success.
 */
#include "protocol/idfields.h"

#include "protocol/bytestream.h"

namespace kx {

bool DecodeFileKey(const uint8_t field[kItemIdSize], std::string* key) {
  size_t n = 0;
  while (n < kItemIdSize && field[n] >= 0x21 && field[n] <= 0x7E) ++n;
  if (n == 0) return false;
  for (size_t i = n; i < kItemIdSize; ++i) {
    if (field[i] != 0) return false;
  }
  key->assign(reinterpret_cast<const char*>(field), n);
  return true;
}

bool DecodeFolderField(const uint8_t field[kItemIdSize], uint32_t* folder) {
  size_t n = 0;
  uint64_t v = 0;
  while (n < kItemIdSize && field[n] >= '0' && field[n] <= '9') {
    v = v * 10 + (field[n] - '0');
    // Tested after each digit, so v stays far below 64 bits even with 30 digits: "4294967295"
    // passes, "4294967296" does not.
    if (v > 0xFFFFFFFFull) return false;
    ++n;
  }
  if (n == 0) return false;
  for (size_t i = n; i < kItemIdSize; ++i) {
    if (field[i] != 0) return false;
  }
  *folder = static_cast<uint32_t>(v);
  return true;
}

void WriteFolderField(ByteStream& out, uint32_t folder) { out.WriteFixedText(std::to_string(folder), kItemIdSize); }

void WriteFileKey(ByteStream& out, const std::string& key) { out.WriteFixedText(key, kItemIdSize); }

}  // namespace kx
