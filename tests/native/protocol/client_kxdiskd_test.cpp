// The protocol client against a real kxdiskd on a loopback address of its own, through the
// native host's TCP service: discovery, log-in, listing, folder edits, a 1 MiB upload and its
// download, the file-server redirect and the disk password from set to removal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "platform/posix/messageloop.h"
#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"
#include "tests/native/protocol/support/kxdiskd_client.h"
#include "tests/native/server/support/disk_db.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx {
namespace {

using prototest::Client;
using prototest::Content;
using servertest::KxdiskdProcess;
using servertest::LoginTokens;
using servertest::ServerOptions;

constexpr uint32_t kUser = 10001;
constexpr int kSafetyNetMs = Client::kSafetyNetMs;
constexpr uint32_t kFileSize = 1 << 20;

// Starts a fresh server, core and client for each test. The server and its user have to exist
// before the core is made for them, and the client is built on that core.
class ClientAgainstKxdiskd : public testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
    // The server directory belongs to the process, so what an earlier test discovered is cleared
    // here and again in TearDown.
    ResetProcessServerDirectory();
    ServerOptions options;
    // Denies level 1 accounts a disk password, which the last test relies on; kUser is added with
    // level 2 and is not affected.
    options.config = "level.1.disk_password = 0\n";
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 2));
    SetDiscoveryHost(server.address);
    core = prototest::CoreFor(server, kUser, "tester");
    ASSERT_TRUE(core) << server.Log();
    client = std::make_unique<Client>(core.Get());
  }
  void TearDown() override {
    // The client goes first, then the loop runs what is still queued, and the core shuts down
    // after that; the server stays up until the end. The core is tested for null because TearDown
    // also runs after a failed SetUp.
    client.reset();
    MessageLoop::Instance().RunUntilIdle();
    if (core) core->Shutdown();
    SetDiscoveryHost("");
    ResetProcessServerDirectory();
    server.Stop();
  }

  // Discovery, session and log-in.
  void Open(Client& c) {
    ASSERT_TRUE(c.Session()) << server.Log();
    ASSERT_TRUE(c.LogIn()) << server.Log();
  }

  KxdiskdProcess server;
  ComPtr<HostCore> core;
  std::unique_ptr<Client> client;
};

TEST_F(ClientAgainstKxdiskd, DiscoveryLogInListingAndTheEditsOfAFolderAbove9999) {
  Client& c = *client;
  Open(c);
  EXPECT_EQ(1, ProcessServerDirectory().serverCount);
  EXPECT_EQ(server.address, ProcessServerDirectory().servers.at(0));
  EXPECT_EQ(2u, c.info.accountLevel);
  EXPECT_EQ(0u, c.info.passwordProtected);

  // Call returns the result code of the reply, and the reply's data is then found in c.
  ASSERT_EQ(0u, c.Call([&] { return c.center.ListDisk(kWholeDisk, 0); }));
  for (uint32_t system : {17u, 18u, 19u, 20u, 22u}) EXPECT_TRUE(c.Listed(system)) << system;

  // Makes the server hand out 123456 next. Cut to four digits, both 123456 and 123457 would become
  // 1234.
  ASSERT_TRUE(servertest::SetNextFolder(server.data + "/kxdiskd.db", kUser, 123456));
  ASSERT_EQ(0u, c.Call([&] { return c.center.CreateFolder(0, "first"); })) << server.Log();
  // Read at once, because the next CreateFolder puts its own number in c.id.
  const uint32_t first = c.id.FolderNumber();
  ASSERT_EQ(0u, c.Call([&] { return c.center.CreateFolder(0, "second"); }));
  const uint32_t second = c.id.FolderNumber();
  EXPECT_EQ(123456u, first);
  EXPECT_EQ(123457u, second);

  const ItemId item = ItemId::FolderKey(first);
  // Rename, move and remark address the folder by its key form. One listing afterwards shows that
  // they reached 123456 and left the second folder's name alone.
  EXPECT_EQ(0u, c.Call([&] { return c.center.RenameItem(item, false, "renamed"); })) << server.Log();
  EXPECT_EQ(0u, c.Call([&] { return c.center.MoveItem(item, false, 0, second); })) << server.Log();
  EXPECT_EQ(0u, c.Call([&] { return c.center.SetRemark(item, false, "a remark"); })) << server.Log();
  ASSERT_EQ(0u, c.Call([&] { return c.center.ListDisk(kWholeDisk, 0); }));
  const DiskDirEntry* moved = c.Folder(first);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ("renamed", moved->name);
  EXPECT_EQ(second, moved->parentId);
  ASSERT_NE(nullptr, c.Folder(second)) << "folder 1234 would have been edited instead";
  EXPECT_EQ("second", c.Folder(second)->name);

  // Deletion takes the folder in its text form, unlike the edits above, so the large number is
  // tried in both forms.
  EXPECT_EQ(0u, c.Call([&] { return c.center.DeleteItem(ItemId::FolderText(static_cast<int32_t>(first)), 1); }));
  ASSERT_EQ(0u, c.Call([&] { return c.center.ListDisk(kWholeDisk, 0); }));
  EXPECT_FALSE(c.Listed(first));
  EXPECT_TRUE(c.Listed(second));
}

TEST_F(ClientAgainstKxdiskd, AMegabyteGoesUpIn4096BytePullsAndComesBackIdentical) {
  Client& c = *client;
  Open(c);
  // The content must be in place before UploadData, because the bytes are then pulled from the
  // client piece by piece.
  c.upload = Content(kFileSize);
  ASSERT_EQ(0u, c.Call([&] { return c.center.CreateFile(0, kFileSize, 0, "big.bin", "", ""); })) << server.Log();
  const ItemId key = c.id;
  ASSERT_EQ(0u, c.Call([&] { return c.center.UploadQuery(key); }));
  ASSERT_EQ(0u, c.Call([&] { return c.center.UploadData(key, 0, kFileSize); })) << server.Log();
  // 1048576 / 4096 gives 256 pulls, each of exactly 4096 bytes, with no shorter one at the end.
  EXPECT_EQ(std::vector<int32_t>(kFileSize / 4096, 4096), c.pulls);
  ASSERT_EQ(0u, c.Call([&] { return c.center.UploadFinish(key); })) << server.Log();

  ASSERT_EQ(0u, c.Call([&] { return c.center.DownloadRange(key, 0, 0, kFileSize); }));
  // The call ends with the server's answer, which may come before the data, so the loop runs until
  // the client is done or the time limit ends the wait.
  ASSERT_TRUE(MessageLoop::Instance().RunUntil([&] { return c.done; }, kSafetyNetMs));
  // Compared with == so that a mismatch prints the size and not a megabyte of content.
  EXPECT_TRUE(c.downloaded == c.upload) << "downloaded " << c.downloaded.size() << " bytes";
}

TEST_F(ClientAgainstKxdiskd, DownloadServerRedirectsTheSessionToASecondServerOnTheSameData) {
  KxdiskdProcess files, front;
  ServerOptions sharing;
  // Both servers work on the data of the fixture's server, so the user, and the file uploaded
  // through front, are known to files too.
  sharing.shareDataOf = server.data;
  ASSERT_TRUE(files.Start(sharing)) << files.Log();
  ServerOptions redirecting = sharing;
  // files has to be running first, because its address and port go into front's configuration.
  redirecting.config = "file_server = " + files.address + ":" + std::to_string(files.port) + "\n";
  ASSERT_TRUE(front.Start(redirecting)) << front.Log();
  // Set before Open, so that discovery finds front and not the server from SetUp.
  SetDiscoveryHost(front.address);

  Client& c = *client;
  Open(c);
  c.upload = Content(70000);
  ASSERT_EQ(0u, c.Call([&] { return c.center.CreateFile(0, 70000, 0, "far.bin", "", ""); }));
  const ItemId key = c.id;
  ASSERT_EQ(0u, c.Call([&] { return c.center.UploadData(key, 0, 70000); }));
  ASSERT_EQ(0u, c.Call([&] { return c.center.UploadFinish(key); })) << front.Log();
  ASSERT_EQ(0u, c.Call([&] { return c.center.GetDownloadServer(key, 0); }));
  // The reply must name the second server; the address and port it left in c are what the redirect
  // below uses.
  ASSERT_EQ(files.address, c.address);
  ASSERT_EQ(files.port, c.port);

  // The engine's redirect: close, aim, start, log in again, then download there.
  c.center.CloseSession();
  c.center.SetRedirect(c.address, c.port);
  ASSERT_TRUE(c.Session()) << files.Log();
  // The first log-in belonged to the closed session, so the new one to files needs its own before
  // the download.
  ASSERT_TRUE(c.LogIn()) << files.Log();
  ASSERT_EQ(0u, c.Call([&] { return c.center.DownloadRange(key, 0, 0, 70000); })) << files.Log();
  ASSERT_TRUE(MessageLoop::Instance().RunUntil([&] { return c.done; }, kSafetyNetMs));
  EXPECT_TRUE(c.downloaded == c.upload);
  EXPECT_NE(std::string::npos, files.Log().find("10001")) << "the download was served by the file server";
}

TEST_F(ClientAgainstKxdiskd, DiskPasswordSetLogInWithTheCipherChangeAndRemove) {
  Client& c = *client;
  Open(c);
  ASSERT_TRUE(c.passwords.IsPasswordEmpty());

  // A first password: no current cipher, the new one.
  c.passwords.SetNewPassword("first-pw");
  // ChangePassword sends the pending digest to the server. CommitNewPassword then makes it the
  // current one in the local store, so it must wait for the server's 0.
  ASSERT_EQ(0u, c.Call([&] { return c.center.ChangePassword(); })) << server.Log();
  EXPECT_EQ(kPasswordChange, c.operation);
  ASSERT_TRUE(c.passwords.CommitNewPassword());

  // Another engine without the digest is asked for it; a wrong one is refused.
  Client other(core.Get());
  // This client's store is empty, so its log-in succeeds without a cipher and the reply reports
  // the disk as protected.
  Open(other);
  EXPECT_EQ(1u, other.info.passwordProtected);
  other.passwords.SetCurrentPassword("wrong-pw");
  // 1007 refuses the digest but leaves the session usable, so the right password can be tried on
  // it at once.
  EXPECT_EQ(1007u, other.Call([&] { return other.center.VerifyPassword(); }));
  other.passwords.SetCurrentPassword("first-pw");
  EXPECT_EQ(0u, other.Call([&] { return other.center.VerifyPassword(); }));
  EXPECT_EQ(0u, other.Call([&] { return other.center.ListDisk(kWholeDisk, 0); }));

  // The log-in of a new session carries the cipher and needs no question.
  c.center.CloseSession();
  Open(c);
  EXPECT_EQ(0u, c.info.passwordProtected);

  // The check comes before SetNewPassword, because a failed check discards a pending new digest.
  ASSERT_TRUE(c.passwords.CheckPassword("first-pw"));
  c.passwords.SetNewPassword("second-pw");
  ASSERT_EQ(0u, c.Call([&] { return c.center.ChangePassword(); })) << server.Log();
  EXPECT_EQ(kPasswordChange, c.operation);
  ASSERT_TRUE(c.passwords.CommitNewPassword());

  ASSERT_TRUE(c.passwords.CheckPassword("second-pw"));
  // Removal runs through the same calls with kRemovePasswordText as the new password; the reported
  // operation is then kPasswordRemove, and the store counts as empty after the commit.
  c.passwords.SetNewPassword(kRemovePasswordText);
  ASSERT_EQ(0u, c.Call([&] { return c.center.ChangePassword(); })) << server.Log();
  EXPECT_EQ(kPasswordRemove, c.operation);
  ASSERT_TRUE(c.passwords.CommitNewPassword());
  EXPECT_TRUE(c.passwords.IsPasswordEmpty());

  // A client with an empty store was told 1 while the password was set; after the removal the same
  // log-in gives 0.
  Client fresh(core.Get());
  Open(fresh);
  EXPECT_EQ(0u, fresh.info.passwordProtected) << "the protection is gone";
}

TEST_F(ClientAgainstKxdiskd, ABasicAccountIsOfferedTheUpgradeForAPassword) {
  constexpr uint32_t kBasic = 10002;
  ASSERT_TRUE(server.AddUser(kBasic, KxdiskdProcess::PasswordOf(kBasic), 1));
  LoginTokens tokens = server.Tokens(kBasic);
  // The core gets the other user and its signature before Open, because the client was built on
  // this core in SetUp and logs in as the user it holds.
  core->SetUser(kBasic, "basic");
  core->SetSignatures(std::string(tokens.signature.begin(), tokens.signature.end()), std::string(32, 'V'));
  Client& c = *client;
  Open(c);
  c.passwords.SetNewPassword("first-pw");
  // The log-in itself works for a level 1 account; it is the password request that ends with 1048,
  // as level.1.disk_password is 0.
  EXPECT_EQ(1048u, c.Call([&] { return c.center.ChangePassword(); }));
}

}  // namespace
}  // namespace kx
