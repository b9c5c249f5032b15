// Input: 16 key bytes, one capacity byte, then the ciphertext.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  const uint8_t* key = data;
  const uint8_t slack = data[16];
  const uint8_t* cipher = data + 17;
  const size_t length = size - 17;
  // Capacities around the true plaintext length, so that both the short and the exact case occur.
  long wanted = static_cast<long>(length) - 10 - (slack & 7) + (slack >> 6);
  if (wanted < 0) wanted = slack & 15;
  const size_t capacity = static_cast<size_t>(wanted);
  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity + 1]);
  size_t plainLength = capacity;
  if (!kx::CipherDecrypt(cipher, length, key, out.get(), &plainLength)) return 0;
  if (plainLength > capacity || plainLength + 10 > length) std::abort();

  // What decrypts must survive a new encryption under the same key.
  std::unique_ptr<uint8_t[]> again(new uint8_t[plainLength + 17]);
  size_t againLength = 0;
  kx::CipherEncrypt(out.get(), plainLength, key, again.get(), &againLength);
  std::unique_ptr<uint8_t[]> back(new uint8_t[plainLength + 1]);
  size_t backLength = plainLength;
  if (!kx::CipherDecrypt(again.get(), againLength, key, back.get(), &backLength)) std::abort();
  if (backLength != plainLength || std::memcmp(back.get(), out.get(), plainLength) != 0) std::abort();
  return 0;
}
