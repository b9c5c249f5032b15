// Decimal numbers in the texts the server reads from tokens, URLs and id fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::server {

// Digits only (1 to 19 of them), at most `limit`; false leaves *out alone.
inline bool ParseDecimal(std::string_view text, uint64_t limit, uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > limit) return false;
  *out = v;
  return true;
}

}  // namespace kx::server
