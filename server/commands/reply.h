// Replies the sharing, link, mail and portrait handlers make alike.
#pragma once

#include "protocol/bytestream.h"
#include "protocol/results.h"
#include "server/commands/context.h"
#include "server/commands/wire.h"
#include "server/log.h"

namespace kx::server {

// Result 0 with the written body.
inline Response OkReply(uint32_t command, ByteStream& body) {
  Response r = MakeResponse(command, kResultOk);
  r.body = TakeBody(body);
  return r;
}

// A refusal, logged with what was refused (never with the request's texts).
inline Response Refused(uint32_t command, uint32_t result, const SessionState& state, const char* what) {
  KXD_INFO("%s: %u %s refused (%u)", state.peer.c_str(), state.uin, what, result);
  return MakeResponse(command, result);
}

}  // namespace kx::server
