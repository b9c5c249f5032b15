/*
 * Keeps secrets as records that describe themselves: HashSecret writes scheme, iteration count,
 * salt and hash, and VerifySecret repeats the derivation with the values it reads back. Records
 * therefore still verify after the configured iteration count changes. TokenHash has no salt, so
 * equal tokens give equal hashes and a store can look a token up by its hash.
 */
#include "server/security/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <stdexcept>

#include "server/security/random.h"
#include "util/hex.h"

namespace kx::server {
namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;
// A record asking for more work than this is refused instead of stalling a thread.
constexpr unsigned long kMaxIterations = 10000000;

std::vector<uint8_t> Derive(const uint8_t* secret, size_t n, const std::vector<uint8_t>& salt, uint32_t iterations) {
  std::vector<uint8_t> out(kHashSize);
  static const uint8_t kEmpty = 0;
  // An empty secret may come with a null pointer, so a real address is passed with length 0.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(n ? secret : &kEmpty), static_cast<int>(n), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("key derivation failed");
  }
  return out;
}

}  // namespace

std::string HashSecret(const uint8_t* secret, size_t n, uint32_t iterations) {
  // With a new salt each time, hashing one secret twice gives different records; compare through
  // VerifySecret, not by text.
  std::vector<uint8_t> salt = RandomBytes(kSaltSize);
  std::vector<uint8_t> hash = Derive(secret, n, salt, iterations);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + HexText(salt.data(), salt.size()) + "$" +
         HexText(hash.data(), hash.size());
}

std::string HashSecret(const std::string& secret, uint32_t iterations) {
  return HashSecret(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), iterations);
}

bool VerifySecret(const uint8_t* secret, size_t n, const std::string& record) {
  // npos carries through the searches, so a record with fewer than three separators leaves c at
  // npos.
  size_t a = record.find('$');
  size_t b = a == std::string::npos ? a : record.find('$', a + 1);
  size_t c = b == std::string::npos ? b : record.find('$', b + 1);
  if (c == std::string::npos || record.compare(0, a, kScheme) != 0) return false;
  std::string iterText = record.substr(a + 1, b - a - 1);
  // At most 8 digits and nothing else, so strtoul meets no sign, space or overflow. 99999999
  // passes here and is stopped by kMaxIterations below.
  if (iterText.empty() || iterText.size() > 8 || iterText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long iterations = std::strtoul(iterText.c_str(), nullptr, 10);
  std::vector<uint8_t> salt;
  std::vector<uint8_t> expected;
  // The hash must have exactly kHashSize bytes, because the comparison below reads that many from
  // both sides.
  if (iterations == 0 || iterations > kMaxIterations || !FromHexText(record.substr(b + 1, c - b - 1), &salt) ||
      !FromHexText(record.substr(c + 1), &expected) || expected.size() != kHashSize || salt.empty()) {
    return false;
  }
  std::vector<uint8_t> actual = Derive(secret, n, salt, static_cast<uint32_t>(iterations));
  return CRYPTO_memcmp(actual.data(), expected.data(), kHashSize) == 0;
}

bool VerifySecret(const std::string& secret, const std::string& record) {
  return VerifySecret(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), record);
}

std::vector<uint8_t> TokenHash(const uint8_t* token, size_t n) {
  std::vector<uint8_t> out(SHA256_DIGEST_LENGTH);
  SHA256(token, n, out.data());
  return out;
}

}  // namespace kx::server
