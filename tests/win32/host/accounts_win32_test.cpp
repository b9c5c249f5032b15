/*
 * Runs sign-in, the friend signature command and address parsing against an HTTP responder on the
 * loopback interface, so real sockets are used but no outside service is needed. Each networked
 * test starts a responder with FakeAccounts as its handler, turns the responder's address into a
 * client, and signs in with a HostCore as the target. The results are then read back from the
 * core's records, or from the requests the responder saw. The signature command needs a completed
 * sign-in first, and its answer arrives while the test pumps messages on its own thread.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/hostcore.h"
#include "host/kxdata.h"
#include "host/win32/winhttpclient.h"
#include "platform/textcodec.h"
#include "tests/win32/host/fakeaccounts.h"
#include "tests/win32/support/pump.h"
#include "util/hex.h"

namespace kx {
namespace {

// A bad hex string is reported with a non-fatal check, so the calling test carries on and usually
// fails its own comparison too.
std::string FromHex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(FromHexText(hex, &out)) << hex;
  return out;
}

WinAccountsAddress AddressOf(const HttpResponder& responder) {
  WinAccountsAddress a;
  EXPECT_TRUE(ParseAccountsAddress(responder.Address(), &a));
  return a;
}

TEST(WinHttpAccounts, SignInFillsTheCoresRecords) {
  HttpResponder responder(FakeAccounts);
  ComPtr<HostCore> core(new HostCore());
  std::string error = "unset";
  auto http = CreateWinHttpClient(AddressOf(responder));
  ASSERT_EQ(SignIn(*http, kTestUin, kTestPassword, core.Get(), &error), SignInResult::kOk) << error;

  EXPECT_EQ(GetCurrentUin(core.Get()), kTestUin);
  ComPtr<IKxData> user, temp, buddy;
  ASSERT_TRUE(GetCurrentUserData(core.Get(), user.Put()));
  std::string text;
  ASSERT_TRUE(ReadText(user.Get(), kKeyStrNickname, &text));
  // The fake service sends the nickname as the literal in its source, while the record is compared
  // with the Gbk() form, so the text has to be converted on its way into the core.
  EXPECT_EQ(text, Gbk("测试用户"));
  ASSERT_TRUE(GetCurrentSysTempData(core.Get(), temp.Put()));
  ASSERT_TRUE(ReadBytes(temp.Get(), kKeySz24byteSignature, &text));
  EXPECT_EQ(text, FromHex(kTestSignatureHex));
  ASSERT_TRUE(ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &text));
  EXPECT_EQ(text, FromHex(kTestValueAddedHex));
  ASSERT_TRUE(GetFriendKxData(core.Get(), 10002, buddy.Put()));
  ASSERT_TRUE(ReadText(buddy.Get(), kKeyName, &text));
  EXPECT_EQ(text, Gbk("小明"));
  // The fake friend list holds 10002 alone, so looking up 10003 has to fail instead of handing out
  // an empty record.
  EXPECT_FALSE(GetFriendKxData(core.Get(), 10003, buddy.Put()));

  auto seen = responder.Seen();
  // Sign-in makes two requests in this order: the login, then the friend list. The second
  // authorises itself with the value-added signature in the hex form the login returned, not the
  // decoded bytes the core stores.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].authorization, "") << "the password goes in the body only";
  EXPECT_EQ(seen[1].authorization, std::string("Bearer ") + kTestValueAddedHex);
  core->Shutdown();
}

TEST(WinHttpAccounts, FailuresSayWhatWentWrongWithoutTheSecret) {
  HttpResponder responder(FakeAccounts);
  ComPtr<HostCore> core(new HostCore());
  std::string error;
  auto http = CreateWinHttpClient(AddressOf(responder));
  EXPECT_EQ(SignIn(*http, kTestUin, "wrong-password", core.Get(), &error), SignInResult::kBadCredentials);
  EXPECT_EQ(error.find("wrong-password"), std::string::npos) << error;
  // A refused login must leave the core without a user; 0 is the number it reports when nobody is
  // signed in.
  EXPECT_EQ(GetCurrentUin(core.Get()), 0u);

  // Builds an address where nothing listens. The inner responder binds a free port and gives it up
  // at the end of its block, so a later connection there finds no listener. The host part stays
  // valid, which makes the port the sole cause of the failure.
  WinAccountsAddress closed = AddressOf(responder);
  {
    HttpResponder gone(FakeAccounts);
    closed.port = gone.Port();
  }
  auto nowhere = CreateWinHttpClient(closed);
  EXPECT_EQ(SignIn(*nowhere, kTestUin, kTestPassword, core.Get(), &error), SignInResult::kUnreachable);
  EXPECT_EQ(error.find(kTestPassword), std::string::npos) << error;
  core->Shutdown();
}

// A sink that counts what it is told and keeps the identify text of a reply. It lives on the
// test's stack, so references do not control its lifetime: AddRef and Release return fixed numbers
// and QueryInterface adds no reference. The test has to wait for the outcome before the object
// leaves scope.
class Answers final : public IKxCsCmdSink {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (iid != kIidIUnknown && iid != kIidIKxCsCmdSink) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  uint32_t KX_STDCALL AddRef() override { return 2; }
  uint32_t KX_STDCALL Release() override { return 1; }
  HRESULT KX_STDCALL OnReply(IKxData* reply) override {
    ++replies;
    // The result of the read is not checked here, because the test compares identify with the
    // expected text afterwards.
    ReadBytes(reply, kKeySzKxSpaceFriendIdentify, &identify);
    return S_OK;
  }
  HRESULT KX_STDCALL OnFailure(IKxData*, HRESULT) override {
    ++failures;
    return S_OK;
  }
  int replies = 0, failures = 0;
  std::string identify;
};

TEST(WinHttpAccounts, TheFriendSignatureRequestIsAnsweredOnTheUiThread) {
  HttpResponder responder(FakeAccounts);
  ComPtr<HostCore> core(new HostCore());
  auto http = CreateWinHttpClient(AddressOf(responder));
  // Passing nullptr for the error text is allowed when the caller does not want the reason.
  ASSERT_EQ(SignIn(*http, kTestUin, kTestPassword, core.Get(), nullptr), SignInResult::kOk);
  ComPtr<IKxCsCmdService> service;
  ASSERT_EQ(CreateCsCmdService(WinHttpClientFactory(AddressOf(responder)), core.Get(), service.Put()), S_OK);

  struct Case {
    uint32_t uin;
    // The fake service answers both numbers with HTTP status 200. For 10002 the body has code 0
    // and an identify text, for 10003 it has code 3, so the failure must be recognised from the
    // body and not from the status.
    int replies, failures;
  } cases[] = {{10002, 1, 0}, {10003, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uin);
    ComPtr<IKxData> request;
    ASSERT_TRUE(CreateKxData(request.Put()));
    request->SetWord(kKeyCsCmdNo, kCsCmdFriendIdentify);
    request->SetByte(kKeyCharType1, kFriendIdentifyType);
    ComPtr<IKxArray> uins;
    ASSERT_EQ(request->GetArray(kKeyArUins, uins.Put()), S_OK);
    uins->Append(c.uin);
    Answers answers;
    ASSERT_EQ(service->SendCommand(request.Get(), &answers), S_OK);
    EXPECT_EQ(answers.replies + answers.failures, 0) << "never from inside SendCommand";
    // This thread has to run its message loop for the outcome to be delivered; waiting without
    // pumping would never see a count change.
    ASSERT_TRUE(PumpUntil([&] { return answers.replies + answers.failures > 0; }));
    EXPECT_EQ(answers.replies, c.replies);
    EXPECT_EQ(answers.failures, c.failures);
    if (c.replies) {
      EXPECT_EQ(answers.identify, kTestIdentify);
    }
  }
  service.Reset();
  core->Shutdown();
}

// A port must be a plain decimal number from 1 to 65535: 65536 is one too many, 0 is refused, and
// "8x" fails for its trailing letter. Both sides of the colon must be present.
TEST(WinHttpAccounts, AddressesAreHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {{"127.0.0.2:9980", true, "127.0.0.2", 9980},
               {"example:1", true, "example", 1},
               {"nohost", false, "", 0},
               {":80", false, "", 0},
               {"h:", false, "", 0},
               {"h:65536", false, "", 0},
               {"h:8x", false, "", 0},
               {"h:0", false, "", 0}};
  for (const auto& c : cases) {
    WinAccountsAddress a;
    EXPECT_EQ(ParseAccountsAddress(c.text, &a), c.ok) << c.text;
    // On refusal the output is left unchecked, so the host and port in the failing rows are mere
    // fillers.
    if (c.ok) {
      EXPECT_EQ(a.host, c.host);
      EXPECT_EQ(a.port, c.port);
    }
  }
}

}  // namespace
}  // namespace kx
