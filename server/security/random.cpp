/*
 * Draws bytes from OpenSSL; the other generators build on RandomBytes and pass its exception on.
 * Where unsuitable bytes are dropped, a loop draws further batches until the requested count is
 * reached.
 */
#include "server/security/random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "util/hex.h"

namespace kx::server {

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random generator failed");
  }
  return bytes;
}

std::vector<uint8_t> RandomNonZeroBytes(size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  while (out.size() < n) {
    for (uint8_t b : RandomBytes(n)) {
      if (b != 0 && out.size() < n) out.push_back(b);
    }
  }
  return out;
}

std::string RandomHex(size_t n) {
  std::vector<uint8_t> bytes = RandomBytes(n);
  return HexText(bytes);
}

std::string RandomPassword(size_t length) {
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // Without the terminating zero there are 56 characters. 256 % 56 is 32, so bytes from 224 up are
  // dropped and each character keeps four byte values.
  const size_t alphabetSize = sizeof(kAlphabet) - 1;
  std::string out;
  while (out.size() < length) {
    for (uint8_t b : RandomBytes(length)) {
      // Rejection keeps every letter equally likely.
      if (b < 256 - 256 % alphabetSize && out.size() < length) out.push_back(kAlphabet[b % alphabetSize]);
    }
  }
  return out;
}

}  // namespace kx::server
