// The "Authorization: Bearer HEX" header of the HTTP side: the value-added signature of a log-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kx::server {

class TokenService;

// The signed-in user, or nothing for a missing, unknown or expired signature.
std::optional<uint32_t> BearerUser(const std::string& authorization, TokenService& tokens, int64_t now);

}  // namespace kx::server
