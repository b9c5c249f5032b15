// Routes a request to its handler after checking what the session may do.
#pragma once

#include "server/commands/context.h"

namespace kx::server {

// Text for log lines.
const char* CommandName(uint32_t command);

// 0 when the session may run the command now, else the result that refuses it. Once the
// signature a session logged in with has expired, everything but a new log-in gets
// kResultBadSignature, and the connection is closed after it.
uint32_t GateCommand(const SessionState& state, uint32_t command, int64_t now);

// Every path calls done exactly once; a body that does not parse gives kResultBadRequest.
void Dispatch(Services& services, SessionState& state, const Request& request, Done done);

}  // namespace kx::server
