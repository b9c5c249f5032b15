#include "tests/native/server/support/legitimate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {

void ExpectServedPromptly(KxdiskdProcess& server, uint32_t uin) {
  using Clock = std::chrono::steady_clock;
  // Well above a loaded two-core machine under the sanitizers, far below the 40 s and more
  // that the attacks held a user before they were mended.
  constexpr auto kLimit = kServedPromptlyLimit;
  auto start = Clock::now();
  LoginTokens tokens = server.Tokens(uin);
  EXPECT_EQ(24u, tokens.signature.size()) << "signed in";
  EXPECT_LT(Clock::now() - start, kLimit) << "sign-in";

  start = Clock::now();
  DiskClient client;
  ASSERT_TRUE(client.Open(server.address, server.port));
  EXPECT_EQ(0u, client.Login(uin, tokens.signature));
  EXPECT_EQ(0u, client.Call(kListDisk, ListBody(uin, -1)).result);
  EXPECT_LT(Clock::now() - start, kLimit) << "log-in and listing";

  start = Clock::now();
  static int serial = 0;
  Reply r = client.Call(kCreateItem, CreateBody(0, 0, 3, "during-" + std::to_string(++serial) + ".txt"));
  ASSERT_EQ(0u, r.result);
  const std::string key = KeyOf(r);
  ASSERT_TRUE(client.Send(UploadRequest(key, 0, Bytes{'a', 'b', 'c'})));
  ASSERT_TRUE(client.Read(&r));
  EXPECT_EQ(0u, r.result);
  EXPECT_EQ(0u, client.Call(kUploadFinish, KeyField(key)).result);
  EXPECT_LT(Clock::now() - start, kLimit) << "upload";
}

}  // namespace kx::servertest
