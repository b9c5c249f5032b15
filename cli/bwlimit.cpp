/*
 * Splits a limit at its first colon and reads both halves with ParseRate, writing the outputs only
 * when both halves parse.
 */
#include "cli/bwlimit.h"

#include "engine/ratelimit.h"

namespace kx::cli {

bool ParseBandwidth(const std::string& text, uint64_t* upload, uint64_t* download) {
  const size_t colon = text.find(':');
  const std::string up = text.substr(0, colon);
  const std::string down = colon == std::string::npos ? up : text.substr(colon + 1);
  // "1M:2M:3M" leaves "2M:3M" as the second half and is refused here.
  if (down.find(':') != std::string::npos) return false;
  uint64_t u = 0, d = 0;
  if (!ParseRate(up.c_str(), &u) || !ParseRate(down.c_str(), &d)) return false;
  *upload = u;
  *download = d;
  return true;
}

}  // namespace kx::cli
