/*
 * Encrypts and decrypts byte buffers with TEA in a chaining mode where each block depends on the
 * ones before it. The encrypted stream is a header byte, 0 to 7 padding bytes, two salt bytes, the
 * plaintext and seven zero bytes. CipherEncrypt feeds it bytewise to ChainEncoder, while
 * CipherDecrypt reads the padding count from the first block, walks the same layout and checks the
 * zeros. Input and output must not overlap, as input is still read after output has been written.
 */
#include "util/cipher.h"

#include <cstdlib>
#include <cstring>

namespace kx {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 16;

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

class CLibraryRandom : public RandomByteSource {
 public:
  uint8_t NextByte() override { return static_cast<uint8_t>(std::rand() & 0xFF); }
};

// Feeds the stream of plaintext bytes through the chaining mode block by block.
class ChainEncoder {
 public:
  ChainEncoder(const uint8_t* key, uint8_t* out) : key_(key), out_(out) {}

  void Put(uint8_t b) {
    block_[fill_++] = b;
    if (fill_ == kTeaBlockSize) Flush();
  }
  size_t Written() const { return written_; }

 private:
  void Flush() {
    // With P the plain block, C the cipher block and M = P ^ previous C, this computes C = TEA(M)
    // ^ previous M. Both previous values start as zero, and each must be used before it is
    // overwritten below.
    uint8_t mixed[kTeaBlockSize];
    for (size_t i = 0; i < kTeaBlockSize; ++i) mixed[i] = block_[i] ^ prevCipher_[i];
    uint8_t enc[kTeaBlockSize];
    TeaEncryptBlock(mixed, key_, enc);
    for (size_t i = 0; i < kTeaBlockSize; ++i) prevCipher_[i] = enc[i] ^ prevMixed_[i];
    std::memcpy(prevMixed_, mixed, kTeaBlockSize);
    std::memcpy(out_ + written_, prevCipher_, kTeaBlockSize);
    written_ += kTeaBlockSize;
    fill_ = 0;
  }

  const uint8_t* key_;
  uint8_t* out_;
  uint8_t block_[kTeaBlockSize] = {};
  uint8_t prevCipher_[kTeaBlockSize] = {};
  uint8_t prevMixed_[kTeaBlockSize] = {};
  size_t fill_ = 0;
  size_t written_ = 0;
};

}  // namespace

RandomByteSource& CRandomSource() {
  static CLibraryRandom source;
  return source;
}

void TeaEncryptBlock(const uint8_t in[kTeaBlockSize], const uint8_t key[kTeaKeySize], uint8_t out[kTeaBlockSize]) {
  // Both halves are loaded before anything is written, so `in` and `out` may be the same buffer.
  uint32_t v0 = Get32(in), v1 = Get32(in + 4);
  const uint32_t k0 = Get32(key), k1 = Get32(key + 4), k2 = Get32(key + 8), k3 = Get32(key + 12);
  uint32_t sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    sum += kDelta;
    v0 += ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    v1 += ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
  }
  Put32(out, v0);
  Put32(out + 4, v1);
}

void TeaDecryptBlock(const uint8_t in[kTeaBlockSize], const uint8_t key[kTeaKeySize], uint8_t out[kTeaBlockSize]) {
  uint32_t v0 = Get32(in), v1 = Get32(in + 4);
  const uint32_t k0 = Get32(key), k1 = Get32(key + 4), k2 = Get32(key + 8), k3 = Get32(key + 12);
  // The value `sum` has after the last encryption cycle, modulo 2^32; the cycles are then undone
  // in reverse, v1 before v0.
  uint32_t sum = kDelta * kCycles;
  for (int i = 0; i < kCycles; ++i) {
    v1 -= ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
    v0 -= ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    sum -= kDelta;
  }
  Put32(out, v0);
  Put32(out + 4, v1);
}

size_t CipherEncryptedSize(size_t n) { return (n + 10 + 7) / 8 * 8; }

void CipherEncrypt(const uint8_t* plain, size_t n, const uint8_t key[kTeaKeySize], uint8_t* out, size_t* outLength) {
  CipherEncrypt(plain, n, key, out, outLength, CRandomSource());
}

void CipherEncrypt(const uint8_t* plain, size_t n, const uint8_t key[kTeaKeySize], uint8_t* out, size_t* outLength,
                   RandomByteSource& random) {
  // Brings the total to a multiple of 8: n = 5 gives 15 % 8 = 7, so pad = 1 and 16 bytes in all.
  size_t pad = (n + 10) % 8;
  if (pad != 0) pad = 8 - pad;
  ChainEncoder enc(key, out);
  // The low three bits carry pad, which is at most 7; the rest is random.
  enc.Put(static_cast<uint8_t>((random.NextByte() & 0xF8) | pad));
  for (size_t i = 0; i < pad + 2; ++i) enc.Put(random.NextByte());
  for (size_t i = 0; i < n; ++i) enc.Put(plain[i]);
  // These end exactly on a block boundary, so the last Put flushes and no partial block remains.
  for (int i = 0; i < 7; ++i) enc.Put(0);
  *outLength = enc.Written();
}

bool CipherDecrypt(const uint8_t* cipher, size_t length, const uint8_t key[kTeaKeySize], uint8_t* out,
                   size_t* inCapacityOutLength) {
  if (length % 8 != 0 || length < 16) return false;
  uint8_t mixed[kTeaBlockSize];
  TeaDecryptBlock(cipher, key, mixed);
  const size_t pad = mixed[0] & 7;
  // Keeps the subtraction below from wrapping: length 16 with pad 7 would need 17 bytes.
  if (length < pad + 10) return false;
  const size_t plainLength = length - pad - 10;
  // Up to here a failure leaves the capacity unchanged; later failures find it already replaced by
  // the plaintext length.
  if (plainLength > *inCapacityOutLength) return false;
  *inCapacityOutLength = plainLength;

  static const uint8_t kZeroBlock[kTeaBlockSize] = {};
  const uint8_t* prevCipher = kZeroBlock;
  size_t blockStart = 0;  // offset of the current block in the input
  // Skips the header and padding. With pad = 7 this is 8, so the first call of next loads the
  // second block.
  size_t pos = pad + 1;   // position inside the current block
  // The stream byte at `pos`, moving to the next block when the current one is used up.
  auto next = [&](uint8_t* b) -> bool {
    if (pos == kTeaBlockSize) {
      const size_t nextStart = blockStart + kTeaBlockSize;
      if (nextStart + kTeaBlockSize > length) return false;
      uint8_t in[kTeaBlockSize];
      // Undoes ChainEncoder::Flush: M = TEA decryption of (C ^ previous M), and the plain byte is
      // M ^ previous C.
      for (size_t i = 0; i < kTeaBlockSize; ++i) in[i] = cipher[nextStart + i] ^ mixed[i];
      TeaDecryptBlock(in, key, mixed);
      prevCipher = cipher + blockStart;
      blockStart = nextStart;
      pos = 0;
    }
    *b = mixed[pos] ^ prevCipher[pos];
    ++pos;
    return true;
  };

  uint8_t b;
  for (int i = 0; i < 2; ++i) {
    if (!next(&b)) return false;
  }
  for (size_t i = 0; i < plainLength; ++i) {
    if (!next(&b)) return false;
    out[i] = b;
  }
  for (int i = 0; i < 7; ++i) {
    if (!next(&b) || b != 0) return false;
  }
  return true;
}

}  // namespace kx
