// A folder shared with a friend, seen from both sides with a client that speaks bytes itself:
// the identify text, the friend's listing, downloads and copies out of the share, removal and
// leaving, and contents that survive the deletion of either copy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/pg_backend.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kAlice = 10001, kBob = 10002;
constexpr uint32_t kAttrShared = 8;

Bytes Content(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

size_t BlobCount(const std::string& data) { return StoredContents(data); }

class Sharing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1));
    ASSERT_TRUE(server.Befriend(kAlice, kBob));
    aliceTokens = server.Tokens(kAlice);
    bobTokens = server.Tokens(kBob);
    ASSERT_TRUE(alice.Open(server.address, server.port));
    ASSERT_EQ(0u, alice.Login(kAlice, aliceTokens.signature));
    ASSERT_TRUE(bob.Open(server.address, server.port));
    ASSERT_EQ(0u, bob.Login(kBob, bobTokens.signature));
    // Alice: 1/共享 with a.txt and sub/b.bin, and 1/private.txt beside it.
    shared = MakeFolder(alice, 1, "共享");
    sub = MakeFolder(alice, shared, "sub");
    ASSERT_NE(0u, shared);
    ASSERT_NE(0u, sub);
    aKey = PutFile(alice, shared, "a.txt", a);
    bKey = PutFile(alice, sub, "b.bin", b);
    privateKey = PutFile(alice, 1, "private.txt", Content(10, 9));
    ASSERT_FALSE(aKey.empty() || bKey.empty() || privateKey.empty());
  }

  Reply Share(const std::vector<uint32_t>& added) {
    return alice.Call(kSetShareUsers,
                      SetShareBody(Identify(server, aliceTokens, added), kAlice, shared, kShareSet, {}, added));
  }
  Listing SharedListing() {
    Listing l;
    Reply r = bob.Call(kListShared, UinBody(kAlice));
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(ParseListing(r.body, &l));
    return l;
  }

  KxdiskdProcess server;
  LoginTokens aliceTokens, bobTokens;
  DiskClient alice, bob;
  uint32_t shared = 0, sub = 0;
  const Bytes a = Content(5000, 1), b = Content(70000, 2);
  std::string aKey, bKey, privateKey;
};

TEST_F(Sharing, AFriendListsDownloadsAndCopiesUntilTheShareEnds) {
  Reply r = Share({kBob});
  ASSERT_EQ(0u, r.result);
  ASSERT_EQ(4u, r.body.size());
  const uint32_t modifyTime = GetBE32(r.body, 0);

  // The owner's own listing marks the folder shared, with the time the reply gave.
  Listing own;
  ASSERT_TRUE(ParseListing(alice.Call(kListDisk, ListBody(kAlice, -1)).body, &own));
  ASSERT_NE(nullptr, own.Folder(shared));
  EXPECT_EQ(kAttrShared, own.Folder(shared)->attributes & kAttrShared);
  EXPECT_EQ(modifyTime, own.Folder(shared)->modifyTime);
  EXPECT_EQ((std::vector<uint32_t>{kBob}), NumbersOf(alice.Call(kGetShareUsers, ShareUsersBody(shared, kAlice)), true));

  // The friend: the sharers, then the shared subtree and nothing beside it.
  EXPECT_EQ((std::vector<uint32_t>{kAlice}), NumbersOf(bob.Call(kGetSharers, UinBody(kBob)), false));
  Listing seen = SharedListing();
  ASSERT_EQ(2u, seen.folders.size());
  ASSERT_NE(nullptr, seen.Folder(shared));
  EXPECT_EQ(1u, seen.Folder(shared)->parent) << "its real parent, which the client re-parents itself";
  EXPECT_EQ(kAttrShared, seen.Folder(shared)->attributes & kAttrShared);
  ASSERT_NE(nullptr, seen.Folder(sub));
  EXPECT_EQ(0u, seen.Folder(sub)->attributes & kAttrShared);
  ASSERT_EQ(2u, seen.files.size());
  EXPECT_NE(nullptr, seen.File(aKey));
  EXPECT_NE(nullptr, seen.File(bKey));
  EXPECT_EQ(nullptr, seen.File(privateKey));

  // Downloads name the friend as owner; the download server too.
  EXPECT_EQ(a, Download(bob, kAlice, aKey, static_cast<uint32_t>(a.size())));
  EXPECT_EQ(0u, bob.Call(kDownloadServer, DownloadServerBody(bKey, kAlice)).result);
  EXPECT_EQ(b, Download(bob, kAlice, bKey, static_cast<uint32_t>(b.size())));

  // Copies into the own disk share the content instead of storing it again.
  const size_t blobs = BlobCount(server.data);
  r = bob.Call(kCopyFromShare, CopyBody(kBob, 1, {kAlice, aKey, static_cast<uint32_t>(a.size()), "a.txt"}));
  ASSERT_EQ(0u, r.result);
  ASSERT_EQ(30u, r.body.size());
  const std::string aCopy = KeyOf(r);
  r = bob.Call(kCopyFromShare, CopyBody(kBob, 1, {kAlice, bKey, static_cast<uint32_t>(b.size()), Gbk("b 的副本.bin")}));
  ASSERT_EQ(0u, r.result);
  const std::string bCopy = KeyOf(r);
  EXPECT_EQ(blobs, BlobCount(server.data));
  Listing bobs;
  ASSERT_TRUE(ParseListing(bob.Call(kListDisk, ListBody(kBob, -1)).body, &bobs));
  ASSERT_NE(nullptr, bobs.File(aCopy));
  EXPECT_EQ(a.size(), bobs.File(aCopy)->size);
  EXPECT_EQ(1u, bobs.File(aCopy)->parent);
  EXPECT_EQ(0u, bobs.File(aCopy)->attributes);
  ASSERT_NE(nullptr, bobs.FileNamed(Gbk("b 的副本.bin")));

  // The owner removes the friend: nothing is listed or served any more.
  r = alice.Call(kSetShareUsers, SetShareBody("", kAlice, shared, kShareCancel, {kBob}, {}));
  ASSERT_EQ(0u, r.result);
  EXPECT_GT(GetBE32(r.body, 0), modifyTime - 1);
  EXPECT_TRUE(NumbersOf(bob.Call(kGetSharers, UinBody(kBob)), false).empty());
  Listing gone = SharedListing();
  EXPECT_TRUE(gone.folders.empty());
  EXPECT_TRUE(gone.files.empty());
  EXPECT_EQ(1052u, bob.Call(kDownloadData, DownloadBody(kAlice, aKey, 0, 10)).result);
  ASSERT_TRUE(ParseListing(alice.Call(kListDisk, ListBody(kAlice, -1)).body, &own));
  EXPECT_EQ(0u, own.Folder(shared)->attributes & kAttrShared);

  // A copy survives the deletion of its source, and the source survives the deletion of a copy.
  Bytes del = KeyField(aKey);
  PutBE32(del, 0);
  ASSERT_EQ(0u, alice.Call(kDeleteItem, del).result);
  EXPECT_EQ(a, Download(bob, 0, aCopy, static_cast<uint32_t>(a.size())));
  del = KeyField(bCopy);
  PutBE32(del, 0);
  ASSERT_EQ(0u, bob.Call(kDeleteItem, del).result);
  EXPECT_EQ(b, Download(alice, 0, bKey, static_cast<uint32_t>(b.size())));
  // Deleting the folder that holds the last user of b's content removes it.
  del = FolderField(shared);
  PutBE32(del, 1);
  ASSERT_EQ(0u, alice.Call(kDeleteItem, del).result);
  // The deleted items (bob's copy of b too) wait in the recycle bins until they are emptied.
  EXPECT_EQ(blobs, BlobCount(server.data));
  httplib::Client http(server.address, server.httpPort);
  for (const LoginTokens* t : {&aliceTokens, &bobTokens}) {
    auto purged = http.Post("/api/trash/purge", httplib::Headers{{"Authorization", "Bearer " + HexText(t->valueAdded)}},
                            R"({"all": true})", "application/json");
    ASSERT_TRUE(purged && purged->status == 200);
  }
  EXPECT_EQ(blobs - 1, BlobCount(server.data)) << "a's content is still the copy's; b's is gone";
}

TEST_F(Sharing, AFriendLeavesTheShareAndANestedShareStaysMarkedForIt) {
  ASSERT_EQ(0u, Share({kBob}).result);
  const std::string identify = Identify(server, aliceTokens, {kBob});
  ASSERT_EQ(0u, alice.Call(kSetShareUsers, SetShareBody(identify, kAlice, sub, kShareSet, {}, {kBob})).result);
  Listing seen = SharedListing();
  ASSERT_NE(nullptr, seen.Folder(sub));
  EXPECT_EQ(kAttrShared, seen.Folder(sub)->attributes & kAttrShared);
  EXPECT_EQ(2u, seen.folders.size()) << "the nested share is listed once";

  Reply r = bob.Call(kDeleteItem, LeaveBody(kAlice));
  ASSERT_EQ(0u, r.result);
  EXPECT_EQ(4u, r.body.size());
  EXPECT_TRUE(NumbersOf(bob.Call(kGetSharers, UinBody(kBob)), false).empty());
  EXPECT_TRUE(SharedListing().folders.empty());
  EXPECT_TRUE(NumbersOf(alice.Call(kGetShareUsers, ShareUsersBody(shared, kAlice)), true).empty());
  // The owner's folders stay as they were.
  Listing own;
  ASSERT_TRUE(ParseListing(alice.Call(kListDisk, ListBody(kAlice, -1)).body, &own));
  EXPECT_NE(nullptr, own.File(aKey));
  EXPECT_EQ(0u, own.Folder(shared)->attributes & kAttrShared);
}

}  // namespace
}  // namespace kx::servertest
