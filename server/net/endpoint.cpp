/*
 * Turns configured numeric addresses into socket endpoints and endpoints into text. *out is
 * written only on success and *error only on failure, so check the returned flag first.
 */
#include "server/net/endpoint.h"

namespace kx::server {

bool ToEndpoint(const HostPort& hp, asio::ip::tcp::endpoint* out, std::string* error) {
  asio::error_code ec;
  asio::ip::address address = asio::ip::make_address(hp.host, ec);
  if (ec) {
    *error = "not a numeric address: " + hp.host;
    return false;
  }
  *out = asio::ip::tcp::endpoint(address, hp.port);
  return true;
}

std::string EndpointText(const asio::ip::tcp::endpoint& ep) {
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace kx::server
