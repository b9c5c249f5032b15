// Bad input never stops the server: each malformed packet gets an error result or a closed
// connection, and every other session keeps working.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kUser = 10001;

// A header whose length field says `lengthField`, whatever follows.
Bytes HeaderWithLength(uint32_t command, uint32_t lengthField) {
  // Starts from a well-formed packet with an empty body and overwrites just the first four bytes,
  // the length in big-endian order: 0x7FFFFFF0 becomes 7F FF FF F0. The command stays valid, so
  // the length is the sole thing wrong.
  Bytes b = Request(command, {});
  b[0] = static_cast<uint8_t>(lengthField >> 24);
  b[1] = static_cast<uint8_t>(lengthField >> 16);
  b[2] = static_cast<uint8_t>(lengthField >> 8);
  b[3] = static_cast<uint8_t>(lengthField);
  return b;
}

// The bystander session stays logged in through a whole test and serves as the witness: its
// listing and the stored size of the partial file must not change, whatever other connections
// send.
class Malformed : public testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.config = "max_sessions_per_address = 300\n";  // 200 sessions from this address
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
    tokens = server.Tokens(kUser);
    ASSERT_TRUE(bystander.Open(server.address, server.port));
    ASSERT_EQ(0u, bystander.Login(kUser, tokens.signature));
    // A complete file of 5 bytes and a partial one of 100 with 10 stored.
    Reply r = bystander.Call(kCreateItem, CreateBody(0, 0, 5, "done.txt"));
    done = KeyOf(r);
    ASSERT_TRUE(bystander.Send(UploadRequest(done, 0, Bytes(5, 'd'))));
    // The upload was sent with Send, so its reply has to be read here; left unread, it would be
    // taken for the answer to the next Call.
    ASSERT_TRUE(bystander.Read(&r));
    ASSERT_EQ(0u, bystander.Call(kUploadFinish, KeyField(done)).result);
    r = bystander.Call(kCreateItem, CreateBody(0, 0, 100, "part.bin"));
    part = KeyOf(r);
    ASSERT_TRUE(bystander.Send(UploadRequest(part, 0, Bytes(10, 'p'))));
    ASSERT_TRUE(bystander.Read(&r));
    // Taken last, when both files exist, so later listings can be compared with it byte for byte.
    baseline = bystander.Call(kListDisk, ListBody(kUser, -1)).body;
  }

  // Asks how many bytes of the partial file are stored. A failed query gives 0xFFFFFFFF, which
  // cannot pass for the expected 10.
  uint32_t StoredOfPart() {
    Bytes q = KeyField(part);
    PutBE32(q, kUser);
    Reply r = bystander.Call(kUploadQuery, q);
    return r.result == 0 ? GetBE32(r.body, 0) : 0xFFFFFFFFu;
  }

  KxdiskdProcess server;
  LoginTokens tokens;
  DiskClient bystander;
  std::string done, part;
  Bytes baseline;
};

TEST_F(Malformed, EachGetsAnErrorOrAClosedConnectionAndNothingChanges) {
  // kClosed expects the connection to end with no reply read; the two others expect an error reply
  // first and differ in whether the session can still be used.
  enum Outcome { kClosed, kErrorThenOpen, kErrorThenClosed };
  // `claimed` is the length written in the upload head and `sent` the bytes that really follow;
  // the packet header is built from the real body, so 50 claimed with 20 sent makes the two
  // disagree. With 10 of 100 bytes stored, offset 10 plus 91 bytes reaches 101, one past the
  // announced size, and offset 11 would skip byte 10.
  auto upload = [](const std::string& key, uint32_t offset, uint32_t claimed, size_t sent) {
    Bytes body = KeyField(key);
    PutBE32(body, offset);
    PutBE32(body, claimed);
    body.insert(body.end(), sent, 'x');
    return Request(kUploadData, body);
  };
  // The key is written as a 30-byte field after a leading zero word. Reading 3 bytes at offset 3
  // would end at 6, past the 5 bytes of the complete file.
  auto download = [](const std::string& key, uint32_t offset, uint32_t length) {
    Bytes body;
    PutBE32(body, 0);
    PutField(body, key, 30);
    PutBE32(body, offset);
    PutBE32(body, length);
    return Request(kDownloadData, body);
  };
  Bytes loginPastBody = LoginBody(kUser, tokens.signature, {});
  // Changed before Request wraps the body, so the outer length is right and the inner one alone is
  // wrong; the server has to check both.
  loginPastBody[40] = 0xFF;  // cipher length far past the body
  Bytes createPastBody = CreateBody(0, 1, 0, "name");
  createPastBody[16] = 0x7F;  // name length past the body
  struct Case {
    const char* what;
    Bytes bytes;
    Outcome outcome;
    // Left at 0 for kClosed cases, where no reply is read to compare it with.
    uint32_t result = 0;  // the error answered; none when closed at once
  };
  // The hand-written bodies promise more than they hold: the share change counts 5 users and lists
  // one, the copy gives its name 0x40 = 64 bytes and sends one, the mail announces 9 files and
  // sends none. The download of the partial file asks for bytes 0 to 4, which are stored, and is
  // refused all the same because the file is not finished.
  const Case cases[] = {
      {"length field 0", HeaderWithLength(kKeepAlive, 0), kClosed},
      {"length field 149", HeaderWithLength(kListDisk, 149), kClosed},
      {"length far above the cap", HeaderWithLength(kListDisk, 0x7FFFFFF0), kErrorThenClosed, kBadRequest},
      {"log-in cipher running past the body", Request(kLogin, loginPastBody), kErrorThenOpen, kBadRequest},
      {"create with a name running past the body", Request(kCreateItem, createPastBody), kErrorThenOpen, kBadRequest},
      {"listing body of 4 bytes", Request(kListDisk, Hex("00 00 27 11")), kErrorThenOpen, kBadRequest},
      {"delete with its id field cut short", Request(kDeleteItem, Hex("31 32 33")), kErrorThenOpen, kBadRequest},
      {"rename of a folder whose id is not a number", Request(kRenameItem, Hex("31 41 00*28 00 00 00 01 00 01 61")),
       kErrorThenOpen, kBadRequest},
      {"unknown command", Request(4242, {}), kErrorThenOpen, kUnknownCommand},
      {"a greeting sent by the client", Request(kHello, {}), kErrorThenOpen, kUnknownCommand},
      {"share change whose users run past the body",
       Request(8004, Hex("00 00 00 00 | 00 00 27 11 | 00 00 00 64 | 00 00 00 01 | 00 00 00 05 | 00 00 27 12")),
       kErrorThenOpen, kBadRequest},
      {"share listing body of 2 bytes", Request(8002, Hex("27 12")), kErrorThenOpen, kBadRequest},
      {"copy whose name runs past the body",
       Request(8022, Hex("00 00 27 11 | 00 00 00 01 | 00 00 00 00 | 00 00 27 12 | 4B 31 00*28 | 00*16 | 00 40 61")),
       kErrorThenOpen, kBadRequest},
      {"mail whose file count runs past the body",
       Request(8021, Hex("00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00*24 | 00 00 00 09")), kErrorThenOpen, kBadRequest},
      // Regression: answered as a command not offered yet.
      {"upload head cut short", Request(kUploadData, Hex("4B 30 31")), kErrorThenOpen, kBadRequest},
      {"upload length disagreeing with the header", upload(part, 10, 50, 20), kErrorThenOpen, kBadRequest},
      {"upload past the announced size", upload(part, 10, 91, 91), kErrorThenOpen, kOutOfRange},
      {"upload leaving a hole", upload(part, 11, 5, 5), kErrorThenOpen, kOutOfRange},
      {"upload into a complete file", upload(done, 0, 5, 5), kErrorThenOpen, kRefusedItem},
      {"download past the end", download(done, 3, 3), kErrorThenOpen, kOutOfRange},
      {"download of a partial file", download(part, 0, 5), kErrorThenOpen, kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection per case, as some cases end it. The log-in comes first so that the packet
    // is judged for its content and not for a missing log-in.
    DiskClient victim;
    ASSERT_TRUE(victim.Open(server.address, server.port));
    ASSERT_EQ(0u, victim.Login(kUser, tokens.signature));
    ASSERT_TRUE(victim.Send(c.bytes));
    if (c.outcome == kClosed) {
      EXPECT_TRUE(victim.WaitClosed());
    } else {
      Reply r;
      ASSERT_TRUE(victim.Read(&r));
      EXPECT_EQ(c.result, r.result);
      EXPECT_TRUE(r.body.empty());
      if (c.outcome == kErrorThenClosed) {
        EXPECT_TRUE(victim.WaitClosed());
      } else {
        // A good answer here also shows that the bad packet was consumed whole; leftover bytes
        // would be read as the start of this request.
        EXPECT_EQ(0u, victim.Call(kKeepAlive, {}).result) << "the session goes on";
      }
    }
    EXPECT_EQ(baseline, bystander.Call(kListDisk, ListBody(kUser, -1)).body);
    // The refused uploads must not have stored a part of their data either.
    EXPECT_EQ(10u, StoredOfPart());
  }
}

TEST_F(Malformed, TwoHundredConcurrentSessionsKeepWorkingBesideBadOnes) {
  // Stays below the 300 sessions per address set in the fixture, with room for the bystander; all
  // of them log in as the same user.
  constexpr int kSessions = 200;
  std::vector<std::unique_ptr<DiskClient>> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(std::make_unique<DiskClient>());
    ASSERT_TRUE(clients.back()->Open(server.address, server.port)) << i;
  }
  // All log-ins go out before any answer is read, so the server holds them all at once.
  for (auto& c : clients) ASSERT_TRUE(c->Send(Request(kLogin, LoginBody(kUser, tokens.signature, {}))));
  for (auto& c : clients) {
    Reply r;
    ASSERT_TRUE(c->Read(&r));
    ASSERT_EQ(0u, r.result);
  }
  for (int i = 0; i < kSessions; ++i) {
    // Picks 7, 27, 47 and so on up to 187: 10 bad sessions spread among 190 good ones. The same
    // test is repeated in the loops below and has to match.
    const bool bad = i % 20 == 7;
    ASSERT_TRUE(clients[i]->Send(bad ? HeaderWithLength(kListDisk, 3) : Request(kListDisk, ListBody(kUser, -1))));
  }
  for (int i = 0; i < kSessions; ++i) {
    if (i % 20 == 7) {
      EXPECT_TRUE(clients[i]->WaitClosed()) << i;
      continue;
    }
    Reply r;
    ASSERT_TRUE(clients[i]->Read(&r)) << i;
    EXPECT_EQ(0u, r.result) << i;
    EXPECT_EQ(baseline, r.body) << i;
  }
  // A second round once the bad connections are closed, to show that closing them took no
  // neighbour along.
  for (int i = 0; i < kSessions; ++i) {
    if (i % 20 != 7) {
      EXPECT_EQ(0u, clients[i]->Call(kKeepAlive, {}).result) << i;
    }
  }
}

// Uses its own server because the one-second limits would cut off the long-lived bystander of the
// fixture. The three clients stall at different points: before log-in, inside an ordinary request
// and inside an upload.
TEST(MalformedTimeouts, SilentAndSlowPeersAreCutOffAndAnUploadKeepsWhatArrived) {
  KxdiskdProcess server;
  ServerOptions options;
  options.config = "idle_timeout = 1\nrequest_timeout = 1\n";
  ASSERT_TRUE(server.Start(options)) << server.Log();
  ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
  LoginTokens tokens = server.Tokens(kUser);

  DiskClient silent, slowBody, slowUpload;
  ASSERT_TRUE(silent.Open(server.address, server.port));
  ASSERT_TRUE(slowBody.Open(server.address, server.port));
  ASSERT_EQ(0u, slowBody.Login(kUser, tokens.signature));
  ASSERT_TRUE(slowUpload.Open(server.address, server.port));
  ASSERT_EQ(0u, slowUpload.Login(kUser, tokens.signature));
  Reply r = slowUpload.Call(kCreateItem, CreateBody(0, 0, 1000, "slow.bin"));
  ASSERT_EQ(0u, r.result);
  const std::string key = KeyOf(r);

  Bytes partial = Request(kListDisk, ListBody(kUser, -1));
  partial.resize(partial.size() - 5);  // the body never completes
  ASSERT_TRUE(slowBody.Send(partial));
  Bytes head = KeyField(key);
  PutBE32(head, 0);
  // The upload head claims 1000 bytes, matching the 100 sent plus the 900 announced, so the packet
  // is well formed and just late. If the two lengths disagreed it would be refused as a bad
  // request and nothing would be stored.
  PutBE32(head, 1000);
  head.insert(head.end(), 100, 'u');
  ASSERT_TRUE(slowUpload.Send(Request(kUploadData, head, 900)));  // 900 announced bytes never come

  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(slowBody.WaitClosed());
  // Waiting for this close first means the server has finished with the upload before the stored
  // size is asked for.
  EXPECT_TRUE(slowUpload.WaitClosed());

  DiskClient fresh;
  ASSERT_TRUE(fresh.Open(server.address, server.port));
  ASSERT_EQ(0u, fresh.Login(kUser, tokens.signature));
  Bytes q = KeyField(key);
  PutBE32(q, kUser);
  r = fresh.Call(kUploadQuery, q);
  ASSERT_EQ(0u, r.result);
  EXPECT_EQ(100u, GetBE32(r.body, 0)) << "the bytes that arrived are kept";
}

// Covers the two refusals given at connect time, before a client has sent anything. Neither server
// has users, so plain connections are enough to fill the places.
TEST(MalformedLimits, FullServerSaysTryAnotherAndMaintenanceRefuses) {
  KxdiskdProcess full;
  ServerOptions options;
  options.config = "max_sessions = 2\n";
  ASSERT_TRUE(full.Start(options)) << full.Log();
  DiskClient a, b;
  ASSERT_TRUE(a.Open(full.address, full.port));
  ASSERT_TRUE(b.Open(full.address, full.port));
  RawClient third;
  ASSERT_TRUE(third.Connect(full.address, full.port));
  Reply r;
  ASSERT_TRUE(third.Read(&r));
  // The reply is compared whole. Its length 4E is 78 and counts what follows the length field: 2 +
  // 4 + 4 + 68 bytes. The result word is 4 when the server is full and 3 in the maintenance case
  // below.
  EXPECT_EQ("", Mismatch(r.All(), "00 00 00 4E 01 05 00 00 00 04 00 00 00 00 00*68"));
  EXPECT_TRUE(third.WaitClosed());
  // The refused third connection must not have cost one of the first two its place.
  EXPECT_EQ(0u, a.Call(kKeepAlive, {}).result);
  // Once a place is free, a greeting comes again; the server notices the close soon after.
  a.Close();
  bool greeted = false;
  // The place is freed some time after Close returns, so a single try could still be refused; the
  // bound keeps a server that does not recover from hanging the test.
  for (int i = 0; i < 200 && !greeted; ++i) {
    DiskClient next;
    greeted = next.Open(full.address, full.port);
  }
  EXPECT_TRUE(greeted);

  KxdiskdProcess maintenance;
  // Replaces the whole config text, so the limit of two sessions does not carry over to this
  // server.
  options.config = "refuse_sessions = 1\n";
  ASSERT_TRUE(maintenance.Start(options)) << maintenance.Log();
  RawClient refused;
  ASSERT_TRUE(refused.Connect(maintenance.address, maintenance.port));
  ASSERT_TRUE(refused.Read(&r));
  EXPECT_EQ("", Mismatch(r.All(), "00 00 00 4E 01 05 00 00 00 03 00 00 00 00 00*68"));
  EXPECT_TRUE(refused.WaitClosed());
}

}  // namespace
}  // namespace kx::servertest
