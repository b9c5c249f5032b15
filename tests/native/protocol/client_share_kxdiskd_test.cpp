// Two users' protocol clients against a real kxdiskd: a folder shared with a friend, who
// lists the sharers and the share and copies a file out of it; a download link fetched over
// HTTP, a play list, a mail in the friend's mailbox, and the portrait commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/messageloop.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"
#include "tests/native/protocol/support/kxdiskd_client.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx {
namespace {

using prototest::Client;
using prototest::Content;
using servertest::KxdiskdProcess;
using servertest::LoginTokens;

constexpr uint32_t kAlice = 10001, kBob = 10002;
constexpr uint32_t kPortraitFolder = 22;

// Two users on one server, each with a core and client of their own, because a core holds one
// user. The tests start with both logged in.
class SharingClients : public testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
    ResetProcessServerDirectory();
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2, "alice"));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 2, "bob"));
    // The friendship is entered on the server before either client logs in; the first test shows
    // that it shares nothing by itself.
    ASSERT_TRUE(server.Befriend(kAlice, kBob));
    SetDiscoveryHost(server.address);
    // CoreFor also hands out the log-in tokens, which the tests need for identify texts and HTTP
    // requests.
    aliceCore = prototest::CoreFor(server, kAlice, "alice", &aliceTokens);
    bobCore = prototest::CoreFor(server, kBob, "bob", &bobTokens);
    ASSERT_TRUE(aliceCore && bobCore) << server.Log();
    alice = std::make_unique<Client>(aliceCore.Get());
    bob = std::make_unique<Client>(bobCore.Get());
    for (Client* c : {alice.get(), bob.get()}) {
      ASSERT_TRUE(c->Session()) << server.Log();
      ASSERT_TRUE(c->LogIn()) << server.Log();
    }
  }
  void TearDown() override {
    // Both clients are gone before the loop is drained and the cores shut down, and the server
    // stops last.
    alice.reset();
    bob.reset();
    MessageLoop::Instance().RunUntilIdle();
    for (ComPtr<HostCore>* core : {&aliceCore, &bobCore}) {
      // Either core may be null when SetUp stopped early.
      if (*core) (*core)->Shutdown();
    }
    SetDiscoveryHost("");
    ResetProcessServerDirectory();
    server.Stop();
  }

  // A file created, uploaded and finished by c; its key.
  ItemId Put(Client& c, uint32_t parent, const std::string& name, const std::string& content) {
    const uint32_t size = static_cast<uint32_t>(content.size());
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(0u, c.Call([&] { return c.center.CreateFile(parent, size, 0, name, "", ""); })) << server.Log();
    const ItemId key = c.id;
    c.upload = content;
    // Reset for each file, since one client may upload several, as alice does with the song and
    // the portrait.
    c.uploaded = 0;
    EXPECT_EQ(0u, c.Call([&] { return c.center.UploadData(key, 0, size); })) << server.Log();
    EXPECT_EQ(0u, c.Call([&] { return c.center.UploadFinish(key); })) << server.Log();
    return key;
  }
  std::string HttpBase() const { return "http://" + server.address + ":" + std::to_string(server.httpPort); }
  // The HTTP interface takes the valueAdded token, written as hex, in this header.
  std::string Bearer(const LoginTokens& t) const { return "Authorization: Bearer " + HexText(t.valueAdded); }

  KxdiskdProcess server;
  LoginTokens aliceTokens, bobTokens;
  ComPtr<HostCore> aliceCore, bobCore;
  std::unique_ptr<Client> alice, bob;
};

TEST_F(SharingClients, AFriendListsTheShareAndCopiesAFileOutOfIt) {
  Client& a = *alice;
  Client& b = *bob;
  ASSERT_EQ(0u, a.Call([&] { return a.center.CreateFolder(0, "shared"); })) << server.Log();
  const uint32_t folder = a.id.FolderNumber();
  const std::string content = Content(70000, 3);
  const ItemId key = Put(a, folder, "a.txt", content);
  // The remark is set before sharing, so that it can be followed into bob's listing and then into
  // his copy.
  ASSERT_EQ(0u, a.Call([&] { return a.center.SetRemark(key, true, "for bob"); }));

  // Nothing is shared yet.
  ASSERT_EQ(0u, b.Call([&] { return b.center.GetSharers(); }));
  EXPECT_TRUE(b.numbers.empty());

  // Adding a friend needs the identify text for exactly that friend.
  EXPECT_EQ(1004u, a.Call([&] { return a.center.SetShareUsers("", folder, false, {}, {kBob}); }));
  const std::string identify = servertest::Identify(server, aliceTokens, {kBob});
  ASSERT_FALSE(identify.empty()) << server.Log();
  ASSERT_EQ(0u, a.Call([&] { return a.center.SetShareUsers(identify, folder, false, {}, {kBob}); })) << server.Log();
  // Taken before a later call can change a.value; it is compared with the folder's modifyTime once
  // a listing has brought that.
  const uint32_t stamp = a.value;
  EXPECT_NE(0u, stamp);
  ASSERT_EQ(0u, a.Call([&] { return a.center.GetShareUsers(folder); }));
  EXPECT_EQ(std::vector<uint32_t>{kBob}, a.numbers);
  ASSERT_EQ(0u, a.Call([&] { return a.center.ListDisk(kWholeDisk, 0); }));
  ASSERT_NE(nullptr, a.Folder(folder));
  EXPECT_EQ(stamp, a.Folder(folder)->modifyTime) << "the reply's value is the folder's modifyTime";

  ASSERT_EQ(0u, b.Call([&] { return b.center.GetSharers(); }));
  EXPECT_EQ(std::vector<uint32_t>{kAlice}, b.numbers);
  ASSERT_EQ(0u, b.Call([&] { return b.center.ListShared(kAlice); })) << server.Log();
  EXPECT_TRUE(b.Listed(folder));
  const DiskFileEntry* shared = b.File("a.txt");
  ASSERT_NE(nullptr, shared);
  // Bob is shown the key of alice's own file; his copy further down gets a different one.
  EXPECT_EQ(key, shared->key);
  EXPECT_EQ(content.size(), shared->size);
  EXPECT_EQ("for bob", shared->remark);
  // Copied by value, because it is used after bob has taken a new listing and once more after the
  // share has ended.
  const DiskFileEntry source = *shared;

  // The 0 is the destination, the root of bob's disk, which the parentId check below confirms.
  ASSERT_EQ(0u, b.Call([&] { return b.center.CopyFromShare(0, kAlice, source); })) << server.Log();
  const ItemId copy = b.id;
  EXPECT_FALSE(copy.IsZero());
  EXPECT_NE(key, copy);
  ASSERT_EQ(0u, b.Call([&] { return b.center.ListDisk(kWholeDisk, 0); }));
  const DiskFileEntry* copied = b.File("a.txt");
  ASSERT_NE(nullptr, copied);
  EXPECT_EQ(copy, copied->key);
  EXPECT_EQ(0u, copied->parentId);
  EXPECT_EQ("for bob", copied->remark);
  // The copy is downloaded by its own key, like any file on bob's disk, and must hold the bytes
  // alice uploaded.
  ASSERT_EQ(0u, b.Call([&] { return b.center.DownloadRange(copy, 0, 0, copied->size); }));
  ASSERT_TRUE(b.Wait([&] { return b.done; }));
  EXPECT_TRUE(b.downloaded == content) << "downloaded " << b.downloaded.size() << " bytes";

  // Cancelling: removals alone need no identify text; the friend sees nothing any more.
  ASSERT_EQ(0u, a.Call([&] { return a.center.SetShareUsers("", folder, true, {kBob}, {}); })) << server.Log();
  ASSERT_EQ(0u, b.Call([&] { return b.center.GetSharers(); }));
  EXPECT_TRUE(b.numbers.empty());
  // Uses the entry saved earlier: knowing the key is not enough once the share has ended. Any code
  // other than 0 will do here.
  EXPECT_NE(0u, b.Call([&] { return b.center.CopyFromShare(0, kAlice, source); }));
}

TEST_F(SharingClients, ALinkAPlayListAMailAndThePortrait) {
  Client& a = *alice;
  const std::string song = Content(5000, 7);
  const ItemId key = Put(a, 0, "song.mp3", song);

  ASSERT_EQ(0u, a.Call([&] { return a.center.GetDownloadLink(key, "song.mp3"); })) << server.Log();
  // Copied, because the play list below arrives in the same a.text.
  const std::string link = a.text;
  ASSERT_NE(std::string::npos, link.find("/d/")) << link;
  // No header is passed, so the link by itself is enough to fetch the file.
  servertest::HttpResult fetched = servertest::Curl(server.root, {}, link);
  EXPECT_EQ(200, fetched.status);
  EXPECT_TRUE(fetched.body == song) << "the link serves the file";

  // The entry gives key, size and name, and the size matches the 5000 bytes uploaded. The reply is
  // a text with a ref element for the song.
  ASSERT_EQ(0u, a.Call([&] { return a.center.PlayOnline(0, {{key, 5000, "song.mp3"}}); })) << server.Log();
  EXPECT_NE(std::string::npos, a.text.find("<ref href=\"")) << a.text;
  EXPECT_NE(std::string::npos, a.text.find("song.mp3")) << a.text;

  MailRequest mail;
  // The identify text is issued for bob, the same recipient that recipients and recipientNumbers
  // name below.
  mail.signature = servertest::Identify(server, aliceTokens, {kBob});
  mail.sender = servertest::MailAddress("alice", kAlice);
  mail.recipients = servertest::MailAddress("bob", kBob);
  mail.subject = "shared files";
  mail.message = "hello";
  // Keys, names and sizes are parallel lists: index 0 of each describes the same attachment.
  mail.fileKeys = {key};
  mail.fileNames = {"song.mp3"};
  mail.recipientNumbers = {kBob};
  mail.fileSizes = {5000};
  ASSERT_EQ(0u, a.Call([&] { return a.center.SendMail(0, mail); })) << server.Log();
  // Bob's mailbox is read over HTTP with his own token, which shows the delivery without his
  // protocol client.
  servertest::HttpResult inbox = servertest::Curl(server.root, {"-H", Bearer(bobTokens)}, HttpBase() + "/api/mail");
  EXPECT_EQ(200, inbox.status);
  EXPECT_NE(std::string::npos, inbox.body.find("shared files")) << inbox.body;
  // Only the signature changes between the two sends, so 1004 can be put down to the empty
  // identify text.
  mail.signature.clear();
  EXPECT_EQ(1004u, a.Call([&] { return a.center.SendMail(0, mail); })) << "the recipients' identify text is needed";

  // The put answers plain, the activation with its mark.
  EXPECT_EQ(1006u, a.Call([&] { return a.center.PutPortrait(); })) << "no portrait uploaded yet";
  // The 8-byte PNG signature and 200 bytes of content make 208, the size passed to
  // ActivatePortrait.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Content(200, 1);
  const ItemId portrait = Put(a, kPortraitFolder, "me.png", png);
  EXPECT_EQ(0u, a.Call([&] { return a.center.PutPortrait(); })) << server.Log();
  EXPECT_EQ(kPortraitActivated, a.Call([&] { return a.center.ActivatePortrait(portrait, 208, "me.png", ""); }))
      << server.Log();
}

}  // namespace
}  // namespace kx
