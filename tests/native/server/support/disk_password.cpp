/*
 * Builds the body of a disk-password request: MD5 of the password, that digest enciphered under
 * the log-in signature, then both values packed with their lengths.
 */
#include "tests/native/server/support/disk_password.h"

#include "util/cipher.h"
#include "util/md5.h"

namespace kx::servertest {

Bytes Digest(const std::string& password) {
  Bytes d(16);
  Md5Digest(password.data(), password.size(), d.data());
  return d;
}

Bytes Cipher(const Bytes& signature, const Bytes& digest) {
  uint8_t out[64];
  size_t n = 0;
  CipherEncrypt(digest.data(), digest.size(), signature.data(), out, &n);
  return Bytes(out, out + n);
}

// Each value follows its own 16-bit length, so an empty one is sent as just 00 00.
Bytes PasswordBody(uint32_t uin, uint32_t operation, const Bytes& current, const Bytes& next) {
  Bytes b;
  PutBE32(b, uin);
  PutBE32(b, operation);
  PutBE16(b, static_cast<uint16_t>(current.size()));
  b.insert(b.end(), current.begin(), current.end());
  PutBE16(b, static_cast<uint16_t>(next.size()));
  b.insert(b.end(), next.begin(), next.end());
  return b;
}

}  // namespace kx::servertest
