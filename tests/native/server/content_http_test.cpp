// Download links and play lists, fetched with a real HTTP client (curl): whole files, byte
// ranges, unknown and expired tokens, and the ASX document read by an XML parser.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"

namespace kx::servertest {
namespace {

// Starts a real server, has one user store a file, asks over the disk protocol for a download link
// or a play list, then fetches the URLs with curl and compares status, headers and bytes. Begin
// must run first in a test: it starts the server, creates and befriends the two users, logs alice
// in and fills the key that Link sends. The pattern from Content is what the downloaded bytes are
// checked against.
constexpr uint32_t kAlice = 10001, kBob = 10002;

// Mixing in i >> 8 keeps one block of 256 bytes from looking like the next, so a range served from
// the wrong block shows: position 0 gives 0, position 256 gives 0 ^ 1 = 1.
Bytes Content(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
  return b;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The hrefs of the <ref>s and the <title>s, a line each, as an XML parser reads them; "" when
// the document does not parse.
std::string RefsOf(const std::string& dir, const std::string& asx) {
  const std::string in = dir + "/list.asx", out = dir + "/refs";
  std::ofstream(in, std::ios::binary) << asx;
  // Python exits with an error when the text does not parse, the root is not asx or a ref lacks
  // its href; RefsOf then returns an empty string.
  std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                   "import sys, xml.etree.ElementTree as E\n"
                                   "root = E.parse(sys.argv[1]).getroot()\n"
                                   "assert root.tag == 'asx'\n"
                                   "print(' '.join(r.get('href') for r in root.iter('ref')))\n"
                                   "print(' '.join(t.text for t in root.iter('title')))\n",
                                   in};
  return RunTool(args, out) == 0 ? ReadFile(out) : "";
}

class ContentHttp : public testing::Test {
 protected:
  // Called by the test rather than from SetUp, so that a test can choose its configuration. The
  // order matters: users need a running server, the log-in needs alice's account, and the upload
  // needs her session. A failed ASSERT leaves just this function.
  void Begin(const std::string& config = "") {
    ServerOptions options;
    options.config = config;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2));
    ASSERT_TRUE(server.AddUser(kBob, KxdiskdProcess::PasswordOf(kBob), 1));
    ASSERT_TRUE(server.Befriend(kAlice, kBob));
    ASSERT_TRUE(alice.Open(server.address, server.port));
    ASSERT_EQ(0u, alice.Login(kAlice, server.Tokens(kAlice).signature));
    key = PutFile(alice, 1, Gbk("歌曲 一.mp3"), content);
    ASSERT_FALSE(key.empty());
  }
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The name sent here
  // is not the stored one, which is the one the download header must show.
  std::string Link() {
    Reply r = alice.Call(kDownloadLink, LinkBody(kAlice, key, "whatever.mp3"));
    EXPECT_EQ(0u, r.result);
    return TextOf(r);
  }

  KxdiskdProcess server;
  DiskClient alice;
  const Bytes content = Content(300000);
  std::string key;
};

TEST_F(ContentHttp, ALinkServesTheWholeFileAndExactRanges) {
  Begin();
  const std::string url = Link();
  const std::string base = "http://" + server.address + ":" + std::to_string(server.httpPort) + "/d/";
  ASSERT_EQ(base, url.substr(0, base.size()));
  EXPECT_TRUE(std::regex_match(url.substr(base.size()), std::regex("[0-9a-f]{64}")));

  HttpResult whole = Curl(server.root, {}, url);
  EXPECT_EQ(200, whole.status);
  EXPECT_EQ(AsText(content), whole.body);
  EXPECT_NE(std::string::npos, whole.headers.find("Content-Length: 300000")) << whole.headers;
  EXPECT_NE(std::string::npos, whole.headers.find("Content-Type: audio/mpeg"));
  EXPECT_NE(std::string::npos, whole.headers.find("Content-Disposition: attachment; filename=\"__ _.mp3\"; "
                                                  "filename*=UTF-8''%E6%AD%8C%E6%9B%B2%20%E4%B8%80.mp3"))
      << whole.headers;

  struct Case {
    const char* range;
    size_t from, length;
  };
  for (const Case& c : {Case{"100-199", 100, 100}, Case{"299990-", 299990, 10}, Case{"-5", 299995, 5},
                        Case{"0-0", 0, 1}, Case{"250000-999999", 250000, 50000}}) {
    SCOPED_TRACE(c.range);
    HttpResult part = Curl(server.root, {"-r", c.range}, url);
    EXPECT_EQ(206, part.status);
    EXPECT_NE(std::string::npos, part.headers.find(" 206 Partial Content\r\n")) << part.headers;
    EXPECT_EQ(AsText(Bytes(content.begin() + c.from, content.begin() + c.from + c.length)), part.body);
    EXPECT_NE(std::string::npos, part.headers.find("Content-Range: bytes " + std::to_string(c.from) + "-" +
                                                   std::to_string(c.from + c.length - 1) + "/300000"));
  }
  HttpResult past = Curl(server.root, {"-r", "400000-400010"}, url);
  EXPECT_EQ(416, past.status);
  EXPECT_NE(std::string::npos, past.headers.find(" 416 Range Not Satisfiable\r\n")) << past.headers;
  EXPECT_TRUE(past.body.empty());
  EXPECT_NE(std::string::npos, past.headers.find("Content-Range: bytes */300000"));
  // Several ranges get the whole file, which a client must accept.
  HttpResult several = Curl(server.root, {"-r", "0-9,20-29"}, url);
  EXPECT_EQ(200, several.status);
  EXPECT_EQ(AsText(content), several.body);

  // The friend's link to a shared file, and the same link once the share is gone.
  const uint32_t folder = MakeFolder(alice, 1, "shared");
  const std::string sharedKey = PutFile(alice, folder, "s.txt", Bytes(10, 'x'));
  ASSERT_EQ(0u, alice
                    .Call(kSetShareUsers, SetShareBody(Identify(server, server.Tokens(kAlice), {kBob}), kAlice, folder,
                                                       kShareSet, {}, {kBob}))
                    .result);
  DiskClient bob;
  ASSERT_TRUE(bob.Open(server.address, server.port));
  ASSERT_EQ(0u, bob.Login(kBob, server.Tokens(kBob).signature));
  EXPECT_EQ(1048u, bob.Call(kDownloadLink, LinkBody(kBob, sharedKey, "s.txt")).result) << "level 1 has no links";
  const std::string mine = Link();
  ASSERT_EQ(0u, alice.Call(kSetShareUsers, SetShareBody("", kAlice, folder, kShareCancel, {kBob}, {})).result);
  EXPECT_EQ(200, Curl(server.root, {}, mine).status) << "the owner's own link stays";
}

TEST_F(ContentHttp, UnknownAndExpiredTokensGive404AndNoContent) {
  Begin("link_ttl = 0\n");
  const std::string expired = Link();
  ASSERT_FALSE(expired.empty());
  const std::string base = "http://" + server.address + ":" + std::to_string(server.httpPort);
  // An expired token, one of the right form that was not issued, one too short, and the expired
  // one moved to the play path. The last is cut from the URL's final 64 characters, which are the
  // token.
  for (const std::string& url : {expired, base + "/d/" + std::string(64, 'a'), base + "/d/short",
                                 base + "/p/" + expired.substr(expired.size() - 64)}) {
    SCOPED_TRACE(url);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-r", "0-9"}}) {
      HttpResult r = Curl(server.root, args, url);
      EXPECT_EQ(404, r.status);
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(ContentHttp, APlayListIsAsxWhoseUrlsPlayWithRanges) {
  Begin();
  const std::string second = PutFile(alice, 2, "b&c.wma", Bytes(1000, 'w'));
  // The first entry sends 1 and a made-up name for a file of 300000 bytes; the title and the range
  // below must still follow what the server stored.
  Reply r = alice.Call(kPlayOnline, PlayBody(0, {{key, 1, "ignored"}, {second, 1000, "b&c.wma"}}));
  ASSERT_EQ(0u, r.result);
  const std::string asx = TextOf(r);
  ASSERT_FALSE(asx.empty());
  // unsigned char matters: where char is signed, a byte such as 0xB8 would be negative and pass
  // the comparison.
  for (unsigned char c : asx) ASSERT_LT(c, 0x80) << "names travel as character references";
  const std::string parsed = RefsOf(server.root, asx);
  ASSERT_FALSE(parsed.empty()) << asx;
  // The first line holds the URLs, parted by a space, and the second the titles. A title may
  // itself contain a space, so that line is compared whole.
  const std::string refs = parsed.substr(0, parsed.find('\n'));
  EXPECT_EQ("歌曲 一.mp3 b&c.wma\n", parsed.substr(parsed.find('\n') + 1));
  const std::string firstUrl = refs.substr(0, refs.find(' '));
  const std::string secondUrl = refs.substr(refs.find(' ') + 1);
  EXPECT_NE(std::string::npos, firstUrl.find("/p/"));

  HttpResult seek = Curl(server.root, {"-r", "1000-1999"}, firstUrl);
  EXPECT_EQ(206, seek.status);
  EXPECT_EQ(AsText(Bytes(content.begin() + 1000, content.begin() + 2000)), seek.body);
  EXPECT_NE(std::string::npos, seek.headers.find("Content-Disposition: inline;"));
  HttpResult whole = Curl(server.root, {}, secondUrl);
  EXPECT_EQ(200, whole.status);
  EXPECT_EQ(std::string(1000, 'w'), whole.body);
  EXPECT_NE(std::string::npos, whole.headers.find("Content-Type: audio/x-ms-wma"));
  // A play token opens only play URLs.
  EXPECT_EQ(404, Curl(server.root, {}, std::regex_replace(firstUrl, std::regex("/p/"), "/d/")).status);

  // The same playable file stands in the list 21 times, so it is the number of entries that gets
  // it refused.
  Reply tooMany = alice.Call(kPlayOnline, PlayBody(0, std::vector<PlayFile>(21, PlayFile{key, 1, "x.mp3"})));
  EXPECT_EQ(1047u, tooMany.result);
}

}  // namespace
}  // namespace kx::servertest
