/*
 * Issues random tokens and later maps them back to the user they were made for. The caller gets
 * the raw bytes or their hex text, while the store gets a hash with the kind, user and expiry.
 * Each check hashes what it is given and looks it up under its own kind, so a token of one kind
 * does not pass as another.
 */
#include "server/accounts/tokens.h"

#include "server/security/random.h"
#include "server/security/secrets.h"
#include "server/store/account_store.h"
#include "util/hex.h"

namespace kx::server {

LoginTokens TokenService::IssueLogin(uint32_t uin, int64_t now) {
  store_.PurgeTokens(now);
  LoginTokens t;
  t.signature = RandomNonZeroBytes(kLoginSignatureSize);
  t.valueAdded = RandomBytes(kValueAddedSignatureSize);
  // Both signatures of one log-in share this expiry, so they run out together.
  t.expires = now + ttl_;
  store_.PutToken(TokenHash(t.signature.data(), t.signature.size()),
                  TokenRecord{TokenKind::kLogin, uin, t.expires, ""});
  store_.PutToken(TokenHash(t.valueAdded.data(), t.valueAdded.size()),
                  TokenRecord{TokenKind::kValueAdded, uin, t.expires, ""});
  return t;
}

std::optional<uint32_t> TokenService::CheckLoginSignature(const uint8_t* signature, size_t n, int64_t now,
                                                          int64_t* expires) {
  // The length is tested before hashing, so input of another size never reaches the store.
  if (n != kLoginSignatureSize) return std::nullopt;
  std::optional<TokenRecord> t = store_.FindToken(TokenHash(signature, n), TokenKind::kLogin, now);
  if (!t) return std::nullopt;
  // Written only on success; after a refusal the caller's variable keeps its old value.
  if (expires) *expires = t->expires;
  return t->uin;
}

std::optional<uint32_t> TokenService::CheckValueAdded(const std::vector<uint8_t>& token, int64_t now) {
  if (token.size() != kValueAddedSignatureSize) return std::nullopt;
  std::optional<TokenRecord> t = store_.FindToken(TokenHash(token.data(), token.size()), TokenKind::kValueAdded, now);
  if (!t) return std::nullopt;
  return t->uin;
}

std::string TokenService::IssueIdentify(uint32_t uin, const std::vector<uint32_t>& friends, int64_t now) {
  std::vector<uint8_t> raw = RandomBytes(kIdentifySize);
  std::string list;
  // Joins the numbers in the given order and keeps duplicates: 5, 9, 5 is stored as "5,9,5". The
  // list stays in the record, and the text itself is only random bytes in hex.
  for (uint32_t f : friends) {
    if (!list.empty()) list += ",";
    list += std::to_string(f);
  }
  store_.PutToken(TokenHash(raw.data(), raw.size()), TokenRecord{TokenKind::kIdentify, uin, now + ttl_, list});
  return HexText(raw.data(), raw.size(), true);
}

std::optional<TokenRecord> TokenService::CheckIdentify(const std::string& text, int64_t now) {
  std::vector<uint8_t> raw;
  if (!FromHexText(text, &raw) || raw.size() != kIdentifySize) return std::nullopt;
  return store_.FindToken(TokenHash(raw.data(), raw.size()), TokenKind::kIdentify, now);
}

}  // namespace kx::server
