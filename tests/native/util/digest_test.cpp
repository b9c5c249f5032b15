/*
 * Checks MD5 and Base64 encoding against known outputs. For MD5 it also checks that feeding data
 * in pieces through Update and Final gives the same digest as the single call, with lengths chosen
 * around the block and padding limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/base64.h"
#include "util/md5.h"

namespace kx {
namespace {

TEST(Md5, Rfc1321TestSuite) {
  // The last two inputs have 62 and 80 bytes, so both need a second 64-byte block, the first of
  // them just because of its padding.
  const struct {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.in), c.digest) << c.in;
}

TEST(Md5, PiecesGiveTheSameDigestAsOneUpdate) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  uint8_t whole[kMd5Size];
  Md5Digest(data.data(), data.size(), whole);
  // Piece sizes around the 64-byte block and the 56-byte padding boundary.
  for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
    // A fresh object for each piece size, as the state must start empty. The last piece is cut by
    // std::min: with 64 there are 15 full pieces and one of 40 bytes.
    Md5 md5;
    for (size_t at = 0; at < data.size(); at += piece) {
      md5.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    uint8_t split[kMd5Size];
    md5.Final(split);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(split), 16), std::string(reinterpret_cast<char*>(whole), 16))
        << piece;
  }
  // Lengths at the padding boundary, against digests from another implementation.
  EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // 55 bytes plus the 0x80 marker and the 8-byte length fill one block exactly. One byte more
  // pushes the padding into a second block.
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(Base64, StandardAlphabetAndPadding) {
  // The bytes FB FF BF split into the 6-bit values 62, 63, 62, 63, which are the last two
  // characters of the alphabet. The explicit length of 3 keeps zero bytes in the input.
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in.data(), c.in.size()), c.out) << c.out;
}

}  // namespace
}  // namespace kx
