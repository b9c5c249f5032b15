// The accounts client's wire forms and decisions, with a scripted HTTP exchange: no
// network, so that both builds run them.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/accounts.h"
#include "host/hostcore.h"
#include "host/kxdata.h"
#include "platform/textcodec.h"
#include "tests/native/host/cscmd_recorder.h"

namespace kx {
namespace {

using nlohmann::json;

const std::string kSignatureHex = "0102030405060708090a0b0c0d0e0f101112131415161718";
const std::string kValueAddedHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

// What one call to Exchange was given, kept so that tests can check the order and content of the
// requests.
struct SeenExchange {
  std::string method, path, body, bearer;
};

// Answers each exchange from a script; nullptr status means "no answer at all".
class ScriptedHttp final : public HttpClient {
 public:
  explicit ScriptedHttp(std::deque<HttpResponse> answers) : answers_(std::move(answers)) {}
  bool Exchange(const std::string& method, const std::string& path, const std::string& body, const std::string& bearer,
                HttpResponse* response) override {
    // Recorded before the answer is chosen, so attempts that get no answer are seen too.
    seen.push_back({method, path, body, bearer});
    // An answer with status 0 is not removed, so every later exchange fails as well. A used-up
    // script behaves the same way.
    if (answers_.empty() || answers_.front().status == 0) return false;
    *response = answers_.front();
    answers_.pop_front();
    return true;
  }
  std::vector<SeenExchange> seen;

 private:
  std::deque<HttpResponse> answers_;
};

HttpResponse LoginOk() {
  return {
      200,
      json{
          {"signature", kSignatureHex}, {"value_added_signature", kValueAddedHex}, {"nickname", "小明"}, {"expires", 1}}
          .dump()};
}

TEST(AccountsWireTest, SignInSendsTheCredentialsThenAsksForFriendsWithTheBearer) {
  // The friend list comes here as an object with "groups", and the friend has only a number: the
  // other fields may be absent.
  ScriptedHttp http({LoginOk(), {200, R"({"groups":[{"id":1,"name":"a","friends":[{"uin":10002}]}]})"}});
  ComPtr<HostCore> core(new HostCore());
  std::string error;
  ASSERT_EQ(SignInResult::kOk, SignIn(http, 10001, "pw \"quoted\"", core.Get(), &error));
  ASSERT_EQ(2u, http.seen.size());
  EXPECT_EQ("POST", http.seen[0].method);
  EXPECT_EQ("/api/login", http.seen[0].path);
  // Parsing the body back, instead of comparing text, leaves the order of the fields open.
  json login = json::parse(http.seen[0].body);
  EXPECT_EQ(10001u, login["uin"].get<uint32_t>());
  EXPECT_EQ("pw \"quoted\"", login["password"].get<std::string>());  // escaped, not pasted
  EXPECT_TRUE(http.seen[0].bearer.empty());
  EXPECT_EQ("GET", http.seen[1].method);
  EXPECT_EQ("/api/friends", http.seen[1].path);
  // The token goes out as the hex text from the login reply, not as the bytes it stands for.
  EXPECT_EQ(kValueAddedHex, http.seen[1].bearer);
  EXPECT_EQ(10001u, GetCurrentUin(core.Get()));
  ComPtr<IKxData> f;
  EXPECT_TRUE(GetFriendKxData(core.Get(), 10002, f.Put()));
}

TEST(AccountsWireTest, FailedSignInLeavesTheCoreEmptyAndSaysWhy) {
  struct Case {
    std::deque<HttpResponse> answers;
    SignInResult expected;
  } cases[] = {
      {{{0, ""}}, SignInResult::kUnreachable},
      {{{401, ""}}, SignInResult::kBadCredentials},
      {{{429, ""}}, SignInResult::kBadCredentials},
      {{{500, "oops"}}, SignInResult::kBadReply},
      {{{200, "{}"}}, SignInResult::kBadReply},
      {{LoginOk(), {401, ""}}, SignInResult::kBadReply},
      {{LoginOk(), {200, "[{}]"}}, SignInResult::kBadReply},
      {{LoginOk(), {0, ""}}, SignInResult::kUnreachable},
  };
  // In the last three rows the login succeeds and the friends request fails, and still nothing may
  // stay in the core. A 401 at that second step counts as a bad reply, because the password had
  // already been accepted.
  for (Case& c : cases) {
    SCOPED_TRACE(c.answers.front().status);
    ScriptedHttp http(c.answers);
    ComPtr<HostCore> core(new HostCore());
    std::string error;
    EXPECT_EQ(c.expected, SignIn(http, 10001, "pw", core.Get(), &error));
    EXPECT_FALSE(error.empty());
    // By the second request the token is known, so the message must not repeat it.
    EXPECT_EQ(std::string::npos, error.find(kValueAddedHex));
    EXPECT_EQ(0u, GetCurrentUin(core.Get()));
    ComPtr<IKxData> temp;
    // The record itself exists without a user; only the signature key is missing from it.
    ASSERT_TRUE(GetCurrentSysTempData(core.Get(), temp.Put()));
    EXPECT_EQ(S_FALSE, temp->HasKey(kKeySz24byteSignature));
  }
}

TEST(AccountsWireTest, RepliesThatCannotBeUsedAreRefused) {
  AccountSession session;
  // Nickname and expiry are left out: the two signatures are enough.
  const std::string good = json{{"signature", kSignatureHex}, {"value_added_signature", kValueAddedHex}}.dump();
  EXPECT_TRUE(ParseLoginReply(good, 10001, &session));
  // Besides text that is no object and a missing signature, the rows try one of 23 bytes instead
  // of 24, one of the right length with "zz" for its first byte, and a number in place of text.
  for (const std::string& bad : {
           std::string("not json"),
           std::string("[]"),
           json{{"signature", kSignatureHex}}.dump(),
           json{{"signature", kSignatureHex.substr(2)}, {"value_added_signature", kValueAddedHex}}.dump(),
           json{{"signature", "zz" + kSignatureHex.substr(2)}, {"value_added_signature", kValueAddedHex}}.dump(),
           json{{"signature", 5}, {"value_added_signature", kValueAddedHex}}.dump(),
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseLoginReply(bad, 10001, &session));
  }

  std::vector<FriendGroupInfo> groups;
  // A group without a "friends" field is accepted, but in the rows below a "friends" that is not
  // an array is refused, as is a missing or negative id.
  EXPECT_TRUE(ParseFriendsReply(R"({"groups":[{"id":1,"name":"a"}]})", &groups));
  EXPECT_EQ(1u, groups.size());
  for (const char* bad : {"{}", R"([{"name":"no id"}])", R"([{"id":1,"friends":[{"nickname":"no uin"}]}])",
                          R"([{"id":-1}])", R"([{"id":1,"friends":{}}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFriendsReply(bad, &groups));
  }

  int code = 0;
  std::string identify;
  EXPECT_TRUE(ParseIdentifyReply(R"({"code":0,"identify":"abc"})", &code, &identify));
  EXPECT_EQ("abc", identify);
  // A code other than 0 needs no text, while a reply without a code is refused even if it has the
  // text.
  EXPECT_TRUE(ParseIdentifyReply(R"({"code":7})", &code, &identify));
  EXPECT_EQ(7, code);
  EXPECT_FALSE(ParseIdentifyReply(R"({"identify":"abc"})", &code, &identify));
}

TEST(AccountsWireTest, NicknameWithoutGbkFormKeepsTheRest) {
  AccountSession session;
  std::string reply =
      json{
          {"signature", kSignatureHex}, {"value_added_signature", kValueAddedHex}, {"nickname", "小\xF0\x9F\x98\x80明"}}
          .dump();
  ASSERT_TRUE(ParseLoginReply(reply, 1, &session));
  // The character between the two has no GBK form; its four UTF-8 bytes become a single question
  // mark and the sign-in goes on.
  EXPECT_EQ(Gbk("小") + "?" + Gbk("明"), session.nickname);
}

// Tests the command service without signing in: the signatures are put straight into the core, at
// the 24 and 32 bytes of real ones.
class CsCmdServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    core->SetSignatures(std::string(24, '\x01'), std::string(32, '\x02'));
    // The factory captures its own reference to the counter and not the fixture, so the counter
    // lives as long as any copy of the factory.
    auto counter = exchanges;
    HttpClientFactory factory = [counter]() -> std::unique_ptr<HttpClient> {
      ++*counter;
      // An empty script answers nothing. The counter goes up when a client is made, before any
      // exchange.
      return std::make_unique<ScriptedHttp>(std::deque<HttpResponse>{});
    };
    ASSERT_EQ(S_OK, CreateCsCmdService(factory, core.Get(), service.Put()));
  }

  std::shared_ptr<int> exchanges = std::make_shared<int>(0);
  ComPtr<HostCore> core{new HostCore()};
  ComPtr<IKxCsCmdService> service;
  CsCmdRecorder sink;
};

TEST_F(CsCmdServiceTest, MalformedRequestsAreRefusedAndNothingIsSent) {
  // Starts from a valid request and applies one change, so each row is refused for that change
  // alone.
  auto with = [](auto fill) {
    ComPtr<IKxData> r = CsCmdRecorder::FriendIdentifyRequest({10002});
    fill(r.Get());
    return r;
  };
  struct Case {
    const char* what;
    ComPtr<IKxData> request;
    HRESULT expected;
  } cases[] = {
      {"another command", with([](IKxData* r) { r->SetWord(kKeyCsCmdNo, 30); }), E_NOTIMPL},
      {"no command", with([](IKxData* r) { r->Remove(kKeyCsCmdNo); }), E_NOTIMPL},
      {"another type", with([](IKxData* r) { r->SetByte(kKeyCharType1, 4); }), E_INVALIDARG},
      {"no numbers", with([](IKxData* r) { r->Remove(kKeyArUins); }), E_INVALIDARG},
      {"empty numbers", with([](IKxData* r) {
         // Here the key stays and its array has no entries, unlike the row before, which removes
         // the key.
         ComPtr<IKxArray> a;
         r->GetArray(kKeyArUins, a.Put());
         a->Clear();
       }),
       E_INVALIDARG},
      {"numbers as text", with([](IKxData* r) { r->SetText(kKeyArUins, "10002"); }), E_INVALIDARG},
  };
  // A wrong or missing command gives E_NOTIMPL; a known command with unusable fields gives
  // E_INVALIDARG.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, service->SendCommand(c.request.Get(), &sink));
  }
  EXPECT_EQ(E_POINTER, service->SendCommand(nullptr, &sink));
  // A refusal is told by the return value alone: the sink is not called, so a caller must not wait
  // for it.
  EXPECT_EQ(0, sink.calls);
  EXPECT_EQ(0, *exchanges);
}

TEST_F(CsCmdServiceTest, SignedOutCoreSendsNothing) {
  // SetUp stored the signatures and the request below is valid, so only the missing session can
  // cause the refusal.
  core->SignOut();
  EXPECT_EQ(E_ACCESSDENIED, service->SendCommand(CsCmdRecorder::FriendIdentifyRequest({10002}).Get(), &sink));
  EXPECT_EQ(0, sink.calls);
  EXPECT_EQ(0, *exchanges);
}

}  // namespace
}  // namespace kx
