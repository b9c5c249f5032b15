// The IPv4 addresses the system resolves for this machine's host name.
#pragma once

#include <string>
#include <vector>

namespace kx {

// Dotted texts in the resolver's order; false (and nothing) when the host name cannot be
// read or resolved.
bool LocalHostAddresses(std::vector<std::string>* out);

}  // namespace kx
