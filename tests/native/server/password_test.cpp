// The disk password: set, verify at log-in or by request, change, remove; only a salted slow
// hash of the digest is kept, and no secret reaches the log.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/disk_password.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/pg_backend.h"
#include "tests/native/server/support/raw_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

// Each test starts a server process of its own with one user at level 2 and one at level 1, and
// talks to it over several DiskClient connections. A password travels as a cipher made from its
// digest and the log-in signature, so SetUp must have the tokens before a password body can be
// built. The connections of a test share the account's state on the server: what one of them sets
// decides what the next log-in is told. The last test stops the server and then looks through what
// it stored and logged.
constexpr uint32_t kUser = 10001;
constexpr uint32_t kBasicUser = 10002;

bool Contains(const std::string& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class DiskPassword : public testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    // Level 1 alone loses the feature, so the same request succeeds for kUser and gets 1048 for
    // kBasicUser.
    options.config = "level.1.disk_password = 0\n";
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 2));
    ASSERT_TRUE(server.AddUser(kBasicUser, KxdiskdProcess::PasswordOf(kBasicUser), 1));
    tokens = server.Tokens(kUser);
    // Log-ins and ciphers both rest on this signature; a failed token request would otherwise show
    // up later as puzzling refusals.
    ASSERT_EQ(24u, tokens.signature.size());
  }

  // Logs in with the cipher (or none); the password flag of the reply, or -1 on refusal.
  int LoginFlag(DiskClient& c, const Bytes& cipher) {
    Reply r;
    // A failed connection gives -1 as well, so a server that is gone is not taken for an account
    // without a password.
    if (!c.Open(server.address, server.port) || c.Login(kUser, tokens.signature, cipher, &r) != 0) return -1;
    // The flag is the big-endian word at offset 16: 1 asks for the disk password, 0 lets the
    // session work at once, because none is set or the log-in cipher was right.
    return static_cast<int>(GetBE32(r.body, 16));
  }

  // The cipher is bound to kUser's signature; a request of another account needs one made from its
  // own, as the level 1 case below does.
  Bytes C(const std::string& password) { return Cipher(tokens.signature, Digest(password)); }

  KxdiskdProcess server;
  LoginTokens tokens;
};

// The steps build on each other: first-pass is set, replaced by second-pass and then removed, with
// new connections showing what a log-in gets at each stage.
TEST_F(DiskPassword, SetVerifyChangeAndRemove) {
  DiskClient owner;
  ASSERT_EQ(0, LoginFlag(owner, {}));
  // A first password: no current cipher, the new one.
  ASSERT_EQ(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 1, {}, C("first-pass"))).result);
  EXPECT_EQ(0u, owner.Call(kListDisk, ListBody(kUser, -1)).result) << "the setting session stays verified";

  // Without a cipher the session is asked for the password and serves nothing else until then.
  DiskClient locked;
  ASSERT_EQ(1, LoginFlag(locked, {}));
  // Taken before the locked session tries anything, so that the comparison after its verification
  // can show an item it should not have made.
  const Bytes before = owner.Call(kListDisk, ListBody(kUser, -1)).body;
  Bytes rename = FolderField(100);
  PutBE32(rename, 1);
  PutShort(rename, "x");
  for (uint32_t command : {kListDisk, kCreateItem, kUploadQuery, kServerList}) {
    // The create is well formed: if the lock did not hold, a folder named "blocked" would turn up
    // in that comparison.
    Bytes body = command == kCreateItem ? CreateBody(0, 1, 0, "blocked") : ListBody(kUser, -1);
    EXPECT_NE(0u, locked.Call(command, body).result) << command;
  }
  // Keep-alive and the service query are still answered, so a client can hold its connection while
  // the user types the password.
  EXPECT_EQ(0u, locked.Call(kKeepAlive, {}).result);
  Bytes query;
  PutBE32(query, 2);
  EXPECT_EQ(0u, locked.Call(kServiceInfo, query).result);
  // Operation 0 only verifies: the current cipher is filled and the new one empty. A wrong guess
  // leaves the session locked but open, and the right one still works on it.
  EXPECT_NE(0u, locked.Call(kDiskPassword, PasswordBody(kUser, 0, C("wrong-pass"), {})).result);
  EXPECT_NE(0u, locked.Call(kListDisk, ListBody(kUser, -1)).result);
  EXPECT_EQ(0u, locked.Call(kDiskPassword, PasswordBody(kUser, 0, C("first-pass"), {})).result);
  EXPECT_EQ(before, locked.Call(kListDisk, ListBody(kUser, -1)).body) << "verified now; nothing was changed";

  // The right cipher in the log-in verifies at once; a wrong one asks again.
  DiskClient direct, wrong;
  EXPECT_EQ(0, LoginFlag(direct, C("first-pass")));
  EXPECT_EQ(0u, direct.Call(kListDisk, ListBody(kUser, -1)).result);
  EXPECT_EQ(1, LoginFlag(wrong, C("wrong-pass")));
  // Three bytes that are no cipher at all count as a wrong password: the log-in itself succeeds
  // with flag 1 instead of being refused with -1.
  EXPECT_EQ(1, LoginFlag(wrong, Hex("01 02 03")));

  // A change needs the current password.
  EXPECT_NE(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 1, C("wrong-pass"), C("second-pass"))).result);
  // The owner's session is already verified, yet leaving out the current password is refused just
  // like a wrong one.
  EXPECT_NE(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 1, {}, C("second-pass"))).result);
  ASSERT_EQ(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 1, C("first-pass"), C("second-pass"))).result);
  DiskClient again;
  EXPECT_EQ(1, LoginFlag(again, C("first-pass")));
  EXPECT_EQ(0, LoginFlag(again, C("second-pass")));

  // Removal: the current cipher, no new one.
  EXPECT_NE(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 2, C("first-pass"), {})).result);
  ASSERT_EQ(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 2, C("second-pass"), {})).result);
  DiskClient open;
  EXPECT_EQ(0, LoginFlag(open, {}));
}

TEST_F(DiskPassword, BadRequestsAndLevelsWithoutTheFeature) {
  DiskClient owner;
  ASSERT_EQ(0, LoginFlag(owner, {}));
  struct Case {
    const char* what;
    Bytes body;
  };
  // The zero digest is properly enciphered, so it is refused for its value and not for its form.
  // In the last body 00 00 27 11 is 10001, then comes operation 1, then a length of 00 40, which
  // is 64, with two bytes behind it.
  const Case cases[] = {
      {"another user's number", PasswordBody(kBasicUser, 1, {}, C("some-pass"))},
      {"unknown operation", PasswordBody(kUser, 7, {}, C("some-pass"))},
      {"a new cipher that does not open", PasswordBody(kUser, 1, {}, Hex("00*32"))},
      {"an empty digest as the new password", PasswordBody(kUser, 1, {}, Cipher(tokens.signature, Bytes(16, 0)))},
      {"a cipher length past the body", Hex("00 00 27 11 00 00 00 01 00 40 01 02")},
  };
  for (const Case& c : cases) EXPECT_NE(0u, owner.Call(kDiskPassword, c.body).result) << c.what;
  DiskClient still;
  // A flag of 0 without a cipher shows that none of the refused bodies was applied in part.
  EXPECT_EQ(0, LoginFlag(still, {})) << "no password was set";

  LoginTokens basic = server.Tokens(kBasicUser);
  DiskClient b;
  ASSERT_TRUE(b.Open(server.address, server.port));
  ASSERT_EQ(0u, b.Login(kBasicUser, basic.signature));
  EXPECT_EQ(1048u,
            b.Call(kDiskPassword, PasswordBody(kBasicUser, 1, {}, Cipher(basic.signature, Digest("pw-1234")))).result)
      << "an account level without the feature";
}

TEST_F(DiskPassword, OnlyASaltedHashIsStoredAndNoSecretIsLogged) {
  DiskClient owner;
  ASSERT_EQ(0, LoginFlag(owner, {}));
  ASSERT_EQ(0u, owner.Call(kDiskPassword, PasswordBody(kUser, 1, {}, C("kept-secret"))).result);
  DiskClient verify;
  // A set and a verification both happen before the log is read, so both paths had their chance to
  // write a secret.
  ASSERT_EQ(1, LoginFlag(verify, {}));
  ASSERT_EQ(0u, verify.Call(kDiskPassword, PasswordBody(kUser, 0, C("kept-secret"), {})).result);
  server.Stop();  // the write-ahead log is folded into the database

  const Bytes digest = Digest("kept-secret");
  const std::string password = KxdiskdProcess::PasswordOf(kUser);
  std::string stored;
  for (const char* name : {"/kxdiskd.db", "/kxdiskd.db-wal"}) stored += ReadFile(server.data + name);
  if (const std::string pg = MetadataConnection(server.data); !pg.empty()) {
    bool ok = false;
    // With PostgreSQL the rows take the place of the file contents. A row cast to text carries
    // every column, so nothing depends on column names, and binary columns print as hex by
    // default, which the hex search below covers.
    stored = PgQuery(pg, "SELECT t::text FROM users t UNION ALL SELECT t::text FROM tokens t", &ok);
    ASSERT_TRUE(ok);
  }
  // Empty text would pass every search below, so both places must have content first.
  ASSERT_FALSE(stored.empty());
  const std::string log = server.Log();
  ASSERT_FALSE(log.empty());
  const std::string* places[] = {&stored, &log};
  for (const std::string* where : places) {
    const char* what = where == &stored ? "database" : "log";
    EXPECT_FALSE(Contains(*where, digest)) << what;
    EXPECT_FALSE(Contains(*where, tokens.signature)) << what;
    EXPECT_FALSE(Contains(*where, tokens.valueAdded)) << what;
    // The search minds letter case, so the hex text is tried in both.
    for (bool upper : {false, true}) {
      const Bytes* secrets[] = {&digest, &tokens.signature, &tokens.valueAdded};
      for (const Bytes* secret : secrets) {
        EXPECT_EQ(std::string::npos, where->find(HexText(*secret, upper))) << what;
      }
    }
    // This is the log-in password given to AddUser, not the disk password.
    EXPECT_EQ(std::string::npos, where->find(password)) << what;
  }
}

}  // namespace
}  // namespace kx::servertest
