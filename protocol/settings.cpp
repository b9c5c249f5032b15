/*
 * Chooses the discovery host at each call: a non-empty override, then a non-empty environment
 * value, then localhost. An empty override brings back the lookup.
 */
#include "protocol/settings.h"

#include <cstdlib>

namespace kx {
namespace {

std::string& Override() {
  static std::string host;
  return host;
}

}  // namespace

std::string DiscoveryHost() {
  if (!Override().empty()) return Override();
  const char* env = std::getenv("KX_DISK_HOST");
  return env != nullptr && env[0] != '\0' ? std::string(env) : std::string("localhost");
}

void SetDiscoveryHost(const std::string& host) { Override() = host; }

}  // namespace kx
