/*
 * Checks the 8-byte TEA block cipher and the padded mode built on it, against fixed vectors, by
 * round trips and with damaged input. The helpers Encrypt and Decrypt handle the buffer sizes:
 * encryption needs room for 17 bytes more than the input, and decryption takes the capacity in its
 * length argument and returns the plaintext size there. The random source is passed in, so a test
 * can choose between reproducible and varying ciphertexts.
 */
#include "util/cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/hex.h"

namespace kx {
namespace {

// Bytes 0x11, 0x22, 0x33, ... so that ciphertexts are reproducible.
class FixedSource : public RandomByteSource {
 public:
  // The counter is raised first, so the sequence starts at 0x11. The cast keeps the low byte: the
  // 16th value, 0x110, becomes 0x10.
  uint8_t NextByte() override { return static_cast<uint8_t>(0x11 * ++count_); }

 private:
  int count_ = 0;
};

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The buffer has the largest size the mode may need and is then cut to the reported length; an
// empty input uses 16 of its 17 bytes.
std::vector<uint8_t> Encrypt(const std::string& plain, RandomByteSource& random, const uint8_t* key = kKey) {
  std::vector<uint8_t> out(plain.size() + 17);
  size_t len = 0;
  CipherEncrypt(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), key, out.data(), &len, random);
  out.resize(len);
  return out;
}

// The extra byte keeps out.data() a valid pointer when the capacity is 0, but len still passes the
// true capacity. On failure plain is left untouched.
bool Decrypt(const std::vector<uint8_t>& cipher, std::string* plain, size_t capacity, const uint8_t* key = kKey) {
  std::vector<uint8_t> out(capacity + 1);
  size_t len = capacity;
  if (!CipherDecrypt(cipher.data(), cipher.size(), key, out.data(), &len)) return false;
  plain->assign(reinterpret_cast<const char*>(out.data()), len);
  return true;
}

// Vectors from an independent implementation of the 16-cycle variant and the mode.
TEST(TeaBlock, SixteenCyclesBigEndianWords) {
  const struct {
    const char* in;
    const char* out;
    uint8_t bytes[8];
  } cases[] = {
      {"0000000000000000", "092679681d519fb2", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"0123456789abcdef", "9b38757c61d7741b", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
  };
  for (const auto& c : cases) {
    uint8_t enc[8], dec[8];
    TeaEncryptBlock(c.bytes, kKey, enc);
    EXPECT_EQ(HexText(enc, 8), c.out) << c.in;
    TeaDecryptBlock(enc, kKey, dec);
    EXPECT_EQ(HexText(dec, 8), c.in);
  }
}

// The empty and the 16-byte input give the same first eight bytes: both lengths are multiples of
// 8, so they get equal padding and no plaintext falls into the first block.
TEST(CipherMode, LengthsAndBytesWithFixedRandomBytes) {
  const struct {
    std::string plain;
    size_t length;
    const char* hex;
  } cases[] = {
      {"", 16, "2d31cfc7a3f1e4a8cfb457794d542910"},
      {"hello!", 16, "9b6603b2e5e94d23f21e8a51967696e5"},
      {"0123456789abcdef", 32, "2d31cfc7a3f1e4a8a02746d365a40d561273fc92c980a30e3de1b8b0a683b34f"},
  };
  for (const auto& c : cases) {
    // A new source for each case restarts the byte sequence; a shared one would make the expected
    // hex depend on the order of the table.
    FixedSource random;
    const std::vector<uint8_t> cipher = Encrypt(c.plain, random);
    EXPECT_EQ(cipher.size(), c.length) << c.plain;
    EXPECT_EQ(cipher.size(), CipherEncryptedSize(c.plain.size()));
    EXPECT_EQ(HexText(cipher.data(), cipher.size()), c.hex) << c.plain;
    std::string back;
    ASSERT_TRUE(Decrypt(cipher, &back, c.plain.size())) << c.plain;
    EXPECT_EQ(back, c.plain);
  }
}

TEST(CipherMode, EveryLengthRoundTripsWithinNPlus17) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 7 + 1);
    // Eight guard bytes of 0xAA follow the permitted n + 17 bytes, so a write past the limit is
    // seen.
    std::vector<uint8_t> out(n + 17 + 8, 0xAA);
    size_t len = 0;
    // Without a source argument the random bytes are not fixed, so this test checks lengths and
    // round trips but no exact ciphertext.
    CipherEncrypt(reinterpret_cast<const uint8_t*>(plain.data()), n, kKey, out.data(), &len);
    ASSERT_LE(len, n + 17);
    EXPECT_EQ(len % 8, 0u);
    for (size_t i = n + 17; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << "wrote past n + 17 for n = " << n;
    out.resize(len);
    std::string back;
    ASSERT_TRUE(Decrypt(out, &back, n)) << n;
    EXPECT_EQ(back, plain);
  }
}

TEST(CipherMode, TwoEncryptionsDifferAndBothDecrypt) {
  const std::string digest = "0123456789abcdef";
  // Both encryptions draw from this one object, so the second continues where the first stopped. A
  // source restarted in between would produce equal ciphertexts.
  struct Counter : RandomByteSource {
    uint8_t v = 0;
    uint8_t NextByte() override { return v += 37; }
  } random;
  const std::vector<uint8_t> a = Encrypt(digest, random);
  const std::vector<uint8_t> b = Encrypt(digest, random);
  EXPECT_NE(a, b);
  std::string back;
  ASSERT_TRUE(Decrypt(a, &back, 16));
  EXPECT_EQ(back, digest);
  ASSERT_TRUE(Decrypt(b, &back, 16));
  EXPECT_EQ(back, digest);
}

TEST(CipherMode, DecryptionRejects) {
  FixedSource random;
  const std::vector<uint8_t> good = Encrypt("0123456789abcdef", random);  // 32 bytes
  uint8_t otherKey[16];
  for (int i = 0; i < 16; ++i) otherKey[i] = static_cast<uint8_t>(kKey[i] ^ 0x5A);
  std::vector<uint8_t> damaged = good;
  damaged[27] ^= 1;  // a check byte in the last block

  // The cut to 16 bytes matters most among the short inputs: that is a valid length, the one an
  // empty text produces, so it has to be refused for its content. The 8, 15 and 31 byte cases fail
  // on length alone.
  const struct {
    const char* name;
    std::vector<uint8_t> cipher;
    size_t capacity;
    const uint8_t* key;
  } cases[] = {
      {"wrong key", good, 64, otherKey},
      {"damaged check byte", damaged, 64, kKey},
      {"8 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 8), 64, kKey},
      {"15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 15), 64, kKey},
      {"not a multiple of 8", std::vector<uint8_t>(good.begin(), good.begin() + 31), 64, kKey},
      {"empty", {}, 64, kKey},
      {"capacity one byte short", good, 15, kKey},
      {"cut after the first two blocks", std::vector<uint8_t>(good.begin(), good.begin() + 16), 64, kKey},
  };
  for (const auto& c : cases) {
    std::string back;
    EXPECT_FALSE(Decrypt(c.cipher, &back, c.capacity, c.key)) << c.name;
  }
  std::string back;
  EXPECT_TRUE(Decrypt(good, &back, 16)) << "an exact capacity is enough";
}

TEST(CipherMode, PaddingLongerThanTheInputIsRejected) {
  // A first block whose pad bits read 7 in a 16-byte ciphertext leaves -1 plaintext bytes.
  uint8_t mixed[8] = {0x07, 0, 0, 0, 0, 0, 0, 0};
  // The mode has ten bytes of fixed overhead, so 16 - 10 - 7 = -1. In an unsigned type that would
  // be a huge length, so it has to be caught before any copying.
  std::vector<uint8_t> cipher(16);
  TeaEncryptBlock(mixed, kKey, cipher.data());
  std::string back;
  EXPECT_FALSE(Decrypt(cipher, &back, 64));
}

}  // namespace
}  // namespace kx
