// What sharing refuses, each with its code, and with nothing changed in either disk.
#include <gtest/gtest.h>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"

namespace kx::servertest {
namespace {

// Alice (level 2) shares with Bob and Dave; Carol is nobody's friend; Erin (level 3) may not share.
constexpr uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004, kErin = 10005;

// Sets up a share that already uses up Alice's allowance: one folder with two files is shared with
// Bob, and a third file lies outside it. Tests compare State() before and after a request.
class ShareRefusals : public testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    // The limits are chosen to be hit. Level 2 may share with one friend, so Dave would be one too
    // many after Bob. Level 1 holds 6000 bytes, less than the 8000 of inside.bin, so Bob can't
    // copy it. Level 3 has room for files but may share with nobody.
    options.config =
        "level.2.share_friends = 1\n"
        "level.1.capacity = 6000\n"
        "level.1.links = 1\n"
        "level.3.capacity = 1048576\n"
        "level.3.daily_uploads = 100\n"
        "level.3.max_file_size = 1048576\n"
        "level.3.share_friends = 0\n";
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2));
    for (uint32_t u : {kBob, kCarol, kDave}) ASSERT_TRUE(server.AddUser(u, KxdiskdProcess::PasswordOf(u), 1));
    ASSERT_TRUE(server.AddUser(kErin, KxdiskdProcess::PasswordOf(kErin), 3));
    // Carol is left out on purpose: she has an account, so a refusal to share with her is about
    // friendship and not about an unknown user.
    for (uint32_t u : {kBob, kDave, kErin}) ASSERT_TRUE(server.Befriend(kAlice, u));
    alice = server.Tokens(kAlice);
    erin = server.Tokens(kErin);
    ASSERT_TRUE(owner.Open(server.address, server.port));
    ASSERT_EQ(0u, owner.Login(kAlice, alice.signature));
    ASSERT_TRUE(bob.Open(server.address, server.port));
    ASSERT_EQ(0u, bob.Login(kBob, server.Tokens(kBob).signature));
    folder = MakeFolder(owner, 1, "shared");
    inside = PutFile(owner, folder, "inside.bin", Bytes(8000, 7));
    small = PutFile(owner, folder, "small.mp3", Bytes(100, 8));
    outside = PutFile(owner, 1, "outside.mp3", Bytes(100, 9));
    // The cases need files that exist. With an empty key, a request could be refused for a reason
    // other than the one under test.
    ASSERT_FALSE(inside.empty() || small.empty() || outside.empty());
    // This text is spent by the share below and kept, so that a case can present it a second time.
    used = Identify(server, alice, {kBob});
    ASSERT_EQ(0u, owner.Call(kSetShareUsers, SetShareBody(used, kAlice, folder, kShareSet, {}, {kBob})).result);
  }

  // Joins Alice's listing, Bob's listing and the users of the shared folder into one byte string.
  // A change in any of them makes two states differ, including a copy that lands in Bob's disk or
  // a friend added to the share.
  Bytes State() {
    Bytes all = owner.Call(kListDisk, ListBody(kAlice, -1)).body;
    for (uint32_t u : {kBob}) {
      Bytes b = bob.Call(kListDisk, ListBody(u, -1)).body;
      all.insert(all.end(), b.begin(), b.end());
    }
    Bytes users = owner.Call(kGetShareUsers, ShareUsersBody(folder, kAlice)).body;
    all.insert(all.end(), users.begin(), users.end());
    return all;
  }

  KxdiskdProcess server;
  LoginTokens alice, erin;
  DiskClient owner, bob;
  uint32_t folder = 0;
  std::string inside, small, outside, used;
};

TEST_F(ShareRefusals, EachGetsItsCodeAndChangesNothing) {
  DiskClient erinClient;
  ASSERT_TRUE(erinClient.Open(server.address, server.port));
  ASSERT_EQ(0u, erinClient.Login(kErin, erin.signature));
  // Erin gets a real folder of her own, so that sharing it fails because of her level and not
  // because of the folder.
  const uint32_t erinFolder = MakeFolder(erinClient, 1, "mine");
  ASSERT_NE(0u, erinFolder);

  Bytes delInside = KeyField(inside);
  PutBE32(delInside, 0);
  Bytes renameInside = KeyField(inside);
  PutBE32(renameInside, 0);
  PutShort(renameInside, "taken.bin");
  Bytes remarkInside = KeyField(inside);
  PutBE32(remarkInside, 0);
  PutShort(remarkInside, "mine now");
  // Names the file's true parent and a target of 1, so the move is well formed and only Bob's lack
  // of rights stands in its way.
  Bytes moveInside = KeyField(inside);
  PutBE32(moveInside, 0);
  PutBE32(moveInside, folder);
  PutBE32(moveInside, 1);
  // Offset 0 and length 4, followed by exactly four bytes. If accepted, it would overwrite the
  // start of inside.bin.
  Bytes uploadInside = KeyField(inside);
  PutBE32(uploadInside, 0);
  PutBE32(uploadInside, 4);
  PutText(uploadInside, "evil");
  struct Case {
    const char* what;
    DiskClient* client;
    uint32_t command;
    Bytes body;
    uint32_t expected;
  };
  // An identify text has to fit the friends being added: one for Dave does not admit Carol, and
  // one for Bob and Dave does not serve for Dave alone. The whole-disk case swaps Bob for Dave,
  // which keeps the number of friends at one and leaves folder 0 as the reason. In the play list,
  // a single unshared file refuses the entire request, although small.mp3 is shared. The copy into
  // a missing folder uses the number of Alice's folder, which Bob can see but not write to.
  const Case cases[] = {
      {"sharing with a non-friend under a friend's identify text", &owner, kSetShareUsers,
       SetShareBody(Identify(server, alice, {kDave}), kAlice, folder, kShareSet, {}, {kCarol}), 1004},
      {"an identify text of other friends", &owner, kSetShareUsers,
       SetShareBody(Identify(server, alice, {kBob, kDave}), kAlice, folder, kShareSet, {}, {kDave}), 1004},
      {"a forged identify text", &owner, kSetShareUsers,
       SetShareBody(std::string(64, 'A'), kAlice, folder, kShareSet, {}, {kDave}), 1004},
      {"an identify text used before", &owner, kSetShareUsers,
       SetShareBody(used, kAlice, folder, kShareSet, {kBob}, {kDave}), 1004},
      {"another user's identify text", &owner, kSetShareUsers,
       SetShareBody(Identify(server, erin, {kAlice}), kAlice, folder, kShareSet, {}, {kDave}), 1004},
      {"more friends than the level allows", &owner, kSetShareUsers,
       SetShareBody(Identify(server, alice, {kDave}), kAlice, folder, kShareSet, {}, {kDave}), 1051},
      {"a level without sharing", &erinClient, kSetShareUsers,
       SetShareBody(Identify(server, erin, {kAlice}), kErin, erinFolder, kShareSet, {}, {kAlice}), 1048},
      {"a share change in another user's name", &bob, kSetShareUsers,
       SetShareBody("", kAlice, folder, kShareCancel, {kBob}, {}), 1005},
      {"the whole disk", &owner, kSetShareUsers,
       SetShareBody(Identify(server, alice, {kDave}), kAlice, 0, kShareSet, {kBob}, {kDave}), 1012},
      {"a friend deleting in the share", &bob, kDeleteItem, delInside, 1006},
      {"a friend renaming in the share", &bob, kRenameItem, renameInside, 1006},
      {"a friend changing a remark in the share", &bob, kSetRemark, remarkInside, 1006},
      {"a friend moving out of the share", &bob, kMoveItem, moveInside, 1006},
      {"a friend creating in the share", &bob, kCreateItem, CreateBody(folder, 1, 0, "intruder"), 1006},
      {"a friend finishing an upload in the share", &bob, kUploadFinish, KeyField(inside), 1006},
      {"a friend uploading into the share", &bob, kUploadData, uploadInside, 1006},
      {"a friend downloading outside the shared subtree", &bob, kDownloadData, DownloadBody(kAlice, outside, 0, 10),
       1052},
      {"a friend's download server outside the shared subtree", &bob, kDownloadServer,
       DownloadServerBody(outside, kAlice), 1052},
      {"a download naming the wrong owner", &bob, kDownloadData, DownloadBody(kDave, inside, 0, 10), 1052},
      {"a link of an unshared file of another user", &bob, kDownloadLink, LinkBody(kBob, outside, "outside.mp3"), 1052},
      {"a play list of an unshared file of another user", &bob, kPlayOnline,
       PlayBody(kAlice, {{small, 100, "small.mp3"}, {outside, 100, "outside.mp3"}}), 1052},
      {"a copy of an unshared file", &bob, kCopyFromShare, CopyBody(kBob, 1, {kAlice, outside, 100, "x.mp3"}), 1052},
      {"a copy beyond the quota", &bob, kCopyFromShare, CopyBody(kBob, 1, {kAlice, inside, 8000, "big.bin"}), 1044},
      {"a copy into a folder the friend does not have", &bob, kCopyFromShare,
       CopyBody(kBob, folder, {kAlice, small, 100, "s.mp3"}), 1006},
      {"a copy with a name the disk does not take", &bob, kCopyFromShare,
       CopyBody(kBob, 1, {kAlice, small, 100, "a:b"}), 1001},
      {"a listing of the friend's whole disk", &bob, kListDisk, ListBody(kAlice, -1), 1005},
  };
  // Taken after the table is built, because Erin's folder and the identify texts are requested
  // from the server before this point.
  const Bytes before = State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = c.client->Call(c.command, c.body);
    EXPECT_EQ(c.expected, r.result);
    EXPECT_TRUE(r.body.empty());
    // Compared after each case, not once at the end, so a change is reported under the case that
    // caused it. It also sends requests in both Alice's and Bob's sessions, so these must still
    // work after a refusal.
    EXPECT_EQ(before, State());
  }
  // The state holds listings and share users but no file content, so the bytes are fetched
  // separately. Owner 0 reads from Alice's own disk.
  EXPECT_EQ(Bytes(8000, 7), Download(owner, 0, inside, 8000)) << "the shared file's content is untouched";
  // The identify text of a refused change is still good for a change that fits.
  const std::string dave = Identify(server, alice, {kDave});
  // Bob plus Dave makes two friends where one is allowed, hence 1051.
  EXPECT_EQ(1051u, owner.Call(kSetShareUsers, SetShareBody(dave, kAlice, folder, kShareSet, {}, {kDave})).result);
  // The same text now succeeds because Bob leaves as Dave joins, and the count stays at one. A
  // text is thus used up by a change that is made, not by one that is refused.
  EXPECT_EQ(0u, owner.Call(kSetShareUsers, SetShareBody(dave, kAlice, folder, kShareSet, {kBob}, {kDave})).result);
}

}  // namespace
}  // namespace kx::servertest
