// Random bytes from OpenSSL for tokens, salts, blob ids and demo passwords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::server {

// Throws std::runtime_error when the generator fails; nothing weaker is used instead.
std::vector<uint8_t> RandomBytes(size_t n);
// Random bytes none of which is zero, for signatures that hosts may keep as C strings.
std::vector<uint8_t> RandomNonZeroBytes(size_t n);
// n random bytes as 2n lower-case hexadecimal digits.
std::string RandomHex(size_t n);
// Letters and digits, for generated passwords.
std::string RandomPassword(size_t length);

}  // namespace kx::server
