// Salted slow hashes for passwords and disk-password digests, fast hashes for random tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::server {

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (hex), with a new 16-byte salt.
std::string HashSecret(const uint8_t* secret, size_t n, uint32_t iterations);
std::string HashSecret(const std::string& secret, uint32_t iterations);
// Compares in constant time; false for a malformed record.
bool VerifySecret(const uint8_t* secret, size_t n, const std::string& record);
bool VerifySecret(const std::string& secret, const std::string& record);

// SHA-256 of a random token: the only form in which tokens are stored.
std::vector<uint8_t> TokenHash(const uint8_t* token, size_t n);

}  // namespace kx::server
