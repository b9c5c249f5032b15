// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

constexpr size_t kMd5Size = 16;

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t n);
  // Ends the digest; the object must not be updated afterwards.
  void Final(uint8_t digest[kMd5Size]);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bitCount_ = 0;
  uint8_t buffer_[64] = {};
  size_t fill_ = 0;
};

void Md5Digest(const void* data, size_t n, uint8_t digest[kMd5Size]);
// The digest as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace kx
