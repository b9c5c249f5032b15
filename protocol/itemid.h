// The 30-byte identifier of a file or folder on the service, and the client's temporary ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kx {

class ByteStream;

constexpr size_t kItemIdSize = 30;
// Temporary numbers count up from here; the first one handed out is one above.
constexpr uint32_t LOCAL_ID_BASE = 0x80000000u;

struct ItemId {
  uint8_t bytes[kItemIdSize] = {};

  // Wire form of a folder: the "%d" text of its number, zero-padded.
  static ItemId FolderText(int32_t folder);
  // The same text cut to its first 4 characters, the rest zero. Not for rename, move or
  // remark: those carry FolderText, as a cut number above 9999 names another folder.
  static ItemId FolderTextShort(int32_t folder);
  // The client's own form of a folder: the number in the first 4 bytes (little-endian, the
  // host order of every target), the rest zero.
  static ItemId FolderKey(uint32_t folder);
  // A folder id as a reply carries it, turned into the client's form by the atoi rule.
  static ItemId FromReplyFolder(const uint8_t field[kItemIdSize]);
  static ItemId FromBytes(const void* field);

  // The number of a folder in the client's form.
  uint32_t FolderNumber() const;
  // Bytes 26 to 29 read "FFFF".
  bool IsTemporary() const;
  bool IsZero() const;
  // The bytes up to the first zero, as text (for traces and file ids that are printable).
  std::string Text() const;

  bool operator==(const ItemId& other) const { return std::memcmp(bytes, other.bytes, kItemIdSize) == 0; }
  bool operator!=(const ItemId& other) const { return !(*this == other); }
  bool operator<(const ItemId& other) const { return std::memcmp(bytes, other.bytes, kItemIdSize) < 0; }
};

// Leading decimal digits of a 30-byte field, as C atoi reads them (blanks, a sign, digits);
// the value wraps to 32 bits instead of overflowing.
int32_t FolderNumberFromText(const uint8_t field[kItemIdSize]);

// The process-wide counter, incremented atomically before each use (first value 0x80000001).
uint32_t NextTemporaryNumber();
// 30 bytes of "F" with the decimal text of a new counter value over the start.
ItemId NewTemporaryItemId();
// Above 0x80000000, compared unsigned.
bool IsTemporaryFolderNumber(uint32_t folder);

void WriteItemId(ByteStream& stream, const ItemId& id);
ItemId ReadItemId(ByteStream& stream);

}  // namespace kx
