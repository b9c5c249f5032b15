// The identify text the accounts service issues for a list of friends, as the disk protocol
// receives it in share and mail requests.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "server/commands/context.h"

namespace kx::server {

// The friends the text covers and the hash it is stored under; false when the text is unknown,
// expired, already used or was issued to another user.
bool ReadIdentify(Services& services, const SessionState& state, const std::string& text, std::set<uint32_t>* friends,
                  std::vector<uint8_t>* hash);

}  // namespace kx::server
