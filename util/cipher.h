// TEA (16 cycles) and the chaining mode with random padding used for the password digest
// and the local tree record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

constexpr size_t kTeaKeySize = 16;
constexpr size_t kTeaBlockSize = 8;

// Where the header, padding and salt bytes come from.
class RandomByteSource {
 public:
  virtual ~RandomByteSource() = default;
  virtual uint8_t NextByte() = 0;
};

// The C library generator, low byte of each rand() call.
RandomByteSource& CRandomSource();

void TeaEncryptBlock(const uint8_t in[kTeaBlockSize], const uint8_t key[kTeaKeySize], uint8_t out[kTeaBlockSize]);
void TeaDecryptBlock(const uint8_t in[kTeaBlockSize], const uint8_t key[kTeaKeySize], uint8_t out[kTeaBlockSize]);

// Ciphertext length for n plaintext bytes: n + 10 rounded up to a multiple of 8.
size_t CipherEncryptedSize(size_t n);

// `out` must hold n + 17 bytes; *outLength gets the ciphertext length.
void CipherEncrypt(const uint8_t* plain, size_t n, const uint8_t key[kTeaKeySize], uint8_t* out, size_t* outLength);
void CipherEncrypt(const uint8_t* plain, size_t n, const uint8_t key[kTeaKeySize], uint8_t* out, size_t* outLength,
                   RandomByteSource& random);

// *length: in the capacity of `out`, out the plaintext length. False on a bad length, a padding
// that does not fit, a capacity too small or non-zero check bytes (a wrong key or damaged data);
// `out` is then undefined.
bool CipherDecrypt(const uint8_t* cipher, size_t length, const uint8_t key[kTeaKeySize], uint8_t* out,
                   size_t* inCapacityOutLength);

}  // namespace kx
