#include "engine/ratelimit.h"

#include <cstdlib>
#include <cstring>

namespace kx {

RateLimit::RateLimit(uint64_t bytesPerSecond) : rate_(bytesPerSecond == 0 ? 1 : bytesPerSecond) {
  uint64_t slice = rate_ / 8;
  if (slice < 4096) slice = 4096;
  if (slice > (4u << 20)) slice = 4u << 20;
  slice_ = static_cast<uint32_t>(slice);
  tokens_ = 0;
}

void RateLimit::Refill(uint32_t nowMs) {
  if (!started_) {
    started_ = true;
    last_ = nowMs;
    return;
  }
  const uint32_t elapsed = nowMs - last_;
  last_ = nowMs;
  const uint64_t earned = rate_ * elapsed + carry_;
  carry_ = earned % 1000;
  tokens_ += static_cast<int64_t>(earned / 1000);
  // A pause earns nothing ahead: after it one slice goes at once and the rate holds again.
  if (tokens_ > 0) {
    tokens_ = 0;
    carry_ = 0;
  }
}

uint32_t RateLimit::WaitMs(uint32_t nowMs) {
  Refill(nowMs);
  if (tokens_ >= 0) return 0;
  const uint64_t owed = static_cast<uint64_t>(-tokens_);
  const uint64_t ms = (owed * 1000 + rate_ - 1) / rate_;
  return ms > 60000 ? 60000 : static_cast<uint32_t>(ms == 0 ? 1 : ms);
}

void RateLimit::Spend(uint64_t bytes, uint32_t nowMs) {
  Refill(nowMs);
  tokens_ -= static_cast<int64_t>(bytes);
}

bool ParseRate(const char* text, uint64_t* bytesPerSecond) {
  if (text == nullptr || *text == '\0') return false;
  if (std::strcmp(text, "off") == 0) {
    *bytesPerSecond = 0;
    return true;
  }
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || value < 0 || value > 1e15 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  double unit = 1024;
  switch (*end) {
    case '\0': break;
    case 'b': case 'B': unit = 1; break;
    case 'k': case 'K': unit = 1024; break;
    case 'm': case 'M': unit = 1024.0 * 1024; break;
    case 'g': case 'G': unit = 1024.0 * 1024 * 1024; break;
    default: return false;
  }
  if (*end != '\0' && end[1] != '\0') return false;
  const double bytes = value * unit;
  if (bytes > 1e15) return false;
  *bytesPerSecond = static_cast<uint64_t>(bytes);
  // Below a byte per second is no rate at all.
  return value == 0 || *bytesPerSecond > 0;
}

}  // namespace kx
