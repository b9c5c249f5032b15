#include "server/security/random.h"

#include <openssl/rand.h>

#include <stdexcept>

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
  return ToHex(bytes.data(), bytes.size());
}

std::string RandomPassword(size_t length) {
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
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

std::string ToHex(const uint8_t* data, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]);
    int lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace kx::server
