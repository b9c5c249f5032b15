// Information lines about what a peer asked for, held to the peer's share of the log.
#pragma once

#include "server/commands/context.h"

namespace kx::server {

void PeerLog(Services& services, const SessionState& state, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kx::server
