/*
 * Answers two plain requests: the keep-alive with a bare success, and the server list with the
 * configured addresses as a count and fixed-width fields.
 */
#include "protocol/command_ids.h"
#include "protocol/results.h"
#include "server/commands/handlers.h"
#include "server/commands/wire.h"
#include "server/config.h"

namespace kx::server {
namespace {
constexpr size_t kServerListMax = 64;  // the client reads no more
constexpr size_t kAddressField = 15;
}  // namespace

void HandleKeepAlive(Services&, SessionState&, const Request&, Done done) {
  done(MakeResponse(CMD_KEEPALIVE, kResultOk));
}

void HandleServerList(Services& services, SessionState& state, const Request&, Done done) {
  std::vector<std::string> list = services.config.serverList;
  // Without a configured list the client gets the address recorded as local for its session.
  if (list.empty()) list.push_back(state.localAddress);
  if (list.size() > kServerListMax) list.resize(kServerListMax);
  ByteStream out(true);
  // Written after the cut, so the count matches the entries that follow.
  out.WriteInt32(static_cast<uint32_t>(list.size()));
  for (const std::string& address : list) out.WriteFixedText(address, kAddressField);
  Response r = MakeResponse(CMD_GET_SERVER_LIST, kResultOk);
  r.body = TakeBody(out);
  done(std::move(r));
}

}  // namespace kx::server
