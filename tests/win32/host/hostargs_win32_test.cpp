#include <gtest/gtest.h>

#include <fstream>

#include "host/win32/hostargs.h"
#include "tests/win32/host/tempfolder.h"

namespace kx {
namespace {

TEST(HostArgs, ParsesWhatKxhostTakes) {
  HostArgs a;
  std::string error;
  ASSERT_TRUE(ParseHostArgs({"--uin", "10001", "--password-file", "p.txt", "--accounts", "127.0.0.2:9980",
                             "--class-dll", "x.dll", "--clsid", "{0}", "--register", "--exit"},
                            &a, &error))
      << error;
  EXPECT_EQ(a.uin, 10001u);
  EXPECT_EQ(a.passwordFile, "p.txt");
  EXPECT_EQ(a.accounts, "127.0.0.2:9980");
  EXPECT_EQ(a.classDll, "x.dll");
  EXPECT_EQ(a.clsid, "{0}");
  EXPECT_TRUE(a.registerClass);
  EXPECT_TRUE(a.exitAfterStart);
  ASSERT_TRUE(ParseHostArgs({}, &a, &error));
  EXPECT_EQ(a.uin, 0u) << "asked for at the console";
  EXPECT_EQ(a.uploadLimit, 0u);
  struct Rate {
    const char* text;
    uint32_t up, down;
  } rates[] = {{"2M", 2u << 20, 2u << 20}, {"512k:1M", 512u << 10, 1u << 20}, {"off:100B", 0, 100}};
  for (const Rate& r : rates) {
    ASSERT_TRUE(ParseHostArgs({"--bwlimit", r.text}, &a, &error)) << error;
    EXPECT_EQ(a.uploadLimit, r.up) << r.text;
    EXPECT_EQ(a.downloadLimit, r.down) << r.text;
  }
}

TEST(HostArgs, RefusesBadInputWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--uin"}, "needs a value"},
      {{"--uin", "0"}, "user number"},
      {{"--uin", "4294967296"}, "user number"},
      {{"--uin", "12a"}, "user number"},
      {{"--password", "secret"}, "not accepted"},
      {{"--class-dll", "x.dll"}, "go together"},
      {{"--register"}, "--register needs"},
      {{"--bogus"}, "unknown option"},
      {{"--bwlimit", "fast"}, "--bwlimit takes"},
      {{"--bwlimit", "1M:2M:3M"}, "--bwlimit takes"},
      {{"--bwlimit", "8G"}, "--bwlimit takes"},
  };
  for (const auto& c : cases) {
    HostArgs a;
    std::string error;
    EXPECT_FALSE(ParseHostArgs(c.args, &a, &error)) << c.args[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << "a password given on the command line is not repeated";
  }
}

// The password ends before the line break, carriage return included, and inner spaces stay: "pa
// ss\r\n" gives "pa ss". An empty first line is refused even when text follows.
TEST(HostArgs, ThePasswordFileGivesItsFirstLine) {
  TempFolder folder;
  struct Case {
    const char* content;
    bool ok;
    const char* password;
  } cases[] = {
      {"pa ss\r\nsecond line\r\n", true, "pa ss"}, {"only", true, "only"}, {"\r\nlater", false, ""}, {"", false, ""}};
  for (const auto& c : cases) {
    std::string file = folder / "password.txt";
    // Binary mode keeps the line endings exactly as the table gives them, and the temporary stream
    // closes the file before it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    std::string password, error;
    EXPECT_EQ(ReadPasswordFile(file, &password, &error), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(password, c.password);
    }
  }
  std::string password, error;
  EXPECT_FALSE(ReadPasswordFile(folder / "missing.txt", &password, &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

}  // namespace
}  // namespace kx
