// Numeric addresses for listening sockets and their text forms.
#pragma once

#include <asio/ip/tcp.hpp>
#include <string>

#include "server/config.h"

namespace kx::server {

// Only numeric addresses: a listening service should not depend on name resolution.
bool ToEndpoint(const HostPort& hp, asio::ip::tcp::endpoint* out, std::string* error);
std::string EndpointText(const asio::ip::tcp::endpoint& ep);

}  // namespace kx::server
