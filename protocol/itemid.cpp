/*
 * Converts folder numbers between the decimal text used on the wire and the four-byte binary form
 * the client keeps, and makes temporary ids from one counter shared by the process. Both forms
 * live in the same 30-byte ItemId and nothing in it tells them apart, so FolderNumber gives the
 * right number only for an id in the binary form.
 */
#include "protocol/itemid.h"

#include <atomic>
#include <cstdio>

#include "protocol/bytestream.h"

namespace kx {
namespace {

std::atomic<uint32_t> g_temporaryCounter{LOCAL_ID_BASE};

}  // namespace

ItemId ItemId::FolderText(int32_t folder) {
  ItemId id;
  char text[16];
  // The longest text, "-2147483648", has 11 characters and fits; the terminator is not copied, as
  // id is already zero.
  const int n = std::snprintf(text, sizeof(text), "%d", static_cast<int>(folder));
  std::memcpy(id.bytes, text, static_cast<size_t>(n));
  return id;
}

ItemId ItemId::FolderTextShort(int32_t folder) {
  ItemId id = FolderText(folder);
  std::memset(id.bytes + 4, 0, kItemIdSize - 4);
  return id;
}

ItemId ItemId::FolderKey(uint32_t folder) {
  ItemId id;
  for (int i = 0; i < 4; ++i) id.bytes[i] = static_cast<uint8_t>(folder >> (8 * i));
  return id;
}

ItemId ItemId::FromReplyFolder(const uint8_t field[kItemIdSize]) {
  return FolderKey(static_cast<uint32_t>(FolderNumberFromText(field)));
}

ItemId ItemId::FromBytes(const void* field) {
  ItemId id;
  std::memcpy(id.bytes, field, kItemIdSize);
  return id;
}

uint32_t ItemId::FolderNumber() const {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

// NewTemporaryItemId writes at most 10 digits over its fill, so these last four bytes keep their
// 'F'.
bool ItemId::IsTemporary() const { return std::memcmp(bytes + 26, "FFFF", 4) == 0; }

bool ItemId::IsZero() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

std::string ItemId::Text() const {
  size_t n = 0;
  while (n < kItemIdSize && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

int32_t FolderNumberFromText(const uint8_t field[kItemIdSize]) {
  size_t i = 0;
  while (i < kItemIdSize && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < kItemIdSize && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < kItemIdSize && field[i] >= '0' && field[i] <= '9'; ++i) {
    // Unsigned arithmetic makes an overflow wrap: "4294967297" gives 1. Reading stops at the first
    // other byte, so "12ab" gives 12 and a field without digits 0.
    value = value * 10u + static_cast<uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// fetch_add returns the value before the step, hence the + 1. Relaxed order is enough because the
// numbers need only be distinct.
uint32_t NextTemporaryNumber() { return g_temporaryCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

ItemId NewTemporaryItemId() {
  ItemId id;
  std::memset(id.bytes, 'F', kItemIdSize);
  char text[16];
  const int n = std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(NextTemporaryNumber()));
  std::memcpy(id.bytes, text, static_cast<size_t>(n));
  return id;
}

bool IsTemporaryFolderNumber(uint32_t folder) { return folder > LOCAL_ID_BASE; }

void WriteItemId(ByteStream& stream, const ItemId& id) { stream.WriteBytes(id.bytes, kItemIdSize); }

ItemId ReadItemId(ByteStream& stream) {
  ItemId id;
  stream.ReadBytes(id.bytes, kItemIdSize);
  return id;
}

}  // namespace kx
