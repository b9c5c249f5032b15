// The accounts service over HTTP, the admin commands and the demo data.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

using nlohmann::json;

// Alice has Bob in a named group and Carol in the default one. Dave is nobody's friend, which
// makes him the stranger in the identify cases.
constexpr uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004;

// Runs each test against a freshly started server with the same four users. Login failures, online
// states and waits therefore never carry over from one test to the next, and a test may spoil an
// account without harming the others.
class Accounts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 1, "小明"));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1, "小红"));
    ASSERT_TRUE(server.AddUser(kCarol, KxdiskdProcess::PasswordOf(kCarol), 1, "老王"));
    ASSERT_TRUE(server.AddUser(kDave, KxdiskdProcess::PasswordOf(kDave), 1, "stranger"));
    ASSERT_TRUE(server.Befriend(kAlice, kBob, "同学"));
    ASSERT_TRUE(server.Befriend(kAlice, kCarol));
  }

  // Opens a new connection for each request. An empty bearer leaves the Authorization header out
  // altogether. The result is false when no reply arrived, so callers must check it before they
  // read the status or body.
  httplib::Result Post(const std::string& path, const std::string& body, const std::string& bearer = "") {
    httplib::Client client(server.address, server.httpPort);
    client.set_read_timeout(20);
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    return client.Post(path.c_str(), headers, body, "application/json");
  }

  // Unlike Post, this sends the Authorization header even for an empty bearer, as "Bearer " with
  // nothing behind it. The friends test relies on that for its first refused case.
  httplib::Result Get(const std::string& path, const std::string& bearer) {
    httplib::Client client(server.address, server.httpPort);
    client.set_read_timeout(20);
    return client.Get(path.c_str(), httplib::Headers{{"Authorization", "Bearer " + bearer}});
  }

  KxdiskdProcess server;
};

TEST_F(Accounts, LogInGivesSignaturesAndBadRequestsAreRefused) {
  auto res = Post("/api/login", json{{"uin", kAlice}, {"password", KxdiskdProcess::PasswordOf(kAlice)}}.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(200, res->status);
  json j = json::parse(res->body);
  EXPECT_EQ(48u, j["signature"].get<std::string>().size());
  EXPECT_EQ(64u, j["value_added_signature"].get<std::string>().size());
  EXPECT_EQ("小明", j["nickname"]);
  EXPECT_GT(j["expires"].get<int64_t>(), std::time(nullptr));

  // One refused login: the body as sent and the HTTP status it must get.
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  // A wrong password and an unknown user both give 401, so the status does not tell which numbers
  // exist. Requests that cannot be understood give 400. The last number is 2 to the power of 32,
  // one more than 32 bits hold; cut down to 32 bits it would become user 0 instead of being
  // refused.
  const Case cases[] = {
      {"wrong password", json{{"uin", kBob}, {"password", "nope"}}.dump(), 401},
      {"unknown user", json{{"uin", 4242}, {"password", "nope"}}.dump(), 401},
      {"not JSON", "uin=1&password=2", 400},
      {"no password", json{{"uin", kAlice}}.dump(), 400},
      {"user number as text", json{{"uin", "10001"}, {"password", "x"}}.dump(), 400},
      {"user number out of range", json{{"uin", 4294967296ull}, {"password", "x"}}.dump(), 400},
  };
  for (const Case& c : cases) {
    auto r = Post("/api/login", c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(c.status, r->status) << c.what;
  }
}

TEST_F(Accounts, RepeatedFailuresSlowDownEvenTheRightPassword) {
  // Waits are whole seconds: a 429 that says "Retry-After: 1" may end before the next request,
  // so the guessing goes on until the wait left is at least two seconds.
  int throttled = 0;
  // Changes only on a 429. After a 401 it keeps its last value, which is below 2, so the loop goes
  // on guessing; the 40 rounds keep a server that never slows down from holding the test forever.
  int retryAfter = 0;
  for (int i = 0; i < 40 && retryAfter < 2; ++i) {
    auto r = Post("/api/login", json{{"uin", kBob}, {"password", "guess"}}.dump());
    ASSERT_TRUE(r);
    if (r->status == 429) {
      ++throttled;
      // A missing header reads as empty text and atoi makes that 0, so the check below also
      // catches a 429 that names no wait.
      retryAfter = std::atoi(r->get_header_value("Retry-After").c_str());
      EXPECT_GT(retryAfter, 0);
      // A short wait is polled, not slept through in one go: a one second wait is met by about ten
      // refusals before a guess is checked again and fails with 401.
      if (retryAfter < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      EXPECT_EQ(401, r->status);
    }
  }
  ASSERT_GE(throttled, 1) << "failures in a row are slowed down";
  // With two seconds left, the request with the right password still falls inside the wait. With
  // one second it could arrive after the end and get 200.
  ASSERT_GE(retryAfter, 2);
  auto right = Post("/api/login", json{{"uin", kBob}, {"password", KxdiskdProcess::PasswordOf(kBob)}}.dump());
  ASSERT_TRUE(right);
  EXPECT_EQ(429, right->status) << "not checked while the account waits";
  auto other = Post("/api/login", json{{"uin", kCarol}, {"password", KxdiskdProcess::PasswordOf(kCarol)}}.dump());
  ASSERT_TRUE(other);
  EXPECT_EQ(200, other->status) << "other accounts are not held up";
}

TEST_F(Accounts, FriendsComeInGroupsAndIdentifyCoversOnlyFriends) {
  LoginTokens alice = server.Tokens(kAlice);
  // Must come before the friends request below. Carol's tokens are never fetched in this test, so
  // she stays offline and both states show up in one reply.
  LoginTokens bob = server.Tokens(kBob);  // online from now on
  auto res = Get("/api/friends", HexText(alice.valueAdded));
  ASSERT_TRUE(res);
  ASSERT_EQ(200, res->status);
  json groups = json::parse(res->body)["groups"];
  // The group named in Befriend comes first, and the default group, which holds the friend added
  // without a name, comes second.
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ("同学", groups[0]["name"]);
  EXPECT_EQ(1, groups[0]["id"]);
  ASSERT_EQ(1u, groups[0]["friends"].size());
  const json& b = groups[0]["friends"][0];
  EXPECT_EQ(kBob, b["uin"]);
  EXPECT_EQ("小红", b["nickname"]);
  EXPECT_EQ(10, b["status"]) << "online";
  EXPECT_TRUE(b.contains("image"));
  EXPECT_TRUE(b.contains("gender"));
  EXPECT_EQ("我的好友", groups[1]["name"]);
  EXPECT_NE(2, groups[1]["id"]) << "ids 2 and 3 are the host's own groups";
  EXPECT_NE(3, groups[1]["id"]);
  EXPECT_EQ(kCarol, groups[1]["friends"][0]["uin"]);
  EXPECT_EQ(30, groups[1]["friends"][0]["status"]) << "offline faces are drawn grey";

  // Friendship goes both ways; the other side lands in the default group.
  res = Get("/api/friends", HexText(bob.valueAdded));
  ASSERT_TRUE(res);
  json bobGroups = json::parse(res->body)["groups"];
  ASSERT_EQ(1u, bobGroups.size());
  EXPECT_EQ(kAlice, bobGroups[0]["friends"][0]["uin"]);

  // The JSON library turns a braced pair that starts with a string into an object member, and the
  // inner pair of numbers into an array. The body is therefore {"uins":[10001 + 1, 10001 + 2]}
  // with the sums worked out.
  res = Post("/api/identify", json{{"uins", {kBob, kCarol}}}.dump(), HexText(alice.valueAdded));
  ASSERT_TRUE(res);
  json id = json::parse(res->body);
  EXPECT_EQ(0, id["code"]);
  EXPECT_EQ(64u, id["identify"].get<std::string>().size());
  // One identify request with the HTTP status and, where the reply is JSON, the code inside it.
  struct Case {
    const char* what;
    std::string body;
    int status;
    int code;  // -1: no JSON code
  };
  // A well-formed list that cannot be granted is answered with 200 and a code, while a malformed
  // body gets 400. One stranger is enough to refuse the whole list, although Bob alone would pass.
  const Case cases[] = {
      {"a stranger among the numbers", json{{"uins", {kBob, kDave}}}.dump(), 200, 1},
      {"no numbers", json{{"uins", json::array()}}.dump(), 200, 2},
      {"not a list", json{{"uins", kBob}}.dump(), 400, -1},
      {"not JSON", "[", 400, -1},
  };
  for (const Case& c : cases) {
    auto r = Post("/api/identify", c.body, HexText(alice.valueAdded));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(c.status, r->status) << c.what;
    // The parser throws on text that is not JSON, so the body is read only for the cases that
    // promise a code.
    if (c.code >= 0) {
      EXPECT_EQ(c.code, json::parse(r->body)["code"]) << c.what;
    }
  }
  // The three bearers are an empty one, one of the right length that was never issued, and Alice's
  // genuine signature. The last one opens the disk service but not this one, which takes only the
  // value-added signature.
  for (const std::string& bearer : {std::string(), std::string(64, '0'), HexText(alice.signature)}) {
    auto r = Get("/api/friends", bearer);
    ASSERT_TRUE(r);
    EXPECT_EQ(401, r->status) << "bearer '" << bearer << "'";
  }
}

TEST_F(Accounts, AdminCommandsRefuseBadInputAndChangeNothing) {
  const std::string pw = server.root + "/pw";
  // The temporary stream closes at the end of the statement, so the text is on file before a
  // command reads it. The same holds for the empty file below.
  std::ofstream(pw) << "pass\n";
  std::ofstream(server.root + "/empty") << "";
  const std::string data = server.data;
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // The rows run against the data folder of the live server. Those with numbers from 20001 to
  // 20005 each use a number of their own, so none can fail merely because an earlier row created
  // its user.
  const Case cases[] = {
      {"existing user",
       {"useradd", "--data", data, "--uin", "10001", "--password-file", pw, "--nickname", "x", "--level", "1"}},
      {"level not configured",
       {"useradd", "--data", data, "--uin", "20001", "--password-file", pw, "--nickname", "x", "--level", "7"}},
      {"missing password file",
       {"useradd", "--data", data, "--uin", "20002", "--password-file", pw + ".none", "--nickname", "x", "--level",
        "1"}},
      {"empty password",
       {"useradd", "--data", data, "--uin", "20003", "--password-file", server.root + "/empty", "--nickname", "x",
        "--level", "1"}},
      {"user number zero",
       {"useradd", "--data", data, "--uin", "0", "--password-file", pw, "--nickname", "x", "--level", "1"}},
      {"missing nickname", {"useradd", "--data", data, "--uin", "20004", "--password-file", pw, "--level", "1"}},
      {"unknown option", {"useradd", "--data", data, "--uin", "20005", "--password", "pass"}},
      {"friend that does not exist", {"friend", "--data", data, "--uin", "10001", "--with", "777"}},
      {"friend with oneself", {"friend", "--data", data, "--uin", "10001", "--with", "10001"}},
      {"serve without a data folder", {"--listen", server.address + ":0"}},
  };
  for (const Case& c : cases) EXPECT_NE(0, server.Admin(c.args)) << c.what;
  // Uses the password from the file: had the row with level 7 left a user behind, this login would
  // give 200.
  auto r = Post("/api/login", json{{"uin", 20001}, {"password", "pass"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(401, r->status) << "no user was made";
  // The first row offered another password for Alice, so her old one still working shows that the
  // refused command did not replace it.
  EXPECT_EQ(200, server.HttpLogin(kAlice, KxdiskdProcess::PasswordOf(kAlice), nullptr)) << "password unchanged";
}

// Starts its own server instead of using the fixture, because the demo users must come from the
// --demo start and not from AddUser.
TEST(AccountsDemo, DemoDataIsMadeOnceWithPasswordsOnlyInAPrivateFile) {
  KxdiskdProcess server;
  ServerOptions options;
  options.args = {"--demo"};
  ASSERT_TRUE(server.Start(options)) << server.Log();
  const std::string path = server.data + "/demo-accounts.txt";
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask drops the file type bits that stat also returns. What remains is read and write for
  // the owner and nothing for anyone else.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string accounts = ReadFile(path);
  std::map<uint32_t, std::string> passwords;
  std::istringstream lines(accounts);
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines and lines starting with # hold no account. The others are a number, a password
    // and a nickname, separated by blanks.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t uin = 0;
    std::string password, nickname;
    fields >> uin >> password >> nickname;
    passwords[uin] = password;
    if (uin == 10000) {
      EXPECT_EQ("公共资源", nickname);
    }
  }
  // Without this check, a file lacking user 10000 would skip the nickname comparison in the loop
  // unnoticed.
  ASSERT_TRUE(passwords.count(10000));
  ASSERT_GE(passwords.size(), 3u);

  LoginTokens tokens;
  const uint32_t user = 10001;
  // Indexing the map adds an empty password if 10001 is not in the file, and the login then fails
  // here instead of passing by accident.
  ASSERT_EQ(200, server.HttpLogin(user, passwords[user], &tokens));
  // The lambda runs at once and keeps the client local. The result owns its response, so it stays
  // usable after the client is gone.
  auto friends = [&]() {
    httplib::Client client(server.address, server.httpPort);
    return client.Get("/api/friends", httplib::Headers{{"Authorization", "Bearer " + HexText(tokens.valueAdded)}});
  }();
  ASSERT_TRUE(friends);
  EXPECT_NE(std::string::npos, friends->body.find("公共资源"));
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  ASSERT_EQ(0u, c.Login(user, tokens.signature));
  Listing listing;
  ASSERT_TRUE(ParseListing(c.Call(kListDisk, ListBody(user, -1)).body, &listing));
  // Eleven is also the number of folders a newly opened disk holds in the account level test.
  EXPECT_GT(listing.folders.size(), 11u) << "folders beyond the system ones";
  EXPECT_FALSE(listing.files.empty());

  // A second start leaves everything as it was.
  ASSERT_TRUE(server.Restart()) << server.Log();
  EXPECT_EQ(accounts, ReadFile(path));
  // The unchanged file alone would not show that the stored accounts still match it, so the login
  // is tried again after the restart.
  EXPECT_EQ(200, server.HttpLogin(user, passwords[user], nullptr));
  for (const auto& [uin, password] : passwords) {
    EXPECT_EQ(std::string::npos, server.Log().find(password)) << "password of " << uin << " in the log";
  }
}

}  // namespace
}  // namespace kx::servertest
