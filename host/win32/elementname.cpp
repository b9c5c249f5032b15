/*
 * Converts byte names to the wide names stored in a compound file and back. The two encoders
 * return an empty string for a name they cannot take, and DecodeElementName tells the two forms
 * apart by the first character, refusing a name that mixes them.
 */
#include "host/win32/elementname.h"

namespace kx {

namespace {

// Byte 0x2F, '/', is stored as U+E02F.
constexpr wchar_t kEscapeBase = 0xE000;

bool PlainByte(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '/' && c != '\\' && c != ':' && c != '!'; }

}  // namespace

std::wstring PlainElementName(const std::string& name) {
  if (name.empty() || name.size() > kMaxElementName) return std::wstring();
  std::wstring out;
  for (unsigned char c : name) {
    if (!PlainByte(c)) return std::wstring();
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::wstring EscapedElementName(const std::string& name) {
  if (name.empty() || name.size() > kMaxElementName) return std::wstring();
  std::wstring out;
  for (unsigned char c : name) out.push_back(static_cast<wchar_t>(kEscapeBase + c));
  return out;
}

bool DecodeElementName(const std::wstring& stored, std::string* name) {
  if (stored.empty() || stored.size() > kMaxElementName) return false;
  bool escaped = stored[0] >= kEscapeBase && stored[0] <= kEscapeBase + 0xFF;
  std::string out;
  for (wchar_t w : stored) {
    if (escaped) {
      if (w < kEscapeBase || w > kEscapeBase + 0xFF) return false;
      out.push_back(static_cast<char>(w - kEscapeBase));
    } else {
      // The range is checked before the cast, which keeps the low byte alone: U+0141 would
      // otherwise pass as 'A'.
      if (w > 0x7E || !PlainByte(static_cast<unsigned char>(w))) return false;
      out.push_back(static_cast<char>(w));
    }
  }
  *name = std::move(out);
  return true;
}

}  // namespace kx
