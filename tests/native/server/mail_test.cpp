// Mail between friends: delivered with the identify text, read and deleted through the HTTP
// API, its files served by link; refused to non-friends, other domains and full mailboxes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

using nlohmann::json;

// Alice mails; Bob and Dave are her friends (Dave has not opened the disk); Carol is not.
constexpr uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004;

// Each test gets its own server, with Alice logged in over the disk protocol and two files of hers
// ready to attach; mailboxes are read and emptied over HTTP.
class Mail : public testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    // The two limits are set apart so that each can be hit alone: a 4000-byte file breaks the
    // 3000-byte file limit yet would fit a mailbox of 5000 bytes.
    options.config = "level.1.mail_file_size = 3000\nlevel.1.mailbox = 5000\n";
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 1, "alice"));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1));
    ASSERT_TRUE(server.AddUser(kCarol, KxdiskdProcess::PasswordOf(kCarol), 1));
    // Level 0 here, unlike the others, makes Dave a friend who has no mailbox to deliver to.
    ASSERT_TRUE(server.AddUser(kDave, KxdiskdProcess::PasswordOf(kDave), 0));
    ASSERT_TRUE(server.Befriend(kAlice, kBob));
    ASSERT_TRUE(server.Befriend(kAlice, kDave));
    aliceTokens = server.Tokens(kAlice);
    bobTokens = server.Tokens(kBob);
    ASSERT_TRUE(alice.Open(server.address, server.port));
    ASSERT_EQ(0u, alice.Login(kAlice, aliceTokens.signature));
    note = PutFile(alice, 1, Gbk("备忘.txt"), Bytes(2000, 'n'));
    big = PutFile(alice, 1, "big.bin", Bytes(4000, 'b'));
    // An empty key means the upload failed; going on would make later refusals look like mail
    // errors.
    ASSERT_FALSE(note.empty() || big.empty());
  }

  // The users in `to` go into the identify text, while `recipients` is the address line of the
  // mail. They are separate so that a test can make them disagree. The key and size describe the
  // one attached file.
  Bytes Body(const std::vector<uint32_t>& to, const std::string& recipients, const std::string& key, uint32_t size) {
    MailText text{Identify(server, aliceTokens, to), MailAddress("alice", kAlice), recipients, Gbk("网络硬盘共享文件"),
                  Gbk("你好")};
    // The attachment name is a dummy: the reading test expects the stored item's own name, so the
    // server must not take the name from the mail.
    return MailBody(0, text, {{key, size, "any name"}});
  }
  // The bearer token is the hex form of the user's valueAdded token. A failed request gives a null
  // value and unreadable JSON a discarded one, neither of which passes is_object().
  json Inbox(const LoginTokens& t) {
    httplib::Client c(server.address, server.httpPort);
    auto res = c.Get("/api/mail", httplib::Headers{{"Authorization", "Bearer " + HexText(t.valueAdded)}});
    if (!res || res->status != 200) return json();
    return json::parse(res->body, nullptr, false);
  }
  int Remove(const LoginTokens& t, int64_t id) {
    httplib::Client c(server.address, server.httpPort);
    auto res = c.Delete("/api/mail/" + std::to_string(id),
                        httplib::Headers{{"Authorization", "Bearer " + HexText(t.valueAdded)}});
    // 0 stands for no response at all, which no HTTP status can be mistaken for.
    return res ? res->status : 0;
  }

  // Declared first and so destroyed last: the server outlives the client connected to it.
  KxdiskdProcess server;
  LoginTokens aliceTokens, bobTokens;
  DiskClient alice;
  std::string note, big;
};

TEST_F(Mail, AFriendReadsTheMailAndItsFileAndDeletesIt) {
  ASSERT_EQ(0u, alice.Call(kSendMail, Body({kBob}, MailAddress("bob", kBob), note, 2000)).result);
  json inbox = Inbox(bobTokens);
  ASSERT_TRUE(inbox.is_object());
  ASSERT_EQ(1u, inbox["mail"].size());
  const json& m = inbox["mail"][0];
  EXPECT_EQ(kAlice, m["from"].get<uint32_t>());
  EXPECT_EQ("alice", m["from_nickname"].get<std::string>());
  // Subject and message were sent in GBK and must come back as UTF-8, as JSON needs.
  EXPECT_EQ("网络硬盘共享文件", m["subject"].get<std::string>());
  EXPECT_EQ("你好", m["message"].get<std::string>());
  ASSERT_EQ(1u, m["files"].size());
  EXPECT_EQ("备忘.txt", m["files"][0]["name"].get<std::string>());
  EXPECT_EQ(2000u, m["files"][0]["size"].get<uint32_t>());
  // The link is kept in a string because it is fetched again after the original file and then the
  // mail are gone.
  const std::string url = m["files"][0]["url"].get<std::string>();
  EXPECT_EQ(std::string(2000, 'n'), Curl(server.root, {}, url).body);
  EXPECT_TRUE(Inbox(aliceTokens)["mail"].empty()) << "only the recipient's mailbox holds it";

  // The mail keeps its file when the sender deletes the original.
  Bytes del = KeyField(note);
  PutBE32(del, 0);
  ASSERT_EQ(0u, alice.Call(kDeleteItem, del).result);
  EXPECT_EQ(200, Curl(server.root, {}, url).status);

  const int64_t id = m["id"].get<int64_t>();
  // The sender tries while the mail still exists, so the 404 comes from ownership and not from a
  // missing mail; Bob's successful delete right after proves it was there.
  EXPECT_EQ(404, Remove(aliceTokens, id)) << "not the sender's to delete";
  EXPECT_EQ(200, Remove(bobTokens, id));
  EXPECT_TRUE(Inbox(bobTokens)["mail"].empty());
  // Deleting the mail ends the link too, although it had survived the deletion of the original
  // file.
  EXPECT_EQ(404, Curl(server.root, {}, url).status);
  EXPECT_EQ(404, Remove(bobTokens, id));
}

TEST_F(Mail, RefusedMailReachesNoMailbox) {
  const std::string other = MailAddress("bob", kBob, "elsewhere.example");
  struct Case {
    const char* what;
    Bytes body;
    uint32_t expected;
  };
  // Codes differ by reason: 1005 for a non-friend, 1044 when there is no mailbox to deliver to,
  // 1046 for the file limit, 1004 for an identify text that is forged or made for someone else,
  // 1001 for unreadable recipients. In the last-but-one case Bob is a friend, but the identify
  // text was made for Dave.
  const Case cases[] = {
      {"to a non-friend", Body({kBob}, MailAddress("carol", kCarol), note, 2000), 1005},
      {"to a friend without a mailbox", Body({kDave}, MailAddress("dave", kDave), note, 2000), 1044},
      {"to a mailbox of another domain", Body({kBob}, other, note, 2000), 1044},
      {"a file above the level's mail limit", Body({kBob}, MailAddress("bob", kBob), big, 4000), 1046},
      {"a forged identify text",
       MailBody(0, {std::string(64, 'B'), "", MailAddress("bob", kBob), "s", "m"}, {{note, 2000, "n"}}), 1004},
      {"an identify text of other friends", Body({kDave}, MailAddress("bob", kBob), note, 2000), 1004},
      {"recipients that are no addresses", Body({kBob}, "bob", note, 2000), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = alice.Call(kSendMail, c.body);
    EXPECT_EQ(c.expected, r.result);
    // Looked at after each refusal, since a mail stored despite its error would also upset the
    // mailbox count below.
    EXPECT_TRUE(Inbox(bobTokens)["mail"].empty());
  }
  // Two mails fit the 5000 bytes of Bob's mailbox; the third does not.
  EXPECT_EQ(0u, alice.Call(kSendMail, Body({kBob}, MailAddress("bob", kBob), note, 2000)).result);
  EXPECT_EQ(0u, alice.Call(kSendMail, Body({kBob}, MailAddress("bob", kBob), note, 2000)).result);
  // The same file counts once per mail: 2000 + 2000 = 4000 fits, while a third mail would bring
  // the box to 6000, over its 5000.
  EXPECT_EQ(1044u, alice.Call(kSendMail, Body({kBob}, MailAddress("bob", kBob), note, 2000)).result);
  EXPECT_EQ(2u, Inbox(bobTokens)["mail"].size());
}

}  // namespace
}  // namespace kx::servertest
