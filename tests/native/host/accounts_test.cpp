/*
 * Runs NativeHost's sign-in and signature requests over real HTTP against a small server in the
 * same process. Sign-in posts the credentials, fetches the friends with the token from the first
 * reply, and fills the core's records, which the tests then read through the same interfaces as
 * other callers. Signature requests go through the command service, and their answers reach a sink
 * only while the message loop runs. A refused or unreachable sign-in must leave the core without a
 * user or a friend list.
 */
#include "host/accounts.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/kxdata.h"
#include "host/posix/nativehost.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"
#include "tests/native/host/cscmd_recorder.h"
#include "util/hex.h"

namespace kx {
namespace {

using nlohmann::json;

const std::string kPassword = "s3cret pw";
const std::string kSignatureHex = "0102030405060708090a0b0c0d0e0f101112131415161718";
// 32 bytes as hex. The fake service also expects this text as the bearer token, so a served friend
// list shows that sign-in passed it on.
const std::string kValueAddedHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

// A stand-in for the accounts API of the storage service, on a loopback port.
class FakeAccounts {
 public:
  // The routes are registered before the listening thread starts, so no request can meet a
  // half-built server.
  FakeAccounts() {
    server_.Post("/api/login", [](const httplib::Request& req, httplib::Response& res) {
      // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
      // and so ends in a 401.
      json body = json::parse(req.body, nullptr, false);
      if (!body.is_object() || body.value("uin", 0u) != 10001u || body.value("password", "") != kPassword) {
        res.status = 401;
        return;
      }
      json reply = {{"signature", kSignatureHex},
                    {"value_added_signature", kValueAddedHex},
                    {"nickname", "小明"},
                    {"expires", 1900000000}};
      res.set_content(reply.dump(), "application/json");
    });
    server_.Get("/api/friends", [](const httplib::Request& req, httplib::Response& res) {
      if (!Authorised(req, res)) return;
      // Gender is sent once as the number 1 and once as text, to cover both forms; the sign-in
      // test expects 女 and 男 from them.
      json reply = json::array({
          {{"id", 1},
           {"name", "我的好友"},
           {"friends",
            {{{"uin", 10002}, {"nickname", "小红"}, {"image", 3}, {"gender", 1}, {"status", 20}},
             {{"uin", 10003}, {"nickname", "老王"}, {"image", 0}, {"gender", "男"}, {"status", 30}}}}},
          {{"id", 2}, {"name", "陌生人"}, {"friends", json::array()}},
      });
      res.set_content(reply.dump(), "application/json");
    });
    server_.Post("/api/identify", [](const httplib::Request& req, httplib::Response& res) {
      if (!Authorised(req, res)) return;
      json body = json::parse(req.body, nullptr, false);
      std::string text = "ID";
      // One number outside the friend list fails the whole request with code 3; there is no
      // partial answer. For 10002 and 10003 the text becomes "ID-10002-10003".
      for (const json& u : body["uins"]) {
        if (u != 10002 && u != 10003) {
          res.set_content(json{{"code", 3}}.dump(), "application/json");
          return;
        }
        text += "-" + std::to_string(u.get<int>());
      }
      res.set_content(json{{"code", 0}, {"identify", text}}.dump(), "application/json");
    });
    // The system picks a free port. Binding here, not in the thread, makes `port` valid as soon as
    // the constructor returns.
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Bound and listening already: early connections wait in the backlog.
  }
  ~FakeAccounts() {
    // stop() makes listen_after_bind return, without which join would wait forever. Destroying a
    // thread that was not joined would end the process.
    server_.stop();
    thread_.join();
  }

  // On a mismatch the 401 is already set in the response, so a handler only has to return.
  static bool Authorised(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + kValueAddedHex) return true;
    res.status = 401;
    return false;
  }

  int port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
};

NativeHostOptions OptionsFor(int port) {
  NativeHostOptions o;
  o.accounts.host = "127.0.0.1";
  o.accounts.port = port;
  return o;
}

// A failed read is recorded with its key but does not stop the test; the caller's own comparison
// still runs.
std::string Text(IKxData* d, const char* key) {
  std::string s;
  EXPECT_TRUE(ReadText(d, key, &s)) << key;
  return s;
}

TEST(AccountsTest, SignInFillsTheCoreRecordsAndPrintsNoSecret) {
  // Declared before the host, so the server is destroyed after its client.
  FakeAccounts accounts;
  NativeHost host(OptionsFor(accounts.port));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string error;
  SignInResult result = host.SignIn(10001, kPassword, &error);
  // Both captures end before the first ASSERT, which would return on failure and leave them
  // running.
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(SignInResult::kOk, result) << error;
  EXPECT_EQ(std::string::npos, output.find(kPassword));
  EXPECT_EQ(std::string::npos, output.find(kSignatureHex));
  EXPECT_EQ(std::string::npos, output.find(kValueAddedHex));

  IKxCore* core = host.Core();
  EXPECT_EQ(10001u, GetCurrentUin(core));
  ComPtr<IKxData> user, temp;
  ASSERT_TRUE(GetCurrentUserData(core, user.Put()));
  // The service sends UTF-8, while the record holds the name in GBK.
  EXPECT_EQ(Gbk("小明"), Text(user.Get(), kKeyStrNickname));
  ASSERT_TRUE(GetCurrentSysTempData(core, temp.Put()));
  std::string signature, valueAdded;
  ASSERT_TRUE(ReadBytes(temp.Get(), kKeySz24byteSignature, &signature));
  ASSERT_TRUE(ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &valueAdded));
  // The records hold the raw 24 and 32 bytes, so they are turned back into hex for the comparison.
  EXPECT_EQ(kSignatureHex, HexText(signature));
  EXPECT_EQ(kValueAddedHex, HexText(valueAdded));

  ComPtr<IKxData> friendRecord, none;
  ASSERT_TRUE(GetFriendKxData(core, 10002, friendRecord.Put()));
  EXPECT_EQ(Gbk("小红"), Text(friendRecord.Get(), kKeyName));
  EXPECT_FALSE(GetFriendKxData(core, 10099, none.Put()));

  // The friend list service reads as the pickers read it.
  ComPtr<IKxFriendList> list;
  ASSERT_EQ(S_OK, core->QueryService(kIidIKxFriendList, reinterpret_cast<IUnknown**>(list.Put())));
  ComPtr<IKxDataEnum> groups;
  ASSERT_EQ(S_OK, list->EnumGroups(0, groups.Put()));
  ComPtr<IKxData> group;
  ASSERT_EQ(S_OK, groups->Next(1, group.Put(), nullptr));
  uint32_t groupId = 0;
  // The id read from the group's record is the key for listing its friends.
  ASSERT_EQ(S_OK, group->GetDword(kKeyId, &groupId));
  EXPECT_EQ(Gbk("我的好友"), Text(group.Get(), kKeyName));
  ComPtr<IKxDataEnum> friends;
  ASSERT_EQ(S_OK, list->EnumFriends(groupId, friends.Put()));
  struct Expected {
    uint32_t uin, image, status;
    const char* gender;
  } expected[] = {{10002, 3, 20, "女"}, {10003, 0, 30, "男"}};
  // Next hands out one record per call, so this also checks that friends keep the order in which
  // the service sent them.
  for (const Expected& e : expected) {
    ComPtr<IKxData> f;
    ASSERT_EQ(S_OK, friends->Next(1, f.Put(), nullptr));
    uint32_t uin = 0, image = 0, status = 0;
    f->GetDword(kKeyUin, &uin);
    f->GetDword(kKeyImage, &image);
    EXPECT_EQ(e.uin, uin);
    EXPECT_EQ(e.image, image);
    EXPECT_EQ(Gbk(e.gender), Text(f.Get(), kKeyGender));
    ComPtr<IKxData> dynamic;
    // The status is kept in a nested record, not beside the number and image.
    ASSERT_EQ(S_OK, f->GetSubRecord(kKeyUserDynamicData, kIidKxUserDynamicData, dynamic.PutVoid()));
    dynamic->GetDword(kKeyDdStatus, &status);
    EXPECT_EQ(e.status, status);
  }
  ComPtr<IKxData> end;
  // After the two friends, S_FALSE marks the end of the list.
  EXPECT_EQ(S_FALSE, friends->Next(1, end.Put(), nullptr));
}

TEST(AccountsTest, RefusedOrUnreachableSignInLeavesTheCoreEmpty) {
  FakeAccounts accounts;
  struct Case {
    int port;
    const char* password;
    SignInResult expected;
  } cases[] = {
      {accounts.port, "n0t-it", SignInResult::kBadCredentials},
      {accounts.port, "", SignInResult::kBadCredentials},
      {1, kPassword.c_str(), SignInResult::kUnreachable},  // nothing listens on port 1 of loopback
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    NativeHost host(OptionsFor(c.port));
    std::string error;
    EXPECT_EQ(c.expected, host.SignIn(10001, c.password, &error));
    EXPECT_FALSE(error.empty());
    // An empty string is found in any text at position 0, so the check would fail for the row
    // without a password.
    if (*c.password) {
      EXPECT_EQ(std::string::npos, error.find(c.password));
    }
    EXPECT_EQ(0u, GetCurrentUin(host.Core()));
    ComPtr<IUnknown> list;
    EXPECT_EQ(S_FALSE, host.Core()->QueryService(kIidIKxFriendList, list.Put()));
  }
}

// Signs in for real before each test, since the requests need the token that the fake service
// checks.
class SignatureRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<NativeHost>(OptionsFor(accounts.port));
    std::string error;
    ASSERT_EQ(SignInResult::kOk, host->SignIn(10001, kPassword, &error)) << error;
    ASSERT_EQ(S_OK, host->Core()->QueryService(kIidIKxCsCmdService, reinterpret_cast<IUnknown**>(service.Put())));
  }

  // Members are destroyed in reverse order: the service is released before the host, and the host
  // goes before the server it talks to.
  FakeAccounts accounts;
  std::unique_ptr<NativeHost> host;
  ComPtr<IKxCsCmdService> service;
  CsCmdRecorder sink;
};

TEST_F(SignatureRequestTest, FriendsGetTheirIdentifyTextAndOthersAFailure) {
  struct Case {
    std::vector<uint32_t> uins;
    bool replied;
    const char* identify;
  } cases[] = {
      {{10002}, true, "ID-10002"},
      {{10002, 10003}, true, "ID-10002-10003"},
      {{10002, 4242}, false, ""},
  };
  // In the last row 4242 is no friend, so the fake service answers code 3 and the sink must get a
  // failure, not a reply.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identify);
    sink.Reset();
    ComPtr<IKxData> request = CsCmdRecorder::FriendIdentifyRequest(c.uins);
    ASSERT_EQ(S_OK, service->SendCommand(request.Get(), &sink));
    EXPECT_EQ(0, sink.calls) << "answered from inside SendCommand";
    // The answer is delivered by this loop. The limit turns a lost answer into a failed test
    // instead of a hang.
    ASSERT_TRUE(MessageLoop::Instance().RunUntil([&] { return sink.calls > 0; }, 20000));
    EXPECT_EQ(1, sink.calls);
    EXPECT_EQ(c.replied, static_cast<bool>(sink.reply));
    if (c.replied) {
      uint16_t command = 0;
      // Starts as a value other than the expected 0, so a code that was never written shows up.
      uint8_t code = 0xFF;
      std::string identify;
      EXPECT_EQ(S_OK, sink.reply->GetWord(kKeyCsCmdNo, &command));
      EXPECT_EQ(kCsCmdFriendIdentify, command);
      EXPECT_EQ(S_OK, sink.reply->GetByte(kKeyCharReplyCode, &code));
      EXPECT_EQ(0, code);
      ASSERT_TRUE(ReadBytes(sink.reply.Get(), kKeySzKxSpaceFriendIdentify, &identify));
      EXPECT_EQ(c.identify, identify);
    } else {
      // The failure hands back the very request object that was sent, so a caller can match the
      // two.
      EXPECT_EQ(request.Get(), sink.failedRequest.Get());
    }
  }
  EXPECT_EQ(0u, sink.refs) << "the service still holds the sink";
}

}  // namespace
}  // namespace kx
