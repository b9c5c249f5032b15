/*
 * Checks secret hashing, the log-in throttle and the item name rule by calling them directly, with
 * no server process. The throttle takes the time as an argument, so waits are tested by adding to
 * a number instead of sleeping. Its Admit counts an attempt as it lets it through and returns 0,
 * or returns the seconds still to wait; Succeeded takes counts back.
 */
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
  // Swaps the last digit for one that surely differs, so the record stays well formed but no
  // longer matches.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // Malformed records must yield false, not an exception: no structure, another scheme, zero or
  // excessive iterations, and a hash two characters short.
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
  const std::string a = "10.0.0.1";
  for (uint32_t i = 0; i < LoginThrottle::kFreePerAccount; ++i) EXPECT_EQ(0, t.Admit(a, 7, now));
  // With the free attempts spent at 1000, the wait is 1 s. At 1001 one attempt passes, and the
  // next wait is 2 s.
  EXPECT_EQ(1, t.Admit(a, 7, now));
  EXPECT_EQ(0, t.Admit(a, 8, now)) << "per account";
  now += 1;
  EXPECT_EQ(0, t.Admit(a, 7, now));
  EXPECT_EQ(2, t.Admit(a, 7, now));
  t.Succeeded(a, 7);
  EXPECT_EQ(0, t.Admit(a, 7, now));
  // Stepping by the longest delay always outlasts the current wait, so all 20 attempts pass while
  // the delay grows to its cap.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0, t.Admit(a, 9, now += LoginThrottle::kMaxDelay));
  EXPECT_EQ(LoginThrottle::kMaxDelay, t.Admit(a, 9, now)) << "the cap";
}

TEST(LoginThrottleTest, AnotherAddressesFailuresDoNotLockTheOwnerOut) {
  LoginThrottle t;
  const int64_t now = 1000;
  // Counts belong to an address and account together. The owner's success from another address
  // therefore must not clear the guesser's count.
  for (int i = 0; i < 7; ++i) t.Admit("10.6.6.6", 7, now);
  EXPECT_GT(t.Admit("10.6.6.6", 7, now), 0);
  EXPECT_EQ(0, t.Admit("10.0.0.1", 7, now)) << "the owner's own address is checked";
  t.Succeeded("10.0.0.1", 7);
  EXPECT_GT(t.Admit("10.6.6.6", 7, now), 0) << "the guesser still waits";
}

TEST(LoginThrottleTest, ChecksAreCountedBeforeTheyRunAndSprayingAcrossAccountsIsSlowed) {
  LoginThrottle t;
  const int64_t now = 1000;
  // 32 requests in flight at once: only the free ones reach the hash.
  int admitted = 0;
  // The time stands still, so no wait can run out and only free attempts are admitted.
  for (int i = 0; i < 32; ++i) admitted += t.Admit("10.6.6.6", 7, now) == 0 ? 1 : 0;
  EXPECT_EQ(static_cast<int>(LoginThrottle::kFreePerAccount), admitted);
  // One guess per account over many accounts.
  LoginThrottle spray;
  admitted = 0;
  // Each account is tried once, so only the count per address can stop the run.
  for (uint32_t uin = 1; uin <= 1000; ++uin) admitted += spray.Admit("10.6.6.6", uin, now) == 0 ? 1 : 0;
  EXPECT_EQ(static_cast<int>(LoginThrottle::kFreePerAddress), admitted);
  EXPECT_EQ(0, spray.Admit("10.0.0.2", 5, now)) << "another address is not slowed";
  // A right password of the guesser's own does not reset its count against the others.
  spray.Succeeded("10.6.6.6", 1);
  // The success gave back exactly one attempt: account 2000 uses it, and 2001 must wait again.
  EXPECT_EQ(0, spray.Admit("10.6.6.6", 2000, now));
  EXPECT_GT(spray.Admit("10.6.6.6", 2001, now), 0);
}

TEST(ItemNames, TheNineCharactersOutsideDoubleByteCharactersAndTheCap) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Bytes are judged in pairs after a lead byte, so 0x5C is refused alone but accepted as a trail
  // byte. The cap is 255 bytes.
  const Case cases[] = {
      {"report 2024.txt", true},
      {"\xB1\xA8\xB8\xE6", true},  // two GBK characters
      {"\x81\x5C", true},          // trail byte 0x5C is no backslash
      {"\x81\x7C", true},          // nor 0x7C a bar
      {"a\\b", false},
      {"\x81\\", true},  // one double-byte character
      {"\x81", false},   // a lone lead byte
      {"x\x81", false},
      {"\x80", false},
      {".", false},
      {"..", false},
      {"...", true},
      {"   ", false},
      {" a ", true},
      {"tab\tname", false},
      {"line\nbreak", false},
      {"del\x7F", false},
      {"", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {std::string("a\0b", 3), false},
  };
  // Appended to plain ASCII, each character stands alone and can't pass as a trail byte.
  for (const char* bad : {"/", ":", "*", "?", "\"", "<", ">", "|", "\\"}) {
    EXPECT_FALSE(IsAcceptableItemName(std::string("name") + bad)) << bad;
  }
  for (const Case& c : cases) EXPECT_EQ(c.ok, IsAcceptableItemName(c.name)) << c.name;
}

}  // namespace
}  // namespace kx::server
