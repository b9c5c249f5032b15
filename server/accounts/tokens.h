// Signatures the accounts service hands out and the disk protocol checks. Random tokens with
// an expiry, stored only as hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

class AccountStore;

constexpr size_t kLoginSignatureSize = 24;
constexpr size_t kValueAddedSignatureSize = 32;
constexpr size_t kIdentifySize = 32;

struct LoginTokens {
  std::vector<uint8_t> signature;   // 24 bytes, none zero
  std::vector<uint8_t> valueAdded;  // 32 bytes
  int64_t expires = 0;
};

class TokenService {
 public:
  TokenService(AccountStore& store, uint32_t ttlSeconds) : store_(store), ttl_(ttlSeconds) {}

  LoginTokens IssueLogin(uint32_t uin, int64_t now);
  // The user the signature was issued to, while it has not expired; *expires gets its expiry.
  std::optional<uint32_t> CheckLoginSignature(const uint8_t* signature, size_t n, int64_t now,
                                              int64_t* expires = nullptr);
  std::optional<uint32_t> CheckValueAdded(const std::vector<uint8_t>& token, int64_t now);
  // A text that names the user and the friends it was asked for.
  std::string IssueIdentify(uint32_t uin, const std::vector<uint32_t>& friends, int64_t now);
  std::optional<TokenRecord> CheckIdentify(const std::string& text, int64_t now);

 private:
  AccountStore& store_;
  uint32_t ttl_;
};

}  // namespace kx::server
