// kxdisk's commands on the service's HTTP side, run as a user runs them against kxdiskd: the
// recycle bin, versions, get --checksum against a damaged content, and check.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/serviceops.h"
#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx {
namespace {

using clitest::Outcome;
using nlohmann::json;
namespace fs = std::filesystem;

// The same n and seed give the same bytes, so a test can rebuild what it wrote. i * 37 alone would
// repeat every 256 bytes; i / 11 breaks that period. Two seeds that differ by less than 256 give
// contents that differ at every position, as 8 and 10 do in the check test.
std::string Bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + seed + i / 11);
  return s;
}

// The stream is a temporary, so it is flushed and closed when the statement ends, before a kxdisk
// started next can read the file.
void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// mismatch with the expected content, not as an error of its own.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KxdiskService : public clitest::KxdiskTest {
 protected:
  void SetUp() override {
    clitest::KxdiskTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // log-in.
    ASSERT_EQ(0, Login().status);
  }
  // For commands that must succeed. It uses EXPECT because the ASSERT macros need a void function;
  // after a failure the test therefore runs on with whatever output there was.
  Outcome Ok(std::vector<std::string> args) {
    Outcome o = Kxdisk(args);
    EXPECT_EQ(0, o.status) << args[0] << ": " << o.err;
    return o;
  }
};

TEST_F(KxdiskService, ADeletedFolderIsInTheBinAndComesBackByteIdentical) {
  const std::string a = Bytes(5000, 1), b = Bytes(123, 2);
  Write(top + "/src/box/a.bin", a);
  Write(top + "/src/box/b.txt", b);
  Ok({"put", "--yes", top + "/src/box", "我的文档"});
  Ok({"rm", "-r", "我的文档/box"});
  EXPECT_EQ(nullptr, clitest::Named(List("我的文档"), "box"));
  // With exceptions off, output that is not JSON becomes a discarded value, which the is_array
  // assertion then catches.
  const json bin = json::parse(Ok({"trash", "ls", "--json"}).out, nullptr, false);
  ASSERT_TRUE(bin.is_array());
  ASSERT_EQ(1u, bin.size());
  EXPECT_EQ("我的文档/box", bin[0]["path"]);
  EXPECT_GT(bin[0]["deleted"].get<int64_t>(), 0);
  EXPECT_NE(std::string::npos, Ok({"trash", "ls"}).out.find("我的文档/box/"));
  Ok({"trash", "restore", "我的文档/box"});
  fs::create_directories(top + "/back");
  Ok({"get", "--yes", "--checksum", "我的文档/box", top + "/back"});
  EXPECT_EQ(a, Read(top + "/back/box/a.bin"));
  EXPECT_EQ(b, Read(top + "/back/box/b.txt"));
  // Deleted a second time so that the purge has something to remove; the restore took the folder
  // out of the bin.
  Ok({"rm", "-r", "我的文档/box"});
  Ok({"trash", "purge", "--all"});
  EXPECT_EQ("[]\n", Ok({"trash", "ls", "--json"}).out);
}

TEST_F(KxdiskService, EachContentAFileHadCanBeMadeCurrentAgain) {
  // The three sizes differ, so the size alone tells which content a listed version is.
  const std::vector<std::string> contents = {Bytes(1000, 3), Bytes(1800, 4), Bytes(900, 5)};
  for (const std::string& c : contents) {
    Write(top + "/v/r.txt", c);
    Ok({"put", "--yes", top + "/v/r.txt", "我的文档"});
  }
  const json versions = json::parse(Ok({"versions", "--json", "我的文档/r.txt"}).out, nullptr, false);
  ASSERT_TRUE(versions.is_array());
  ASSERT_EQ(3u, versions.size());
  EXPECT_TRUE(versions[0]["current"].get<bool>());
  EXPECT_EQ(contents[2].size(), versions[0]["size"].get<size_t>());
  EXPECT_EQ(contents[0].size(), versions[2]["size"].get<size_t>());
  // Version 3 is the first content; once it is current, the second is version 3.
  for (const std::string* want : {&contents[0], &contents[1]}) {
    // Versions run newest first, by size 900, 1800, 1000. Restoring 3 puts 1000 in front, giving
    // 1000, 900, 1800, so the same number now names the second content.
    Ok({"restore", "我的文档/r.txt", "--version", "3"});
    // An empty folder each round, so that Read cannot pick up the previous round's file.
    fs::remove_all(top + "/out");
    fs::create_directories(top + "/out");
    Ok({"get", "--yes", "我的文档/r.txt", top + "/out"});
    EXPECT_EQ(*want, Read(top + "/out/r.txt"));
  }
  EXPECT_EQ(4, Kxdisk({"restore", "我的文档/r.txt", "--version", "9"}).status) << "no such version";
}

TEST_F(KxdiskService, GetWithChecksumRefusesADamagedContentAndKeepsItUnderTheTemporaryName) {
  const std::string content = Bytes(20000, 6);
  Write(top + "/d/x.bin", content);
  Ok({"put", top + "/d/x.bin", "我的文档"});
  // One byte changed on the server's disk, the size kept.
  size_t blobs = 0;
  for (const auto& e : fs::recursive_directory_iterator(server.data + "/blobs")) {
    if (!e.is_regular_file()) continue;
    ++blobs;
    // Opening with both in and out keeps the existing bytes; out alone would truncate the file and
    // change its size.
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(777);
    // XOR with a nonzero value cannot give the same byte back: here 0x99 becomes 0xCC.
    f.put(static_cast<char>(content[777] ^ 0x55));
  }
  ASSERT_EQ(1u, blobs);
  fs::create_directories(top + "/in");
  const Outcome o = Kxdisk({"get", "--checksum", "我的文档/x.bin", top + "/in"});
  EXPECT_EQ(1, o.status);
  EXPECT_NE(std::string::npos, o.err.find("checksum")) << o.err;
  EXPECT_FALSE(fs::exists(top + "/in/x.bin"));
  // The full length arrived, so the get failed on the content and not on a short transfer.
  EXPECT_EQ(content.size(), Read(top + "/in/x.bin.kxt").size());
}

TEST_F(KxdiskService, CheckListsTheChangedTheMissingAndTheExtraFile) {
  Write(top + "/tree/same.txt", Bytes(300, 7));
  Write(top + "/tree/sub/changed.bin", Bytes(4000, 8));
  Write(top + "/tree/sub/gone.txt", Bytes(50, 9));
  Ok({"put", top + "/tree", "我的文档"});
  const Outcome same = Kxdisk({"check", top + "/tree", "我的文档/tree"});
  EXPECT_EQ(0, same.status) << same.err;
  EXPECT_EQ("", same.out);
  // The same size with other bytes, a file only here, a file only on the disk.
  Write(top + "/tree/sub/changed.bin", Bytes(4000, 10));
  Write(top + "/tree/new.txt", "new");
  fs::remove(top + "/tree/sub/gone.txt");
  // The remote folder is now written with slashes at both ends and must mean the same folder as
  // before.
  const Outcome o = Kxdisk({"check", top + "/tree", "/我的文档/tree/"});
  EXPECT_EQ(1, o.status);
  // "*" marks differing content, "-" a file only here and "+" one only on the disk, with paths
  // relative to the compared folders. The unchanged same.txt is not listed.
  EXPECT_EQ("* sub/changed.bin\n- new.txt\n+ sub/gone.txt\n", o.out);
}

TEST_F(KxdiskService, ALinkWithAPasswordServesItsDownloadsOnly) {
  const std::string content = Bytes(3000, 11);
  Write(top + "/l/f.bin", content);
  Ok({"put", top + "/l/f.bin", "我的文档"});
  // The password is later sent without the newline, so the line end must not count as part of it,
  // while the inner space must.
  Write(top + "/link-password", "pass word\n");
  const Outcome made = Ok({"link", "我的文档/f.bin", "--expire", "2h", "--password-file", top + "/link-password",
                           "--max-downloads", "1"});
  ASSERT_EQ('\n', made.out.back());
  const std::string url = made.out.substr(0, made.out.size() - 1);
  EXPECT_EQ(std::string::npos, url.find('\n')) << "the URL alone on a line";
  // Only the path is taken from the URL; the request goes to the fixture's own address and port,
  // whatever host the link names.
  const size_t at = url.find("/d/");
  ASSERT_NE(std::string::npos, at);
  httplib::Client client(server.address, server.httpPort);
  auto refused = client.Get(url.substr(at));
  ASSERT_TRUE(refused);
  // This refusal must not use up the single download allowed, or the next request would not get
  // its 200.
  EXPECT_EQ(401, refused->status);
  const httplib::Headers basic{httplib::make_basic_authentication_header("x", "pass word")};
  auto served = client.Get(url.substr(at), basic);
  ASSERT_TRUE(served);
  EXPECT_EQ(200, served->status);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 3000 binary bytes.
  EXPECT_TRUE(content == served->body);
  auto again = client.Get(url.substr(at), basic);
  ASSERT_TRUE(again);
  EXPECT_EQ(404, again->status);
  EXPECT_EQ(4, Kxdisk({"link", "--max-downloads", "1", "我的文档/none.bin"}).status) << "no such file";
}

TEST(KxdiskDuration, ReadsRcloneStyleDurations) {
  // "2h30m" is 2 * 3600 + 30 * 60 = 9000. A bare number counts as seconds only when it stands
  // alone, so "1h30" is refused. "999999999d" is about 8.6e13 seconds, which fits in 64 bits, so
  // it is refused as too long and not because it overflows.
  struct Case {
    const char* text;
    uint64_t seconds;  // 0: refused
  } cases[] = {{"90", 90},   {"90s", 90},        {"15m", 900}, {"2h30m", 9000}, {"7d", 604800}, {"1w", 604800},
               {"0", 0},     {"", 0},            {"h", 0},     {"1x", 0},       {"1h30", 0},    {"-5m", 0},
               {"1.5h", 0},  {"999999999d", 0}};
  for (const Case& c : cases) {
    uint64_t seconds = 0;
    EXPECT_EQ(c.seconds != 0, cli::ParseDuration(c.text, &seconds)) << c.text;
    if (c.seconds != 0) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }
}

// The statuses of the HTTP side's failures follow the other commands': 4 for what is not there,
// 5 for a service that does not answer.
TEST_F(KxdiskService, FailuresEndWithTheStatusOfTheirKind) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"trash", "restore", "我的文档/nothing"}, 4},
      {{"versions", "我的文档/nothing"}, 4},
      {{"restore", "我的文档/nothing", "--version", "1"}, 4},
      {{"check", top + "/no-such-folder", "我的文档"}, 4},
  };
  for (const auto& c : cases) {
    const Outcome o = Kxdisk(c.args);
    EXPECT_EQ(c.status, o.status) << c.args[0] << " " << c.args[1] << ": " << o.err;
  }
  // Stopped only after the loop, since the cases above need a service that answers.
  server.Stop();
  const Outcome o = Kxdisk({"trash", "ls"});
  EXPECT_EQ(5, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.err.find("did not answer")) << o.err;
}

TEST_F(KxdiskService, UsageErrorsAreNamed) {
  // No file is uploaded in this test, so status 2 instead of 4 shows that the arguments are judged
  // before the path is looked up. "400d" is well formed and is refused for its length.
  const std::vector<std::vector<std::string>> cases = {
      {"trash"},
      {"trash", "empty"},
      {"trash", "purge"},
      {"trash", "purge", "我的文档/a", "--all"},
      {"trash", "restore"},
      {"versions"},
      {"restore", "我的文档/a"},
      {"restore", "我的文档/a", "--version", "0"},
      {"restore", "我的文档/a", "--version", "x"},
      {"check", top},
      {"link"},
      {"link", "我的文档/a", "--expire", "0"},
      {"link", "我的文档/a", "--expire", "400d"},
      {"link", "我的文档/a", "--max-downloads", "0"},
      {"link", "我的文档/a", "--password-file"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Outcome o = Kxdisk(args);
    EXPECT_EQ(2, o.status) << args.size() << " " << args.back();
    EXPECT_FALSE(o.err.empty());
  }
}

}  // namespace
}  // namespace kx
