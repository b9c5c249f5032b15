#include <gtest/gtest.h>

#include "server/accounts/throttle.h"
#include "server/names.h"
#include "server/security/secrets.h"

namespace kx::server {
namespace {

TEST(Secrets, SaltedHashesVerifyOnlyTheirSecret) {
  const std::string a = HashSecret("correct horse", 1000);
  const std::string b = HashSecret("correct horse", 1000);
  EXPECT_NE(a, b) << "each hash has its own salt";
  EXPECT_EQ(std::string::npos, a.find("correct horse"));
  EXPECT_TRUE(VerifySecret("correct horse", a));
  EXPECT_TRUE(VerifySecret("correct horse", b));
  EXPECT_FALSE(VerifySecret("correct horsf", a));
  std::string tampered = a;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  const std::string records[] = {tampered,
                                 "",
                                 "plain",
                                 "md5$1$00$00",
                                 "pbkdf2-sha256$0$00$" + std::string(64, '0'),
                                 "pbkdf2-sha256$99999999$00$" + std::string(64, '0'),
                                 a.substr(0, a.size() - 2)};
  for (const std::string& r : records) EXPECT_FALSE(VerifySecret("correct horse", r)) << r;
}

TEST(LoginThrottleTest, WaitsDoubleAfterTheFreeFailuresAndResetOnSuccess) {
  LoginThrottle t;
  int64_t now = 1000;
  for (uint32_t i = 0; i < LoginThrottle::kFreeFailures; ++i) {
    EXPECT_EQ(0, t.RetryAfter(7, now));
    t.Failed(7, now);
  }
  EXPECT_EQ(1, t.RetryAfter(7, now));
  EXPECT_EQ(0, t.RetryAfter(8, now)) << "per account";
  now += 1;
  EXPECT_EQ(0, t.RetryAfter(7, now));
  t.Failed(7, now);
  EXPECT_EQ(2, t.RetryAfter(7, now));
  for (int i = 0; i < 20; ++i) t.Failed(7, now);
  EXPECT_EQ(LoginThrottle::kMaxDelay, t.RetryAfter(7, now));
  t.Succeeded(7);
  EXPECT_EQ(0, t.RetryAfter(7, now));
}

TEST(ItemNames, TheNineCharactersOutsideDoubleByteCharactersAndTheCap) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"report 2024.txt", true},
      {"\xB1\xA8\xB8\xE6", true},  // two GBK characters
      {"\x81\x5C", true},          // trail byte 0x5C is no backslash
      {"\x81\x7C", true},          // nor 0x7C a bar
      {"a\\b", false},
      {"\x81", true},  // a lone lead byte at the end is just a byte
      {"\x81\\", true},
      {"x\x81", true},
      {"", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {std::string("a\0b", 3), false},
  };
  for (const char* bad : {"/", ":", "*", "?", "\"", "<", ">", "|", "\\"}) {
    EXPECT_FALSE(IsAcceptableItemName(std::string("name") + bad)) << bad;
  }
  for (const Case& c : cases) EXPECT_EQ(c.ok, IsAcceptableItemName(c.name)) << c.name;
}

}  // namespace
}  // namespace kx::server
