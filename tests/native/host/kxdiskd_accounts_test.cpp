// The accounts client against a real kxdiskd, started on its own loopback address with a
// temporary data folder and stopped by its pid.
#include <gtest/gtest.h>

#include <string>

#include "host/kxdata.h"
#include "host/posix/nativehost.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"
#include "tests/native/host/cscmd_recorder.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "util/hex.h"

namespace kx {
namespace {

const char kPassword[] = "Pa55-for-tests";

// Gives each test its own server with three users and a host pointed at it. Users 10001 and 10002
// are friends, while 10003 has an account but no tie to either, so it can play the stranger.
class KxdiskdAccountsTest : public testing::Test {
 protected:
  void SetUp() override {
    struct User {
      uint32_t uin;
      const char* nickname;
    } users[] = {{10001, "小明"}, {10002, "小红"}, {10003, "老王"}};
    // The server's log goes with a failed step, since the reason would otherwise stay inside the
    // other process.
    for (const User& u : users) ASSERT_TRUE(server.AddUser(u.uin, kPassword, 1, u.nickname)) << Log();
    ASSERT_TRUE(server.Befriend(10001, 10002)) << Log();
    ASSERT_TRUE(server.Start()) << Log();

    NativeHostOptions options;
    // Set after the server has started, so the host is built against the address and port it is
    // running on.
    options.accounts.host = server.address;
    options.accounts.port = server.httpPort;
    host = std::make_unique<NativeHost>(options);
  }

  void TearDown() override {
    // The client goes first, so it is not still connected when the server is stopped.
    host.reset();
    server.Stop();
  }

  std::string Log() const { return server.Log(); }

  servertest::KxdiskdProcess server;
  std::unique_ptr<NativeHost> host;
};

TEST_F(KxdiskdAccountsTest, SignInFillsTheRecordsAndSignaturesReachOnlyFriends) {
  // Until the captured text is taken back, the test only gathers results and asserts nothing. A
  // fatal failure in between would leave the capture on and hide its own message.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string error;
  SignInResult result = host->SignIn(10001, kPassword, &error);

  IKxCore* core = host->Core();
  ComPtr<IKxData> user, temp;
  std::string nickname, signature, valueAdded;
  if (GetCurrentUserData(core, user.Put())) ReadText(user.Get(), kKeyStrNickname, &nickname);
  if (GetCurrentSysTempData(core, temp.Put())) {
    ReadBytes(temp.Get(), kKeySz24byteSignature, &signature);
    ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &valueAdded);
  }

  ComPtr<IKxCsCmdService> service;
  // The lookup hands out IUnknown, so the typed slot is cast; this relies on the returned pointer
  // being the interface that was asked for.
  core->QueryService(kIidIKxCsCmdService, reinterpret_cast<IUnknown**>(service.Put()));
  CsCmdRecorder friendSink, strangerSink;
  // Starting from E_FAIL turns a missing service into a failed check further down instead of a
  // silent pass.
  HRESULT sentToFriend = E_FAIL, sentToStranger = E_FAIL;
  if (service) {
    sentToFriend = service->SendCommand(CsCmdRecorder::FriendIdentifyRequest({10002}).Get(), &friendSink);
    sentToStranger = service->SendCommand(CsCmdRecorder::FriendIdentifyRequest({10003}).Get(), &strangerSink);
  }
  // Answers come in while the loop runs. Both kinds of answer raise calls, so the wait ends on a
  // refusal as well as on a reply, and the limit ends it if neither comes.
  bool answered = MessageLoop::Instance().RunUntil([&] { return friendSink.calls && strangerSink.calls; }, 20000);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(S_OK, sentToFriend);
  ASSERT_EQ(S_OK, sentToStranger);

  ASSERT_EQ(SignInResult::kOk, result) << error;
  EXPECT_EQ(10001u, GetCurrentUin(core));
  EXPECT_EQ(Gbk("小明"), nickname);
  EXPECT_EQ(kSignatureSize, signature.size());
  EXPECT_EQ(kValueAddedSignatureSize, valueAdded.size());
  ComPtr<IKxData> friendRecord, stranger;
  ASSERT_TRUE(GetFriendKxData(core, 10002, friendRecord.Put()));
  std::string friendName;
  ReadText(friendRecord.Get(), kKeyName, &friendName);
  EXPECT_EQ(Gbk("小红"), friendName);
  EXPECT_FALSE(GetFriendKxData(core, 10003, stranger.Put()));

  ASSERT_TRUE(answered);
  ASSERT_TRUE(static_cast<bool>(friendSink.reply));
  std::string identify;
  EXPECT_TRUE(ReadBytes(friendSink.reply.Get(), kKeySzKxSpaceFriendIdentify, &identify));
  EXPECT_FALSE(identify.empty());
  // The stranger's command was accepted for sending, so the refusal shows up in the sink as a
  // failure that carries the request.
  EXPECT_FALSE(static_cast<bool>(strangerSink.reply));
  EXPECT_TRUE(static_cast<bool>(strangerSink.failedRequest));

  // Neither this process nor the server shows a secret.
  std::string everything = output + Log();
  // The two signatures are binary and are looked for in their hex form, while the password and the
  // identify value are looked for as they are.
  for (const std::string& secret : {std::string(kPassword), HexText(signature), HexText(valueAdded), identify}) {
    EXPECT_EQ(std::string::npos, everything.find(secret)) << "a secret appears in the output";
  }
}

TEST_F(KxdiskdAccountsTest, WrongPasswordIsRefused) {
  std::string error;
  EXPECT_EQ(SignInResult::kBadCredentials, host->SignIn(10001, "not-the-password", &error));
  // A refused sign-in must leave no user behind in the core.
  EXPECT_EQ(0u, GetCurrentUin(host->Core()));
}

}  // namespace
}  // namespace kx
