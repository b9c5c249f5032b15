/*
 * Formats one log line for a peer, unless the limiter keyed by the peer's address refuses it, and
 * adds how many lines were held back.
 */
#include "server/commands/peer_log.h"

#include <cstdarg>
#include <cstdio>

#include "server/log.h"
#include "server/log_limiter.h"

namespace kx::server {

void PeerLog(Services& services, const SessionState& state, const char* format, ...) {
  uint64_t held = 0;
  if (!services.peerLog.Allow(state.address, services.now(), &held)) return;
  // Longer text is cut to 767 characters and a terminator.
  char text[768];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (held > 0) {
    KXD_INFO("%s: %s (%llu lines about this address held back)", state.peer.c_str(), text,
             static_cast<unsigned long long>(held));
  } else {
    KXD_INFO("%s: %s", state.peer.c_str(), text);
  }
}

}  // namespace kx::server
