// Custom portraits: published from the portrait folder or activated from any own image, served
// to the user and the user's friends only, and kept when the source file goes.
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003;
// Images uploaded here are what kPutPortrait publishes; activation takes a file from another
// folder.
constexpr uint32_t kPortraitFolder = 22;

// The 8-byte PNG signature and 200 filler bytes, 208 in all. There is no real image behind it, so
// the tests rely on the server accepting a file by its signature; the fill byte tells two
// portraits apart.
Bytes Png(uint8_t fill) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  b.insert(b.end(), 200, fill);
  return b;
}

// The size must be that of the stored file, as in the 208 passed for a Png.
Bytes ActivateBody(const std::string& key, uint32_t size, const std::string& name) {
  Bytes b;
  PutField(b, key, 30);
  PutBE32(b, 0);
  PutBE32(b, size);
  PutShort(b, name);
  PutShort(b, "");
  return b;
}

class Portraits : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    // Alice has level 2, which may have portraits; the two others have level 1, which may not, but
    // can still view them.
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1));
    ASSERT_TRUE(server.AddUser(kCarol, KxdiskdProcess::PasswordOf(kCarol), 1));
    ASSERT_TRUE(server.Befriend(kAlice, kBob));
    for (uint32_t u : {kAlice, kBob, kCarol}) tokens[u] = server.Tokens(u);
    ASSERT_TRUE(alice.Open(server.address, server.port));
    ASSERT_EQ(0u, alice.Login(kAlice, tokens[kAlice].signature));
  }

  // Status and body of GET /api/portrait/OWNER as the viewer.
  std::pair<int, std::string> Get(uint32_t viewer, uint32_t owner) {
    httplib::Client c(server.address, server.httpPort);
    auto res = c.Get("/api/portrait/" + std::to_string(owner),
                     httplib::Headers{{"Authorization", "Bearer " + HexText(tokens[viewer].valueAdded)}});
    // Status 0 means no response. The body is dropped for other statuses, so comparing the pair
    // does not depend on error texts.
    if (!res) return {0, ""};
    return {res->status, res->status == 200 ? res->body : ""};
  }
  static std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

  KxdiskdProcess server;
  std::map<uint32_t, LoginTokens> tokens;
  DiskClient alice;
};

TEST_F(Portraits, PublishedAndActivatedPortraitsReachFriendsOnly) {
  EXPECT_EQ(1006u, alice.Call(kPutPortrait, UinBody(kAlice)).result) << "nothing uploaded yet";
  // Alice asks for her own portrait, so this 404 means none exists and is not a matter of access.
  EXPECT_EQ(404, Get(kAlice, kAlice).first);
  const Bytes first = Png(1), second = Png(2);
  const std::string uploaded = PutFile(alice, kPortraitFolder, "me.png", first);
  ASSERT_FALSE(uploaded.empty());
  // The request names just the user; the server has to find the image in the portrait folder.
  ASSERT_EQ(0u, alice.Call(kPutPortrait, UinBody(kAlice)).result);
  EXPECT_EQ(std::make_pair(200, Text(first)), Get(kAlice, kAlice));
  EXPECT_EQ(std::make_pair(200, Text(first)), Get(kBob, kAlice));
  EXPECT_EQ(403, Get(kCarol, kAlice).first) << "not a friend";

  const std::string other = PutFile(alice, 2, "other.png", second);
  const std::string text = PutFile(alice, 2, "notes.txt", Bytes(300, 't'));
  EXPECT_EQ(1012u, alice.Call(kActivatePortrait, ActivateBody(text, 300, "notes.txt")).result) << "not an image";
  // The refused text file must leave the portrait already in place.
  EXPECT_EQ(std::make_pair(200, Text(first)), Get(kBob, kAlice));
  ASSERT_EQ(0u, alice.Call(kActivatePortrait, ActivateBody(other, 208, "other.png")).result);
  Bytes del = KeyField(other);
  PutBE32(del, 0);
  // The source is deleted before the first fetch of the new portrait, so the image cannot come
  // from the original item.
  ASSERT_EQ(0u, alice.Call(kDeleteItem, del).result);
  EXPECT_EQ(std::make_pair(200, Text(second)), Get(kBob, kAlice)) << "the portrait keeps its own copy";

  // A level without portraits, and another user's file.
  DiskClient bob;
  ASSERT_TRUE(bob.Open(server.address, server.port));
  ASSERT_EQ(0u, bob.Login(kBob, tokens[kBob].signature));
  EXPECT_EQ(1048u, bob.Call(kPutPortrait, UinBody(kBob)).result);
  // Bob's level is refused with 1048 even though the file is Alice's; 1005 is left for Alice,
  // whose level would allow it, acting for another user.
  EXPECT_EQ(1048u, bob.Call(kActivatePortrait, ActivateBody(uploaded, 208, "me.png")).result);
  EXPECT_EQ(1005u, alice.Call(kPutPortrait, UinBody(kBob)).result);
  // Alice is Bob's friend and would be let in, so 404 and not 403 shows that none of the refused
  // calls gave him a portrait.
  EXPECT_EQ(404, Get(kAlice, kBob).first);
}

}  // namespace
}  // namespace kx::servertest
