/*
 * Turns an Authorization header into a user number by decoding its hex text and asking the token
 * service.
 */
#include "server/accounts/bearer.h"

#include <vector>

#include "server/accounts/tokens.h"
#include "util/hex.h"

namespace kx::server {

std::optional<uint32_t> BearerUser(const std::string& authorization, TokenService& tokens, int64_t now) {
  const std::string prefix = "Bearer ";
  std::vector<uint8_t> token;
  // The prefix is tested first, so substr cannot start past the end.
  if (authorization.compare(0, prefix.size(), prefix) != 0 ||
      !FromHexText(std::string_view(authorization).substr(prefix.size()), &token)) {
    return std::nullopt;
  }
  return tokens.CheckValueAdded(token, now);
}

}  // namespace kx::server
