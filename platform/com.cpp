/*
 * Converts GUIDs between the binary struct and braced text with plain character code, ParseGuid
 * moving one pointer through the text by way of its helpers.
 */
#include "platform/com.h"

#include <cstdio>

namespace kx {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// On failure p stays on the first character that is not a hex digit. The terminating zero counts
// as one, so short text is never read past its end.
bool ReadHex(const char*& p, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(*p);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(h);
    ++p;
  }
  *value = v;
  return true;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

}  // namespace

bool ParseGuid(const char* text, Guid* out) {
  if (!text || !out) return false;
  const char* p = text;
  Guid g{};
  uint64_t v = 0;
  if (!Expect(p, '{') || !ReadHex(p, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!Expect(p, '-') || !ReadHex(p, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!Expect(p, '-') || !ReadHex(p, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!Expect(p, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The last dash falls after the first two of these eight bytes.
    if (i == 2 && !Expect(p, '-')) return false;
    if (!ReadHex(p, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  // Text after the closing brace is refused, and out is written only once everything has matched.
  if (!Expect(p, '}') || *p != '\0') return false;
  *out = g;
  return true;
}

void FormatGuid(const Guid& g, char out[39]) {
  // 39 is 32 digits, 4 dashes, 2 braces and the terminating zero.
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
}

}  // namespace kx
