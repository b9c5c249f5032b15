// Disk-password requests as the client builds them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/native/server/support/bytes.h"

namespace kx::servertest {

constexpr uint32_t kVerifyPassword = 0, kChangePassword = 1, kRemovePassword = 2;

Bytes Digest(const std::string& password);
// The digest enciphered with the first 16 bytes of the log-in signature.
Bytes Cipher(const Bytes& signature, const Bytes& digest);
Bytes PasswordBody(uint32_t uin, uint32_t operation, const Bytes& current, const Bytes& next);

}  // namespace kx::servertest
