/*
 * Accepts an identify text only for the session's own user, then unpacks the friend numbers stored
 * with its token.
 */
#include "server/commands/identify.h"

#include "server/accounts/tokens.h"
#include "server/security/secrets.h"
#include "util/hex.h"

namespace kx::server {

bool ReadIdentify(Services& services, const SessionState& state, const std::string& text, std::set<uint32_t>* friends,
                  std::vector<uint8_t>* hash) {
  friends->clear();
  std::optional<TokenRecord> t = services.tokens.CheckIdentify(text, services.now());
  if (!t || t->uin != state.uin) return false;
  std::vector<uint8_t> raw;
  FromHexText(text, &raw);
  *hash = TokenHash(raw.data(), raw.size());
  // The list is the server's own "a,b,c".
  uint64_t v = 0;
  bool digits = false;
  // Runs one step past the end so that the last number is stored too: "12,7" stores 12 at the
  // comma and 7 at i = 4.
  for (size_t i = 0; i <= t->data.size(); ++i) {
    if (i < t->data.size() && t->data[i] >= '0' && t->data[i] <= '9') {
      v = v * 10 + static_cast<uint64_t>(t->data[i] - '0');
      digits = true;
      // Checked after each digit, so v cannot overflow 64 bits.
      if (v > 0xFFFFFFFFull) return false;
      continue;
    }
    if (digits) friends->insert(static_cast<uint32_t>(v));
    v = 0;
    digits = false;
  }
  return true;
}

}  // namespace kx::server
