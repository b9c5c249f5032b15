// Size and date texts, name checks and hexadecimal text. Texts are GBK bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kx {

// "%u Byte", "%.2f KB" or "%.2f MB".
std::string FormatSize(uint32_t bytes);
// The decimal count with "," between groups of three digits; "0" for zero.
std::string GroupThousands(uint32_t count);
// FormatSize and the grouped count in the resource text "%s(%s 字节)".
std::string FormatSizeWithBytes(uint32_t bytes);
// Local time in the resource text "%.4d年%d月%d日 %02d:%02d:%02d "; empty when the time has no
// local form.
std::string FormatDateTime(time_t t);

// False when the name holds any of \ / : * ? " < > |.
bool IsValidItemName(std::string_view name);

// What keeps a GBK name from being stored as a disk item's name (the service's rule).
enum class StoredNameFault {
  kNone,
  kEmpty,
  kTooLong,       // more than kMaxItemNameBytes
  kDotsOrSpaces,  // ".", ".." or only spaces
  kReserved,      // one of \ / : * ? " < > | outside a double-byte character
  kLoneByte,      // a control character or a byte of 0x80 and above that is no double-byte character
};
constexpr size_t kMaxItemNameBytes = 255;
StoredNameFault CheckStoredItemName(std::string_view name);
inline bool IsStorableItemName(std::string_view name) { return CheckStoredItemName(name) == StoredNameFault::kNone; }
// Two upper-case hexadecimal digits per byte, in place.
void ToHexText(std::string* bytes);
// A user number: 1 to 10 decimal digits, 1 to 4294967295; false (and `uin` unchanged) else.
bool ParseUserNumber(std::string_view text, uint32_t* uin);
// 0 for "男", 1 for "女", 2 for anything else.
int GenderCode(std::string_view text);

// GBK: a lead byte 0x81-0xFE followed by a trail byte 0x40-0x7E or 0x80-0xFE is one character,
// so a trail byte that happens to read as "\" or "|" is not taken for one.
size_t GbkCharLength(std::string_view text, size_t pos);

// ASCII letters of single-byte characters in lower case; double-byte characters unchanged.
std::string FoldCase(std::string_view text);
// <0, 0 or >0, comparing the folded texts by unsigned bytes (the system's multibyte
// case-insensitive order).
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace kx
