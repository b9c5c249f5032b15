// The recycle bin, versions and checksums against the real server: items deleted over the
// disk protocol go to the bin out of the module's sight, come back whole over the HTTP side,
// and every stored content carries the SHA-256 of its bytes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/pg_backend.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx::servertest {
namespace {

using nlohmann::json;

// The account that each test logs in with, over the disk protocol and over HTTP.
constexpr uint32_t kAlice = 10001;

// Test bytes that can be computed again at will. With seed 1, byte 0 is 1, byte 1 is 132 and byte
// 7 is 917 + 1 + 1 = 919, cut to 151. Another seed shifts every byte, and the i / 7 term stretches
// the repeat from 256 to 896 bytes, so data from a wrong offset is likely to show.
Bytes Content(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + seed + i / 7);
  return b;
}

// The tests compare counts taken before and after an operation, so only the difference between
// them matters.
size_t BlobCount(const std::string& data) { return StoredContents(data); }

// SHA-256 by the system's tool, so that the server's digest is checked against another's.
std::string Sha256Of(const std::string& dir, const Bytes& content) {
  // Both names are fixed, so each call overwrites the files of the one before.
  const std::string path = dir + "/sum-input", out = dir + "/sum-output";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                              static_cast<std::streamsize>(content.size()));
  // A failed run gives an empty string, which makes the comparison with a real digest fail.
  if (RunTool({"/usr/bin/sha256sum", path}, out) != 0) return "";
  std::ifstream in(out);
  // The tool prints the digest, then the file name; reading one word stops at the space and leaves
  // just the digest.
  std::string sum;
  in >> sum;
  return sum;
}

// Gives each test a server of its own with one user, who is already logged in on the disk
// protocol. One set of tokens serves both sides: the signature logs the disk client in, and
// valueAdded, written as hex, is the bearer of the HTTP requests. Tests change things through one
// side and check them through the other.
class Bin : public testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the server must run before a user is added, and the user must exist
    // before tokens can be had for the login. A failed ASSERT here keeps the test body from
    // running.
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kAlice, KxdiskdProcess::PasswordOf(kAlice), 2));
    tokens = server.Tokens(kAlice);
    ASSERT_TRUE(alice.Open(server.address, server.port));
    ASSERT_EQ(0u, alice.Login(kAlice, tokens.signature));
  }

  // status and JSON body of a request with the bearer.
  std::pair<int, json> Api(const std::string& method, const std::string& path, const json& body = json()) {
    // A new client for each request, so no connection is carried over a restart of the server.
    httplib::Client client(server.address, server.httpPort);
    const httplib::Headers headers{{"Authorization", "Bearer " + HexText(tokens.valueAdded)}};
    // Whatever is not "GET" goes out as a POST; the body is ignored for a GET.
    auto res = method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body.dump(), "application/json");
    // Status 0 stands for no answer at all, so a check for a real HTTP status fails instead of
    // reading a missing response.
    if (!res) return {0, json()};
    // With exceptions off, a body that is not JSON becomes a discarded value, and the status can
    // still be checked.
    return {res->status, json::parse(res->body, nullptr, false)};
  }

  // Appends the kind as four big-endian bytes behind the item's field. The tests pass 1 with a
  // FolderField and 0 with a KeyField; a result of 0 means the item was deleted.
  uint32_t Delete(const Bytes& field, uint32_t kind) {
    Bytes del = field;
    PutBE32(del, kind);
    return alice.Call(kDeleteItem, del).result;
  }

  Listing Disk() {
    Listing l;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(ParseListing(alice.Call(kListDisk, ListBody(kAlice, -1)).body, &l));
    return l;
  }

  KxdiskdProcess server;
  LoginTokens tokens;
  DiskClient alice;
};

// Deletes the inner folder and then its parent as two separate bin entries, and restores them in
// the same order. Restoring the inner one first forces the server to make a parent, whose name the
// old parent then collides with.
TEST_F(Bin, ADeletedFolderIsOutOfSightAndComesBackWholeWhereItsParentWasMadeAgain) {
  const uint32_t outer = MakeFolder(alice, 1, "outer");
  const uint32_t docs = MakeFolder(alice, outer, "docs");
  const Bytes a = Content(3000, 1), b = Content(70000, 2);
  const std::string aKey = PutFile(alice, docs, "a.txt", a);
  const std::string bKey = PutFile(alice, docs, "b.bin", b);
  // An empty key means that the upload failed.
  ASSERT_FALSE(aKey.empty() || bKey.empty());
  // Counted after both uploads, so that a content dropped by the deletions would show as a smaller
  // number.
  const size_t blobs = BlobCount(server.data);

  // Deleted on its own before its parent, so that it gets an entry of its own in the bin.
  ASSERT_EQ(0u, Delete(FolderField(docs), 1));
  // The folder the item was in goes too: the restore has to make it again.
  ASSERT_EQ(0u, Delete(FolderField(outer), 1));
  Listing seen = Disk();
  EXPECT_EQ(nullptr, seen.Folder(docs));
  EXPECT_EQ(nullptr, seen.File(aKey));
  EXPECT_EQ(nullptr, seen.File(bKey));
  EXPECT_EQ(1006u, alice.Call(kDownloadData, DownloadBody(kAlice, aKey, 0, 10)).result) << "a binned file is no file";
  EXPECT_EQ(blobs, BlobCount(server.data)) << "the bin keeps the contents";

  auto [status, trash] = Api("GET", "/api/trash");
  ASSERT_EQ(200, status);
  // One entry for each Delete call; the two files do not appear by themselves but count in their
  // folder's size.
  ASSERT_EQ(2u, trash["trash"].size());
  EXPECT_EQ("我的文档/outer", trash["trash"][0]["path"]) << "newest first";
  EXPECT_EQ("我的文档/outer/docs", trash["trash"][1]["path"]);
  EXPECT_EQ(true, trash["trash"][1]["folder"]);
  // The folder's size is the sum of its files: 3000 + 70000 = 73000.
  EXPECT_EQ(a.size() + b.size(), trash["trash"][1]["size"].get<size_t>());

  auto [rs, restored] = Api("POST", "/api/trash/restore", json{{"path", "我的文档/outer/docs"}});
  ASSERT_EQ(200, rs) << restored.dump();
  EXPECT_EQ("我的文档/outer/docs", restored["restored"]);
  seen = Disk();
  const ListedFolder* back = seen.Folder(docs);
  // Has to hold before the parent's id is read through the pointer.
  ASSERT_NE(nullptr, back);
  const ListedFolder* parent = seen.Folder(back->parent);
  ASSERT_NE(nullptr, parent);
  EXPECT_NE(outer, parent->id) << "a new folder of the old name";
  // The remade parent lies directly in folder 1, as the old one did.
  EXPECT_EQ(1u, parent->parent);
  // The files answer to the keys they had before the deletion, so a restore does not give out new
  // ones.
  EXPECT_EQ(a, Download(alice, kAlice, aKey, static_cast<uint32_t>(a.size())));
  EXPECT_EQ(b, Download(alice, kAlice, bKey, static_cast<uint32_t>(b.size())));

  // The old "outer" comes back beside the new one under another name.
  auto [os, other] = Api("POST", "/api/trash/restore", json{{"path", "我的文档/outer"}});
  ASSERT_EQ(200, os);
  EXPECT_EQ("我的文档/outer (1)", other["restored"]);
  // The restore used the entry up, so asking again for the same path finds nothing.
  EXPECT_EQ(404, Api("POST", "/api/trash/restore", json{{"path", "我的文档/outer"}}).first);
  EXPECT_EQ(0u, Api("GET", "/api/trash").second["trash"].size());
}

// Uploads three contents in turn under one name and checks the list of versions, then restores the
// oldest one twice. Each restore reorders the list, so the same version number names a different
// content the second time.
TEST_F(Bin, AFileReplacedTwiceKeepsBothOldContentsAndEachComesBackByteIdentical) {
  const std::vector<Bytes> contents = {Content(1000, 7), Content(2000, 8), Content(1500, 9)};
  std::string key;
  for (const Bytes& c : contents) {
    // What the module does to replace a file: delete, then upload.
    if (!key.empty()) {
      // A key belongs to one upload; the deletion needs the key of the content that is there now.
      ASSERT_EQ(0u, Delete(KeyField(key), 0));
    }
    key = PutFile(alice, 1, "r.txt", c);
    ASSERT_FALSE(key.empty());
  }
  auto [status, list] = Api("POST", "/api/versions", json{{"path", "我的文档/r.txt"}});
  ASSERT_EQ(200, status);
  // The current content counts as a version: one on the disk and two in the bin.
  ASSERT_EQ(3u, list["versions"].size());
  for (size_t i = 0; i < 3; ++i) {
    // Index i of the list holds contents[2 - i]: entry 0 is version 1, the current one with 1500
    // bytes, and entry 2 is version 3 with 1000 bytes.
    const json& v = list["versions"][i];
    EXPECT_EQ(i + 1, v["version"].get<size_t>());
    EXPECT_EQ(i == 0, v["current"].get<bool>());
    // Newest first.
    EXPECT_EQ(contents[2 - i].size(), v["size"].get<size_t>());
    EXPECT_EQ(Sha256Of(server.root, contents[2 - i]), v["sha256"]) << i;
  }
  // Version 3 is the first content; version 3 of the new order is then the second one.
  for (const size_t want : {size_t{0}, size_t{1}}) {
    // Numbering the contents 0 to 2, the list starts as 2, 1, 0. Restoring version 3 brings back
    // content 0 and makes the list 0, 2, 1, so the next restore of version 3 brings back content
    // 1.
    auto [rs, restored] = Api("POST", "/api/versions/restore", json{{"path", "我的文档/r.txt"}, {"version", 3}});
    ASSERT_EQ(200, rs) << restored.dump();
    EXPECT_EQ("我的文档/r.txt", restored["restored"]);
    const Listing seen = Disk();
    size_t named = 0;
    // Adds up a true or false per file, which counts the files of this name in folder 1.
    for (const ListedFile& f : seen.files) named += f.parent == 1 && f.name == "r.txt";
    EXPECT_EQ(1u, named) << "the name holds one content";
    // Found by name, because the key from the last upload belongs to the content that was just
    // displaced.
    const ListedFile* f = seen.FileNamed("r.txt");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(contents[want], Download(alice, kAlice, f->key, static_cast<uint32_t>(contents[want].size())));
  }
  // Still three: a restore swaps contents between the disk and the bin and neither copies nor
  // drops one.
  EXPECT_EQ(3u, Api("POST", "/api/versions", json{{"path", "我的文档/r.txt"}}).second["versions"].size());
  // One past the end of the list.
  EXPECT_EQ(404, Api("POST", "/api/versions/restore", json{{"path", "我的文档/r.txt"}, {"version", 4}}).first);
  EXPECT_EQ(404, Api("POST", "/api/versions", json{{"path", "我的文档/none.txt"}}).first);
}

// A deletion leaves the stored content in place, and a purge is what removes it. The refused
// purges come before the good one, so the final count also shows that they removed nothing.
TEST_F(Bin, PurgeRemovesTheContentAndTheRoutesWantTheBearer) {
  const Bytes a = Content(5000, 3);
  const std::string key = PutFile(alice, 1, "p.txt", a);
  ASSERT_FALSE(key.empty());
  const size_t blobs = BlobCount(server.data);
  ASSERT_EQ(0u, Delete(KeyField(key), 0));
  EXPECT_EQ(blobs, BlobCount(server.data));
  // A well-formed path that is not in the bin gives 404; a body without a path gives 400.
  EXPECT_EQ(404, Api("POST", "/api/trash/purge", json{{"path", "我的文档/other.txt"}}).first);
  EXPECT_EQ(400, Api("POST", "/api/trash/purge", json{{"nothing", 1}}).first);
  // Slashes around the path are accepted; the entry is the same as without them.
  ASSERT_EQ(200, Api("POST", "/api/trash/purge", json{{"path", "/我的文档/p.txt/"}}).first);
  EXPECT_EQ(blobs - 1, BlobCount(server.data));
  EXPECT_EQ(0u, Api("GET", "/api/trash").second["trash"].size());

  // Sends no Authorization header, so each route has to answer 401.
  httplib::Client anonymous(server.address, server.httpPort);
  for (const char* path : {"/api/trash", "/api/checksums"}) {
    auto res = anonymous.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(401, res->status) << path;
  }
  auto res = anonymous.Post("/api/trash/purge", R"({"all": true})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(401, res->status);
}

// Uploads one file in pieces with a restart in between, then two small files, and compares the
// listed digests with ones that come from outside the server.
TEST_F(Bin, TheChecksumIsOfTheBytesStoredAlsoAcrossAResumeAndARestart) {
  const Bytes whole = Content(600000, 5);
  Reply r = alice.Call(kCreateItem, CreateBody(1, 0, static_cast<uint32_t>(whole.size()), "big.bin"));
  ASSERT_EQ(0u, r.result);
  // Taken now, because r is overwritten by the replies to the uploads.
  const std::string key = KeyOf(r);
  // Three pieces: the second after a restart of the server, so the digest comes from the blob.
  const size_t cuts[] = {0, 100000, 350000, whole.size()};
  // Four cut points bound three pieces, of 100000, 250000 and 250000 bytes.
  for (size_t i = 0; i + 1 < 4; ++i) {
    if (i == 1) {
      // The old session does not outlive the server, so the client connects and logs in again with
      // newly fetched tokens, in the order SetUp uses.
      ASSERT_TRUE(server.Restart()) << server.Log();
      ASSERT_TRUE(alice.Open(server.address, server.port));
      tokens = server.Tokens(kAlice);
      ASSERT_EQ(0u, alice.Login(kAlice, tokens.signature));
    }
    const Bytes piece(whole.begin() + static_cast<long>(cuts[i]), whole.begin() + static_cast<long>(cuts[i + 1]));
    // Each piece names its own start, and its reply is read before the next piece is sent.
    ASSERT_TRUE(alice.Send(UploadRequest(key, static_cast<uint32_t>(cuts[i]), piece)));
    ASSERT_TRUE(alice.Read(&r));
    ASSERT_EQ(0u, r.result);
  }
  ASSERT_EQ(0u, alice.Call(kUploadFinish, KeyField(key)).result);
  const std::string small = PutFile(alice, 1, "abc.txt", Bytes{'a', 'b', 'c'});
  const std::string empty = PutFile(alice, 1, "empty.txt", Bytes{});
  ASSERT_FALSE(small.empty() || empty.empty());

  auto [status, sums] = Api("GET", "/api/checksums");
  ASSERT_EQ(200, status);
  std::map<std::string, std::string> byPath;
  // A path missing from the answer reads as an empty string below, so its comparison fails.
  for (const json& f : sums["files"]) byPath[f["path"]] = f["sha256"];
  EXPECT_EQ(Sha256Of(server.root, whole), byPath["我的文档/big.bin"]);
  // The well-known digests of "abc" and, below, of no bytes at all; a file of zero length must
  // have a checksum too.
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", byPath["我的文档/abc.txt"]);
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", byPath["我的文档/empty.txt"]);
}

}  // namespace
}  // namespace kx::servertest

namespace kx::servertest {
namespace {

// Adds download links to the fixture. Make creates a link with the bearer, and Get then fetches it
// without one, as somebody who has just the link would. Basic builds the headers for a password
// and, if wanted, a range.
class ProtectedLink : public Bin {
 protected:
  // The link's path on the HTTP side ("/d/TOKEN").
  std::string Make(const json& rule) {
    auto [status, made] = Api("POST", "/api/links", rule);
    EXPECT_EQ(200, status) << made.dump();
    const std::string url = made.value("url", "");
    const size_t at = url.find("/d/");
    return at == std::string::npos ? "" : url.substr(at);
  }
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client(server.address, server.httpPort);
    return client.Get(path, headers);
  }
  static httplib::Headers Basic(const std::string& password, const std::string& range = "") {
    // A link has a password but no user, so the user name is arbitrary.
    httplib::Headers h{httplib::make_basic_authentication_header("any", password)};
    // An empty range sends no Range header and so asks for the whole file.
    if (!range.empty()) h.emplace("Range", range);
    return h;
  }
};

// Follows one link through its whole allowance of three downloads. The requests refused for their
// password come first and use up none of it, since three downloads still succeed afterwards.
TEST_F(ProtectedLink, AsksForThePasswordServesRangesAndStopsAfterItsDownloads) {
  const Bytes content = Content(50000, 4);
  ASSERT_FALSE(PutFile(alice, 1, "l.bin", content).empty());
  const std::string link = Make(json{{"path", "我的文档/l.bin"}, {"password", "s3cret pass"}, {"max_downloads", 3}});
  ASSERT_FALSE(link.empty());
  const std::string whole(content.begin(), content.end());

  auto asked = Get(link);
  ASSERT_TRUE(asked);
  EXPECT_EQ(401, asked->status);
  // The refusal offers two ways in: the Basic challenge for programs and an HTML form for
  // browsers.
  EXPECT_NE(std::string::npos, asked->get_header_value("WWW-Authenticate").find("Basic"));
  EXPECT_NE(std::string::npos, asked->body.find("<form method=\"post\""));
  auto wrong = Get(link, Basic("guess"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(401, wrong->status);
  // The refusal must not carry the start of the file.
  EXPECT_EQ(std::string::npos, wrong->body.find(whole.substr(0, 64)));

  // The form, as a browser posts it (the space as "+"): download 1.
  httplib::Client client(server.address, server.httpPort);
  auto form = client.Post(link, "password=s3cret+pass", "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(200, form->status);
  // Compared inside EXPECT_TRUE, so that a failure does not print 50000 bytes.
  EXPECT_TRUE(whole == form->body);
  // Download 2 starts with a range; the range further on continues it and is not counted.
  auto first = Get(link, Basic("s3cret pass", "bytes=0-9"));
  ASSERT_TRUE(first);
  EXPECT_EQ(206, first->status);
  EXPECT_TRUE(whole.substr(0, 10) == first->body);
  auto rest = Get(link, Basic("s3cret pass", "bytes=10-"));
  ASSERT_TRUE(rest);
  EXPECT_EQ(206, rest->status);
  EXPECT_TRUE(whole.substr(10) == rest->body);
  // Download 3, the last one allowed.
  auto third = Get(link, Basic("s3cret pass"));
  ASSERT_TRUE(third);
  EXPECT_EQ(200, third->status);
  // Once the allowance is spent, a range that would continue an earlier download is refused just
  // as a whole request is.
  for (const char* range : {"", "bytes=10-"}) {
    auto after = Get(link, Basic("s3cret pass", range));
    ASSERT_TRUE(after);
    EXPECT_EQ(404, after->status) << "three downloads were allowed; " << range;
  }
}

// Guesses a password five times in a row, then checks links without a password, one of which runs
// out, and last the rules that cannot make a link.
TEST_F(ProtectedLink, WrongPasswordsAreThrottledPerAddressAndALinkExpires) {
  ASSERT_FALSE(PutFile(alice, 1, "t.bin", Content(100, 5)).empty());
  const std::string link = Make(json{{"path", "我的文档/t.bin"}, {"password", "right"}});
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) {
    auto r = Get(link, Basic("wrong" + std::to_string(i)));
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
  }
  // Three wrong guesses are answered as such; from the fourth on the server asks the client to
  // wait, without saying whether the password was right.
  EXPECT_EQ((std::vector<int>{401, 401, 401, 429, 429}), statuses);
  auto waits = Get(link, Basic("right"));
  ASSERT_TRUE(waits);
  EXPECT_EQ(429, waits->status) << "the wait holds for the right password too";

  // Without a password it serves at once, until its time runs out. (A link of one second is
  // not asked at once: on a loaded machine its second may be over before the first request.)
  auto now = Get(Make(json{{"path", "我的文档/t.bin"}, {"expire", 3600}}));
  ASSERT_TRUE(now);
  EXPECT_EQ(200, now->status);
  const std::string brief = Make(json{{"path", "我的文档/t.bin"}, {"expire", 1}});
  // Well past the one second, even if the times are cut to whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto later = Get(brief);
  ASSERT_TRUE(later);
  EXPECT_EQ(404, later->status);

  // A rule is refused with 404 when its file does not exist and with 400 when the rule itself is
  // malformed: no time, an empty password, a negative count or no path.
  struct Bad {
    json body;
    int status;
  } bad[] = {{json{{"path", "我的文档/none.bin"}}, 404},
             {json{{"path", "我的文档/t.bin"}, {"expire", 0}}, 400},
             {json{{"path", "我的文档/t.bin"}, {"password", ""}}, 400},
             {json{{"path", "我的文档/t.bin"}, {"max_downloads", -1}}, 400},
             {json{{"nopath", 1}}, 400}};
  for (const Bad& b : bad) EXPECT_EQ(b.status, Api("POST", "/api/links", b.body).first) << b.body.dump();
}

}  // namespace
}  // namespace kx::servertest
