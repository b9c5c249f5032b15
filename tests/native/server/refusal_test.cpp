// Requests that must be refused with their own result code and change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

// Two users share one server, and requests that must fail are checked for their result code and
// for leaving Bob's disk as it was. SetUp builds that disk in the order the service needs: create
// the file, send its bytes, finish it, then make a folder and one inside it. The listing taken at
// the end is the state later listings are compared with, so requests that are meant to succeed
// come after that comparison or are counted. The expiry test runs a server of its own, because its
// signatures must lapse after a second.
constexpr uint32_t kAlice = 10001;
constexpr uint32_t kBob = 10002;

uint32_t FolderOf(const Reply& create) {
  // A create reply begins with a 30-byte field holding the number as decimal text: "27" followed
  // by zero bytes gives 27, since c_str ends the text at the first zero. The body must have those
  // 30 bytes, and stoul throws when they do not start with a number.
  return static_cast<uint32_t>(std::stoul(std::string(create.body.begin(), create.body.begin() + 30).c_str()));
}

class Refusals : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 1));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1));
    alice = server.Tokens(kAlice);
    bob = server.Tokens(kBob);
    ASSERT_TRUE(bobClient.Open(server.address, server.port));
    ASSERT_EQ(0u, bobClient.Login(kBob, bob.signature));
    // Bob's file, complete, and a folder with a sub-folder.
    Reply r = bobClient.Call(kCreateItem, CreateBody(0, 0, 5, "bob.txt"));
    ASSERT_EQ(0u, r.result);
    bobKey = KeyOf(r);
    // Five bytes, the size announced in the create, so the finish below finds the file complete.
    ASSERT_TRUE(bobClient.Send(UploadRequest(bobKey, 0, Hex("68 65 6C 6C 6F"))));
    ASSERT_TRUE(bobClient.Read(&r));
    ASSERT_EQ(0u, bobClient.Call(kUploadFinish, KeyField(bobKey)).result);
    r = bobClient.Call(kCreateItem, CreateBody(0, 1, 0, "outer"));
    outer = FolderOf(r);
    // The inner folder needs the number the server gave the outer one, so the two creates cannot
    // change places.
    r = bobClient.Call(kCreateItem, CreateBody(outer, 1, 0, "inner"));
    inner = FolderOf(r);
    // Taken last, so that it holds everything made above.
    bobBefore = BobListing();
  }

  // With -1 in place of a folder number the listing reaches into sub-folders too; the test of
  // equal names counts on that for the file it makes inside outer. The raw bytes are compared, so
  // a change to any listed field shows.
  Bytes BobListing() { return bobClient.Call(kListDisk, ListBody(kBob, -1)).body; }

  KxdiskdProcess server;
  LoginTokens alice, bob;
  DiskClient bobClient;
  std::string bobKey;
  uint32_t outer = 0, inner = 0;
  Bytes bobBefore;
};

TEST_F(Refusals, SignaturesThatAreWrongOrOfAnotherUserOpenNothing) {
  Bytes wrong = alice.signature;
  // An XOR with a value other than zero must change the byte, while the length stays right, so the
  // refusal is about the content.
  wrong[5] ^= 0x5A;
  struct Case {
    const char* what;
    uint32_t uin;
    Bytes signature;
  };
  const Case cases[] = {
      {"altered signature", kAlice, wrong},
      {"another user's signature", kAlice, bob.signature},
      {"no signature", kAlice, Bytes(24, 0)},
      {"signature of a user that does not exist", 99999, alice.signature},
  };
  // A new connection for each case, so that no case depends on how the one before left its
  // session.
  for (const Case& c : cases) {
    DiskClient client;
    ASSERT_TRUE(client.Open(server.address, server.port));
    EXPECT_EQ(kBadSignature, client.Login(c.uin, c.signature)) << c.what;
    // The connection still answers after the refused log-in, but with kNotLoggedIn, and the body
    // must be empty so that no part of a listing slips out.
    Reply r = client.Call(kListDisk, ListBody(c.uin, -1));
    EXPECT_EQ(kNotLoggedIn, r.result) << c.what << ": a refused log-in serves nothing";
    EXPECT_TRUE(r.body.empty()) << c.what;
    EXPECT_EQ(kNotLoggedIn, client.Call(kCreateItem, CreateBody(0, 1, 0, "x")).result) << c.what;
  }
  EXPECT_EQ(bobBefore, BobListing());
}

// Alice is properly logged in here, so what stops her is the ownership check and not the log-in.
TEST_F(Refusals, AnotherUsersNumberOrKeyIsNeverServedOrChanged) {
  DiskClient a;
  ASSERT_TRUE(a.Open(server.address, server.port));
  ASSERT_EQ(0u, a.Login(kAlice, alice.signature));

  // The bodies below are copies of this one with more fields added: the 30-byte key, then 0 where
  // a folder request has 1.
  Bytes byKey = KeyField(bobKey);
  PutBE32(byKey, 0);  // file flags
  Bytes rename = byKey;
  PutShort(rename, "stolen");
  Bytes remark = byKey;
  PutShort(remark, "mine");
  Bytes move = byKey;
  PutBE32(move, 0);
  PutBE32(move, 1);
  Bytes download;
  // The first word names the owner, and 0 means the session's own user. With 0 Bob's key is looked
  // up among Alice's items and not found; with kBob in its place the request is understood but
  // refused for want of the right.
  PutBE32(download, 0);
  PutField(download, bobKey, 30);
  PutBE32(download, 0);
  PutBE32(download, 5);
  Bytes ownerDownload;
  PutBE32(ownerDownload, kBob);
  PutField(ownerDownload, bobKey, 30);
  PutBE32(ownerDownload, 0);
  PutBE32(ownerDownload, 5);
  Bytes query = KeyField(bobKey);
  PutBE32(query, kAlice);
  Bytes queryForBob = KeyField(bobKey);
  PutBE32(queryForBob, kBob);
  Bytes server = KeyField(bobKey);
  PutBE32(server, 0);

  // Another user's key reads as no such item of this user, so that keys cannot be probed.
  struct Case {
    const char* what;
    uint32_t command;
    Bytes body;
    uint32_t result;
  };
  // Naming Bob's number gives kOtherUser, while his key under Alice's own number gives kNotFound.
  // The two resume queries show the difference: the key is the same and only the number after it
  // changes.
  const Case cases[] = {
      {"listing of another user's number", kListDisk, ListBody(kBob, -1), kOtherUser},
      {"listing of another user's folder", kListDisk, ListBody(kBob, static_cast<int32_t>(outer)), kOtherUser},
      {"delete of another user's key", kDeleteItem, byKey, kNotFound},
      {"rename of another user's key", kRenameItem, rename, kNotFound},
      {"remark on another user's key", kSetRemark, remark, kNotFound},
      {"move of another user's key", kMoveItem, move, kNotFound},
      {"download of another user's key", kDownloadData, download, kNotFound},
      {"download naming the other user as owner", kDownloadData, ownerDownload, kNoDownloadRight},
      {"resume query of another user's key", kUploadQuery, query, kNotFound},
      {"resume query in another user's name", kUploadQuery, queryForBob, kOtherUser},
      {"finish of another user's key", kUploadFinish, KeyField(bobKey), kNotFound},
      {"file server of another user's key", kDownloadServer, server, kNotFound},
  };
  for (const Case& c : cases) {
    Reply r = a.Call(c.command, c.body);
    EXPECT_EQ(c.result, r.result) << c.what;
    EXPECT_TRUE(r.body.empty()) << c.what;
  }
  // The upload stands apart from the table because it goes out through Send and Read with a
  // request built by UploadRequest, not through Call.
  ASSERT_TRUE(a.Send(UploadRequest(bobKey, 0, Hex("61 61 61"))));
  Reply r;
  ASSERT_TRUE(a.Read(&r));
  EXPECT_EQ(kNotFound, r.result) << "upload into another user's file";
  EXPECT_EQ(0u, a.Call(kKeepAlive, {}).result) << "the session goes on";

  EXPECT_EQ(bobBefore, BobListing());
  // A listing would not show bytes overwritten in place, so Bob reads the file back: owner 0 for
  // himself, his key, offset 0, length 5.
  Bytes own;
  PutBE32(own, 0);
  PutField(own, bobKey, 30);
  PutBE32(own, 0);
  PutBE32(own, 5);
  EXPECT_EQ(Hex("68 65 6C 6C 6F"), bobClient.Call(kDownloadData, own).body) << "content unchanged";
}

TEST_F(Refusals, FoldersCannotMoveIntoThemselvesAndSystemFoldersStay) {
  // A folder move gives the number, the 1 that marks a folder, the parent it is thought to be in
  // and the new parent. Naming the old parent lets the server refuse a request made from a stale
  // view, as the case with parent 3 shows.
  auto move = [](uint32_t folder, uint32_t from, uint32_t to) {
    Bytes b = FolderField(folder);
    PutBE32(b, 1);
    PutBE32(b, from);
    PutBE32(b, to);
    return b;
  };
  auto rename = [](uint32_t folder) {
    Bytes b = FolderField(folder);
    PutBE32(b, 1);
    PutShort(b, "new name");
    return b;
  };
  auto remove = [](uint32_t folder) {
    Bytes b = FolderField(folder);
    PutBE32(b, 1);
    return b;
  };
  struct Case {
    const char* what;
    uint32_t command;
    Bytes body;
    uint32_t result;
  };
  // Moving outer into inner would make a ring that the root no longer reaches. Folders that exist
  // but must stay where they are give kRefusedItem; numbers that do not exist give kNotFound, also
  // when they are the target.
  const Case cases[] = {
      {"folder into itself", kMoveItem, move(outer, 0, outer), kRefusedItem},
      {"folder into its own child", kMoveItem, move(outer, 0, inner), kRefusedItem},
      {"from a folder that is not its parent", kMoveItem, move(outer, 3, 2), kRefusedItem},
      {"into a folder that does not exist", kMoveItem, move(outer, 0, 99999), kNotFound},
      {"system folder moved", kMoveItem, move(19, 17, 0), kRefusedItem},
      {"root deleted", kDeleteItem, remove(0), kRefusedItem},
      {"system folder deleted", kDeleteItem, remove(18), kRefusedItem},
      {"folder that does not exist deleted", kDeleteItem, remove(99999), kNotFound},
      {"system folder renamed", kRenameItem, rename(1), kRefusedItem},
      {"folder that does not exist renamed", kRenameItem, rename(99999), kNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, bobClient.Call(c.command, c.body).result) << c.what;
  }
  EXPECT_EQ(bobBefore, BobListing());
  // Sent after the comparison because it changes the listing. It uses the same body layout as the
  // refused moves, so those failed by rule and not by form.
  EXPECT_EQ(0u, bobClient.Call(kMoveItem, move(inner, outer, 0)).result) << "a move that is allowed";
}

// Two clients creating one name at once made twins: the service keeps one item per name.
TEST_F(Refusals, ASecondItemOfANameInAFolderIsRefusedLettersComparedWithoutCase) {
  struct Case {
    uint32_t parent;
    uint32_t kind;  // 0 file, 1 folder
    std::string name;
    uint32_t result;
  };
  // Files and folders share their names: the folder "Bob.txt" is refused because of the file
  // bob.txt. The rule stops at the folder, so bob.txt may exist again inside outer. The last three
  // rows really create items, which the counts below expect.
  const Case cases[] = {
      {0, 0, "BOB.TXT", kRefusedItem},
      {0, 1, "Bob.txt", kRefusedItem},
      {0, 0, "OUTER", kRefusedItem},
      {0, 1, "outer", kRefusedItem},
      {outer, 1, "Inner", kRefusedItem},
      {outer, 0, "bob.txt", 0},
      {0, 1, "outer2", 0},
      {0, 0, "bob.txt.1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, bobClient.Call(kCreateItem, CreateBody(c.parent, c.kind, 0, c.name)).result) << c.name;
  }
  Listing before, after;
  ASSERT_TRUE(ParseListing(bobBefore, &before));
  ASSERT_TRUE(ParseListing(BobListing(), &after));
  EXPECT_EQ(before.folders.size() + 1, after.folders.size()) << "only outer2";
  // One is inside outer and one in the root. A create that was refused but still left an item
  // would raise these counts.
  EXPECT_EQ(before.files.size() + 2, after.files.size()) << "only the two new files";
}

TEST_F(Refusals, NamesBreakingTheItemNameRuleAreRefused) {
  // The name with a zero byte needs its length of 8 given, or the string would end at "nul". The
  // last one ends in the first byte of a two-byte GBK character with no second byte after it.
  const std::string names[] = {"",
                               "a\\b",
                               "a/b",
                               "c:",
                               "x*",
                               "why?",
                               "say\"",
                               "<tag",
                               "tag>",
                               "pipe|",
                               std::string(256, 'n'),
                               std::string("nul\0byte", 8),
                               ".",
                               "..",
                               "    ",
                               "line\nbreak",
                               "esc\x1B[2J",
                               "lead\x81"};
  // Each name is tried as a new folder, as a new file and as a new name for outer, so no path can
  // skip the check.
  for (const std::string& name : names) {
    EXPECT_EQ(kBadRequest, bobClient.Call(kCreateItem, CreateBody(0, 1, 0, name)).result) << name;
    EXPECT_EQ(kBadRequest, bobClient.Call(kCreateItem, CreateBody(0, 0, 1, name)).result) << name;
    Bytes rename = FolderField(outer);
    PutBE32(rename, 1);
    PutShort(rename, name);
    EXPECT_EQ(kBadRequest, bobClient.Call(kRenameItem, rename).result) << name;
  }
  // Compared before the next create, which is accepted and adds a folder.
  EXPECT_EQ(bobBefore, BobListing());
  // A GBK character whose second byte is 0x5C is not a backslash.
  EXPECT_EQ(0u, bobClient.Call(kCreateItem, CreateBody(0, 1, 0, "\x81\x5C")).result);
}

TEST(RefusalsExpiry, AnExpiredSignatureIsRefusedAndEndsTheSessionsSignedInWithIt) {
  KxdiskdProcess server;
  ServerOptions options;
  // Signatures live for one second, so the log-in below has to follow at once and the wait after
  // it stays short.
  options.config = "token_ttl = 1\n";
  ASSERT_TRUE(server.Start(options)) << server.Log();
  ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 1));
  LoginTokens t = server.Tokens(kAlice);
  ASSERT_EQ(24u, t.signature.size());
  DiskClient signedIn;
  ASSERT_TRUE(signedIn.Open(server.address, server.port));
  ASSERT_EQ(0u, signedIn.Login(kAlice, t.signature));
  // The server and this test read the same clock; wait until it has passed the expiry.
  while (std::time(nullptr) <= t.expires) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A session signed in before does not outlive its signature.
  EXPECT_EQ(kBadSignature, signedIn.Call(kListDisk, ListBody(kAlice, -1)).result);
  // Unlike the refusals above, this one also ends the connection.
  EXPECT_TRUE(signedIn.WaitClosed());
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  EXPECT_EQ(kBadSignature, c.Login(kAlice, t.signature));
  EXPECT_EQ(kNotLoggedIn, c.Call(kListDisk, ListBody(kAlice, -1)).result);
}

}  // namespace
}  // namespace kx::servertest
