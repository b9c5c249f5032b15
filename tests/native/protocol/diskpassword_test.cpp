// The disk password: digests and their ciphers in the store, and the password requests and
// replies of the protocol center.
#include "protocol/diskpassword.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/native/protocol/support/center.h"
#include "tests/support/trace_recorder.h"
#include "util/cipher.h"
#include "util/md5.h"

namespace kx::prototest {
namespace {

// The digest inside a cipher, deciphered with the first 16 bytes of `signature`.
std::string Decipher(const uint8_t* cipher, size_t n, const std::string& signature) {
  // length goes in as the room in plain and comes back as the number of bytes deciphered. The text
  // "bad" has 3 bytes, so it can never equal a 16-byte digest. signature must hold at least 16
  // bytes.
  uint8_t plain[kPasswordCipherCapacity];
  size_t length = sizeof plain;
  if (!CipherDecrypt(cipher, n, reinterpret_cast<const uint8_t*>(signature.data()), plain, &length)) return "bad";
  return std::string(reinterpret_cast<char*>(plain), length);
}

// Gives the 16 raw bytes and not hex text, the form in which the store enciphers them.
std::string Digest(const std::string& text) {
  uint8_t d[kMd5Size];
  Md5Digest(text.data(), text.size(), d);
  return std::string(reinterpret_cast<char*>(d), kMd5Size);
}

// The base SetUp runs first because it makes the core, from which the store takes the signature
// that serves as key.
class PasswordStoreTest : public ProtocolTest {
 protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    store.AttachCore(core.Get());
  }
  DiskPasswordStore store;
  uint8_t cipher[kPasswordCipherCapacity] = {};
};

TEST_F(PasswordStoreTest, TheCurrentDigestIsSentEncipheredWithTheSignaturesFirst16Bytes) {
  EXPECT_TRUE(store.IsPasswordEmpty());
  EXPECT_EQ(0u, store.GetCurrentCipher(cipher));
  store.SetCurrentPassword("secret-1");
  EXPECT_FALSE(store.IsPasswordEmpty());
  // The 16-byte digest grows to 32 bytes when enciphered; an empty store gives length 0 instead.
  ASSERT_EQ(32u, store.GetCurrentCipher(cipher));
  EXPECT_EQ(Digest("secret-1"), Decipher(cipher, 32, kSignature));

  // The key is read afresh: a new signature enciphers under the new key.
  const std::string renewed = "fedcba9876543210XXXXXXXX";
  core->SetSignatures(renewed, std::string(32, 'V'));
  ASSERT_EQ(32u, store.GetCurrentCipher(cipher));
  // The new signature has 24 characters, and the eight X at its end play no part in the key.
  EXPECT_EQ(Digest("secret-1"), Decipher(cipher, 32, renewed));
}

TEST_F(PasswordStoreTest, CheckingComparesDigestsAndZeroesTheNewOne) {
  store.SetCurrentPassword("secret-1");
  store.SetNewPassword("secret-2");
  EXPECT_FALSE(store.CheckPassword("secret-x"));
  // After a failed check, a change has to begin again with SetNewPassword.
  EXPECT_EQ(0u, store.GetNewCipher(cipher)) << "the pending new digest is gone";
  EXPECT_TRUE(store.CheckPassword("secret-1"));
  EXPECT_FALSE(store.CheckPassword(kRemovePasswordText)) << "a set password is not zero bytes";

  // No core is attached here, since comparing digests needs no signature.
  DiskPasswordStore fresh;
  EXPECT_TRUE(fresh.CheckPassword(kRemovePasswordText)) << "no password compares as zero bytes";
  EXPECT_FALSE(fresh.CheckPassword("anything"));
}

TEST_F(PasswordStoreTest, SetChangeAndRemove) {
  EXPECT_FALSE(store.CommitNewPassword()) << "nothing pending";
  store.SetNewPassword("first-pw");
  ASSERT_EQ(32u, store.GetNewCipher(cipher));
  EXPECT_EQ(Digest("first-pw"), Decipher(cipher, 32, kSignature));
  EXPECT_TRUE(store.CommitNewPassword());
  EXPECT_FALSE(store.IsPasswordEmpty());
  EXPECT_EQ(0u, store.GetNewCipher(cipher));

  // A removal is held as a pending digest of zero bytes: there is something to commit, but
  // GetNewCipher gives 0 for it. After the commit the store reads as empty.
  store.SetNewPassword(kRemovePasswordText);
  EXPECT_EQ(0u, store.GetNewCipher(cipher)) << "a removal sends no new cipher";
  EXPECT_TRUE(store.CommitNewPassword());
  EXPECT_TRUE(store.IsPasswordEmpty()) << "16 zero bytes count as empty";
  EXPECT_EQ(0u, store.GetCurrentCipher(cipher));
}

class PasswordRequestTest : public CenterTest {
 protected:
  void TearDown() override {
    // Searched after the test's requests have been traced; the first 16 characters are the part
    // that serves as the cipher key.
    EXPECT_EQ("", traces.Find(kSignature.substr(0, 16))) << "no trace line holds the signature";
    CenterTest::TearDown();
  }
  // Asks for a whole line, while the search in TearDown looks for the signature inside the lines.
  bool Traced(const std::string& line) const {
    const std::vector<std::string> lines = traces.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TraceRecorder traces;
};

TEST_F(PasswordRequestTest, EachOperationCarriesItsCiphers) {
  struct Case {
    const char* what;
    const char* current;  // null: none
    const char* next;     // null: none
    bool verify;
    // The body is the user number 10001 (00 00 27 11), the operation 0, 1 or 2, then the current
    // and the new cipher, each after a 2-byte length. 00 20 means 32 bytes follow, and 00 00 marks
    // an absent cipher. The second cipher raises 194 to 226.
    std::string pattern;
    const char* trace;
  } cases[] = {
      {"verify", "secret-1", nullptr, true, RequestPattern(194, 1026) + "00 00 27 11 00 00 00 00 00 20 ??*32 00 00",
       nullptr},
      {"first password", nullptr, "secret-2", false,
       RequestPattern(194, 1026) + "00 00 27 11 00 00 00 01 00 00 00 20 ??*32", "Modify Pswd!"},
      {"change", "secret-1", "secret-2", false,
       RequestPattern(226, 1026) + "00 00 27 11 00 00 00 01 00 20 ??*32 00 20 ??*32", "Modify Pswd!"},
      {"remove", "secret-1", kRemovePasswordText, false,
       RequestPattern(194, 1026) + "00 00 27 11 00 00 00 02 00 20 ??*32 00 00", "Cancel Pswd!"},
  };
  Establish();
  for (const Case& c : cases) {
    // A new store for each case, so that no digest is carried over from the case before.
    DiskPasswordStore store;
    store.AttachCore(core.Get());
    if (c.current) store.SetCurrentPassword(c.current);
    if (c.next) store.SetNewPassword(c.next);
    center->SetPasswordStore(&store);
    ASSERT_TRUE(c.verify ? center->VerifyPassword() : center->ChangePassword()) << c.what;
    Bytes sent = Written();
    EXPECT_EQ("", Mismatch(sent, c.pattern)) << c.what;
    if (c.trace) {
      EXPECT_TRUE(Traced(c.trace)) << c.what;
    }
    if (c.current) {
      // The pattern accepts any 32 bytes, so the cipher is deciphered as well. It starts at 164,
      // after 4 bytes for the user, 4 for the operation and 2 for the length, which puts the start
      // of the body at 154.
      EXPECT_EQ(Digest(c.current), Decipher(sent.data() + 164, 32, kSignature)) << c.what;
    }
  }
  // The center goes back to the fixture's store, because the local one it was given last no longer
  // exists.
  center->SetPasswordStore(&passwords);
}

TEST_F(PasswordRequestTest, RepliesRaiseTheirEventsWithTheOperation) {
  ScriptedChannel& channel = Establish();
  passwords.SetCurrentPassword("secret-1");
  ASSERT_TRUE(center->VerifyPassword());
  // Verify and change share command 1026, and the replies built here differ only in the result
  // code, so the center has to tell them apart by the request it sent.
  channel.Deliver(ReplyBytes(1026, 1007));
  ASSERT_TRUE(center->VerifyPassword());
  channel.Deliver(ReplyBytes(1026, 0));
  passwords.SetNewPassword("secret-2");
  ASSERT_TRUE(center->ChangePassword());
  channel.Deliver(ReplyBytes(1026, 1048));
  passwords.SetNewPassword(kRemovePasswordText);
  ASSERT_TRUE(center->ChangePassword());
  channel.Deliver(ReplyBytes(1026, 0));
  // Change events end with the operation, 1 for a new password and 2 for a removal. The refused
  // change does not block the removal that follows it.
  EXPECT_EQ((std::vector<std::string>{"verify 1007", "verify 0", "change 1048 1", "change 0 2"}), events);
  for (const char* line :
       {"Verify Pswd ERROR!", "Verify Pswd SUCCEED!", "Modify Pswd ERROR--[1]!", "Modify Pswd SUCCEED--[2]!"}) {
    EXPECT_TRUE(Traced(line)) << line;
  }
}

TEST_F(PasswordRequestTest, VerifyWithoutASessionStartsOneAndChangeIsRefused) {
  KnownServers({"10.0.0.1"});
  passwords.SetCurrentPassword("secret-1");
  passwords.SetNewPassword("secret-2");
  // Change goes first, so that the empty attempts list shows it opened no connection. Verify then
  // returns true although it has only begun one.
  EXPECT_FALSE(center->ChangePassword());
  EXPECT_TRUE(service->attempts.empty());
  EXPECT_TRUE(center->VerifyPassword());
  EXPECT_EQ(1u, service->attempts.size());
  Run();
}

}  // namespace
}  // namespace kx::prototest
