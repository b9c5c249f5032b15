// Settings of the protocol client with their built-in defaults.
#pragma once

#include <string>

namespace kx {

// The host name discovery connects to: KX_DISK_HOST when set, else "localhost".
std::string DiscoveryHost();
// Overrides the above for this process (the host's configuration, tests).
void SetDiscoveryHost(const std::string& host);

}  // namespace kx
