// Uploads that break (by the peer or by kill -9) keep what arrived and resume from there;
// downloads can be sent to a file server on the same data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/disk_db.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kUser = 10001;

Bytes Content(size_t n) {
  Bytes b(n);
  // i * 7 alone would repeat every 256 bytes; i / 4093 shifts the pattern, so data stored at a
  // wrong block offset shows up. Byte 0 is 0, for example, while byte 4096 is 28672 + 1, which
  // leaves 1.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 4093) & 0xFF);
  return b;
}

// Asks how many bytes of the file the server holds. A refusal gives 0xFFFFFFFF, which is none of
// the sizes used here and so cannot match an expected count.
uint32_t Stored(DiskClient& c, const std::string& key) {
  Bytes q = KeyField(key);
  PutBE32(q, kUser);
  Reply r = c.Call(kUploadQuery, q);
  return r.result == 0 ? GetBE32(r.body, 0) : 0xFFFFFFFFu;
}

// Polls the resume query until it reports `want`; the loop count is only a safety net.
bool WaitStored(DiskClient& c, const std::string& key, uint32_t want) {
  // 2000 rounds of 5 ms make at least 10 seconds before it gives up.
  for (int i = 0; i < 2000; ++i) {
    if (Stored(c, key) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A refusal and an empty file both give empty Bytes here, so a test of an empty download has to
// look at the reply itself.
Bytes Download(DiskClient& c, const std::string& key, uint32_t length) {
  Bytes body;
  PutBE32(body, 0);
  PutField(body, key, 30);
  PutBE32(body, 0);
  PutBE32(body, length);
  Reply r = c.Call(kDownloadData, body);
  return r.result == 0 ? r.body : Bytes();
}

class Transfers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
    // Fetched once per test. The tests use this signature again after a restart and on other
    // servers that share the data folder.
    tokens = server.Tokens(kUser);
  }

  // gtest makes a new fixture for each test, so tests share no server. Further servers are locals
  // of the test body and are destroyed before this one, whose data folder they use.
  KxdiskdProcess server;
  LoginTokens tokens;
};

TEST_F(Transfers, KillNineDuringAnUploadKeepsTheBytesThatArrivedAndTheUploadCompletes) {
  const Bytes content = Content(1 << 20);
  const uint32_t arrived = 300000;
  // The uploader's connection is stuck inside an unfinished request and can ask nothing, so a
  // second session watches the progress.
  DiskClient uploader, observer;
  ASSERT_TRUE(uploader.Open(server.address, server.port));
  ASSERT_EQ(0u, uploader.Login(kUser, tokens.signature));
  ASSERT_TRUE(observer.Open(server.address, server.port));
  ASSERT_EQ(0u, observer.Login(kUser, tokens.signature));
  Reply r = uploader.Call(kCreateItem, CreateBody(1, 0, static_cast<uint32_t>(content.size()), "big.bin"));
  ASSERT_EQ(0u, r.result);
  const std::string key = KeyOf(r);

  // The whole file is announced, a part of it is sent, and the server dies.
  Bytes head = KeyField(key);
  PutBE32(head, 0);
  PutBE32(head, static_cast<uint32_t>(content.size()));
  head.insert(head.end(), content.begin(), content.begin() + arrived);
  // The header announces the full 1048576 bytes of content but only 300000 follow, so the server
  // is left waiting for another 748576.
  ASSERT_TRUE(uploader.Send(Request(kUploadData, head, static_cast<uint32_t>(content.size() - arrived))));
  // The kill must wait for this: bytes still in socket buffers would be lost, and the count after
  // the restart would not be predictable.
  ASSERT_TRUE(WaitStored(observer, key, arrived));
  server.Kill9();
  ASSERT_TRUE(server.Restart()) << server.Log();

  // The earlier connections ended with the killed process, so resuming needs a new one; the old
  // signature must still be accepted.
  DiskClient resumed;
  ASSERT_TRUE(resumed.Open(server.address, server.port));
  ASSERT_EQ(0u, resumed.Login(kUser, tokens.signature));
  ASSERT_EQ(arrived, Stored(resumed, key));
  // The refused finish must also leave the upload open, since the next request continues it at
  // offset 300000.
  EXPECT_NE(0u, resumed.Call(kUploadFinish, KeyField(key)).result) << "not all bytes are there yet";
  ASSERT_TRUE(resumed.Send(UploadRequest(key, arrived, Bytes(content.begin() + arrived, content.end()))));
  ASSERT_TRUE(resumed.Read(&r));
  ASSERT_EQ(0u, r.result);
  ASSERT_EQ(0u, resumed.Call(kUploadFinish, KeyField(key)).result);
  EXPECT_EQ(content, Download(resumed, key, static_cast<uint32_t>(content.size())));

  // The server is stopped first, so the check runs on a database that it no longer has in use.
  server.Stop();
  EXPECT_EQ("ok", IntegrityCheck(server.data + "/kxdiskd.db"));
}

TEST_F(Transfers, ABrokenConnectionKeepsWhatArrivedAndAnUploadCanStartOver) {
  const Bytes content = Content(50000);
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature));
  Reply r = c.Call(kCreateItem, CreateBody(0, 0, static_cast<uint32_t>(content.size()), "broken.bin"));
  const std::string key = KeyOf(r);
  {
    // The end of this block destroys the client and closes its socket with 12345 of 50000 bytes
    // sent, which is the broken connection under test.
    DiskClient breaking;
    ASSERT_TRUE(breaking.Open(server.address, server.port));
    ASSERT_EQ(0u, breaking.Login(kUser, tokens.signature));
    Bytes head = KeyField(key);
    PutBE32(head, 0);
    PutBE32(head, 50000);
    head.insert(head.end(), content.begin(), content.begin() + 12345);
    ASSERT_TRUE(breaking.Send(Request(kUploadData, head, 50000 - 12345)));
  }
  ASSERT_TRUE(WaitStored(c, key, 12345));
  // Starting over from 0 replaces what was there.
  Bytes other(content.rbegin(), content.rend());
  // The new content is the old one reversed, so bytes left from the first attempt would show in
  // the final comparison.
  ASSERT_TRUE(c.Send(UploadRequest(key, 0, Bytes(other.begin(), other.begin() + 100))));
  ASSERT_TRUE(c.Read(&r));
  ASSERT_EQ(0u, r.result);
  // The count falls from 12345 to 100: a write at 0 must drop the old tail, not just cover its
  // beginning.
  EXPECT_EQ(100u, Stored(c, key));
  ASSERT_TRUE(c.Send(UploadRequest(key, 100, Bytes(other.begin() + 100, other.end()))));
  ASSERT_TRUE(c.Read(&r));
  ASSERT_EQ(0u, c.Call(kUploadFinish, KeyField(key)).result);
  EXPECT_EQ(0u, c.Call(kUploadFinish, KeyField(key)).result) << "a repeated finish still succeeds";
  EXPECT_EQ(other, Download(c, key, 50000));

  // An empty file needs no data before its finish.
  r = c.Call(kCreateItem, CreateBody(0, 0, 0, "empty.txt"));
  const std::string empty = KeyOf(r);
  EXPECT_EQ(0u, Stored(c, empty));
  EXPECT_EQ(0u, c.Call(kUploadFinish, KeyField(empty)).result);
  // Built by hand instead of calling Download, which could not tell a refusal from the empty
  // content expected here.
  Bytes body;
  PutBE32(body, 0);
  PutField(body, empty, 30);
  PutBE32(body, 0);
  PutBE32(body, 0);
  r = c.Call(kDownloadData, body);
  EXPECT_EQ(0u, r.result);
  // 78 is the length of a reply with a header and no body.
  EXPECT_EQ(78u, r.length);
}

TEST_F(Transfers, DownloadServerIsNoneByDefaultOrTheConfiguredOneOnTheSameData) {
  KxdiskdProcess files;
  ServerOptions sharing;
  sharing.shareDataOf = server.data;
  ASSERT_TRUE(files.Start(sharing)) << files.Log();
  KxdiskdProcess front;
  ServerOptions redirecting;
  redirecting.shareDataOf = server.data;
  // The servers here all listen on port 9910 and differ only in their loopback address.
  redirecting.config = "file_server = " + files.address + ":9910\n";
  ASSERT_TRUE(front.Start(redirecting)) << front.Log();

  const Bytes content = Content(70000);
  DiskClient c;
  ASSERT_TRUE(c.Open(front.address, front.port));
  // The signature came from the fixture's server; this front server has to accept it through the
  // shared data folder.
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature));
  Reply r = c.Call(kCreateItem, CreateBody(0, 0, 70000, "far.bin"));
  const std::string key = KeyOf(r);
  ASSERT_TRUE(c.Send(UploadRequest(key, 0, content)));
  ASSERT_TRUE(c.Read(&r));
  ASSERT_EQ(0u, c.Call(kUploadFinish, KeyField(key)).result);

  Bytes ask = KeyField(key);
  PutBE32(ask, 0);
  r = c.Call(kDownloadServer, ask);
  Bytes address;
  // The expected body is 17 bytes: the address as text in 15, the length of the longest dotted
  // IPv4 address, then the port in big-endian order, 0x26 * 256 + 0xB6 = 9728 + 182 = 9910.
  PutField(address, files.address, 15);
  address.push_back(0x26);  // 9910
  address.push_back(0xB6);
  EXPECT_EQ(0u, r.result);
  EXPECT_EQ(address, r.body);

  // The file server knows the same signature and content, and sends nobody further.
  DiskClient there;
  ASSERT_TRUE(there.Open(files.address, files.port));
  ASSERT_EQ(0u, there.Login(kUser, tokens.signature));
  r = there.Call(kDownloadServer, ask);
  EXPECT_EQ(0u, r.result);
  // The same 17-byte layout with an empty address and port 0 means that there is no other server
  // to go to.
  EXPECT_EQ(Bytes(17, 0), r.body);
  EXPECT_EQ(content, Download(there, key, 70000));
}

TEST_F(Transfers, AnUploadStreamHoldsItsFileAgainstOtherSessionsAndServers) {
  KxdiskdProcess second;
  ServerOptions sharing;
  sharing.shareDataOf = server.data;
  ASSERT_TRUE(second.Start(sharing)) << second.Log();
  const Bytes content = Content(4000);
  // writer keeps the stream open, here is a second session on the same server, and there is a
  // session in another process on the same data.
  DiskClient writer, here, there;
  ASSERT_TRUE(writer.Open(server.address, server.port));
  ASSERT_EQ(0u, writer.Login(kUser, tokens.signature));
  ASSERT_TRUE(here.Open(server.address, server.port));
  ASSERT_EQ(0u, here.Login(kUser, tokens.signature));
  ASSERT_TRUE(there.Open(second.address, second.port));
  ASSERT_EQ(0u, there.Login(kUser, tokens.signature));
  Reply r = writer.Call(kCreateItem, CreateBody(0, 0, 4000, "held.bin"));
  const std::string key = KeyOf(r);
  Bytes head = KeyField(key);
  PutBE32(head, 0);
  PutBE32(head, 4000);
  head.insert(head.end(), content.begin(), content.begin() + 1000);
  // 1000 of 4000 bytes are sent and 3000 are still announced, so the stream stays open while the
  // others try to cut in.
  ASSERT_TRUE(writer.Send(Request(kUploadData, head, 3000)));
  ASSERT_TRUE(WaitStored(here, key, 1000));

  // Neither a second stream nor a finish may cut into the running one, in any process.
  for (DiskClient* other : {&here, &there}) {
    // The bytes differ from the real content, so a write that got through would change the count
    // or the final download.
    ASSERT_TRUE(other->Send(UploadRequest(key, 0, Bytes(10, 'z'))));
    ASSERT_TRUE(other->Read(&r));
    EXPECT_NE(0u, r.result) << (other == &here ? "same server" : "other server");
  }
  EXPECT_EQ(1000u, Stored(there, key));
  // The rest goes out without a header, since it continues the body announced earlier: 1000 + 3000
  // = 4000.
  ASSERT_TRUE(writer.Send(Bytes(content.begin() + 1000, content.end())));
  ASSERT_TRUE(writer.Read(&r));
  EXPECT_EQ(0u, r.result);
  // Once the stream is complete its hold is gone, and even the other server can finish the file.
  ASSERT_EQ(0u, there.Call(kUploadFinish, KeyField(key)).result);
  EXPECT_EQ(content, Download(there, key, 4000));
}

}  // namespace
}  // namespace kx::servertest
