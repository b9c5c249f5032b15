// The session file: written whole with mode 0600, read back, refused when damaged, and
// removed by logout.
#include "cli/sessionfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>

namespace kx::cli {
namespace {

// Gives each test its own mkdtemp directory, so saved sessions never carry over from one test to
// the next. The record holds bytes that a careless text format would spoil: a GBK nickname, a
// signature with a zero byte in it, and 0xFE bytes.
class KxdiskSessionFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxdisk_sessionXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    top = pattern;
    data = top + "/share/kxdisk";  // parents made as needed
    record.uin = 10001;
    record.nickname = std::string("\xD5\xC5\xC8\xFD", 4);  // GBK
    record.signature = std::string(24, '\x01');
    // A zero at index 3 means that code treating the signature as a C string would keep 3 of its
    // 24 bytes, and the read-back comparison would fail.
    record.signature[3] = '\0';
    record.valueAdded = std::string(32, '\xFE');
  }
  void TearDown() override { std::filesystem::remove_all(top); }

  std::string top;
  std::string data;
  SessionRecord record;
};

TEST_F(KxdiskSessionFile, SavedWithMode0600AndReadBackExactly) {
  std::string error;
  ASSERT_TRUE(SaveSession(data, record, &error)) << error;
  struct stat st {};
  ASSERT_EQ(0, stat((data + "/10001/session").c_str(), &st));
  // The mask drops the file type bits that stat returns in the same field, leaving just the
  // permissions.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((data + "/10001").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(std::filesystem::is_directory(data + "/10001/Temp"));

  SessionRecord back;
  ASSERT_TRUE(LoadSession(data, &back, &error)) << error;
  EXPECT_EQ(record.uin, back.uin);
  EXPECT_EQ(record.nickname, back.nickname);
  EXPECT_EQ(record.signature, back.signature);
  EXPECT_EQ(record.valueAdded, back.valueAdded);

  // Another user's sign-in replaces it; no temporary file is left beside it.
  record.uin = 10002;
  ASSERT_TRUE(SaveSession(data, record, &error)) << error;
  ASSERT_TRUE(LoadSession(data, &back, &error));
  EXPECT_EQ(10002u, back.uin);
  size_t entries = 0;
  // The comparison adds 1 for each name other than Temp. The session file alone gives 1, and a
  // leftover temporary file would make it 2.
  for (const auto& e : std::filesystem::directory_iterator(data + "/10002")) entries += e.path().filename() != "Temp";
  EXPECT_EQ(1u, entries);
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session")) << "the other user's signatures are gone";
}

TEST_F(KxdiskSessionFile, DamagedOrMissingSessionsAreRefusedWithAReason) {
  std::string error;
  SessionRecord back;
  EXPECT_FALSE(LoadSession(data, &back, &error));
  EXPECT_NE(std::string::npos, error.find("not signed in")) << error;

  ASSERT_TRUE(SaveSession(data, record, &error));
  // The damaged texts are cut from this valid one, so each differs from a loadable session in a
  // single respect.
  const std::string good = SessionText(record);
  const std::string damaged[] = {
      "",
      "kxdisk-session 2\n" + good.substr(good.find('\n') + 1),
      good.substr(0, good.find("signature")),                              // cut short
      std::string(good).replace(good.find("value-added ") + 12, 2, "zz"),  // not hex
      std::string(good).replace(good.find("signature ") + 10, 2, ""),      // 23 bytes
  };
  // Each text goes to the parser directly and then through the file. The unnamed ofstream is
  // destroyed at the end of its statement, so the text is on disk before LoadSession reads it.
  for (const std::string& text : damaged) {
    EXPECT_FALSE(ParseSessionText(text, &back)) << text;
    std::ofstream(data + "/10001/session", std::ios::trunc) << text;
    EXPECT_FALSE(LoadSession(data, &back, &error));
    EXPECT_NE(std::string::npos, error.find("login")) << error;
  }
  std::ofstream(data + "/current", std::ios::trunc) << "10002\n";  // points at no session
  EXPECT_FALSE(LoadSession(data, &back, &error));
}

TEST_F(KxdiskSessionFile, LogoutRemovesTheSessionAndTheCurrentMark) {
  std::string error;
  uint32_t uin = 0;
  // With nothing saved there is no current user, so removal reports failure.
  EXPECT_FALSE(RemoveSession(data, &uin, &error));
  ASSERT_TRUE(SaveSession(data, record, &error));
  ASSERT_TRUE(RemoveSession(data, &uin, &error)) << error;
  EXPECT_EQ(10001u, uin);
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session"));
  EXPECT_FALSE(std::filesystem::exists(data + "/current"));
  EXPECT_TRUE(std::filesystem::exists(data + "/10001")) << "the cache stays";
  // The first removal took the current mark with it, so a second one finds nobody signed in.
  EXPECT_FALSE(RemoveSession(data, &uin, &error));

  // A damaged session file is removed all the same.
  ASSERT_TRUE(SaveSession(data, record, &error));
  // Removal has to succeed without parsing the record, or a user with a broken file could not log
  // out.
  std::ofstream(data + "/10001/session", std::ios::trunc) << "garbage";
  EXPECT_TRUE(RemoveSession(data, &uin, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session"));
}

// A FIFO in the session file's place (or the current mark's) stopped every command, logout
// included, until something wrote into it. It is refused at once and logout removes it.
TEST_F(KxdiskSessionFile, AFifoOrAnOversizedFileIsRefusedAtOnceWithItsReasonAndLogoutRemovesIt) {
  alarm(30);  // a regression hangs: end the test run loudly instead
  std::string error;
  SessionRecord back;
  uint32_t uin = 0;
  for (const std::string name : {"/10001/session", "/current"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SaveSession(data, record, &error)) << error;
    std::filesystem::remove(data + name);
    ASSERT_EQ(0, mkfifo((data + name).c_str(), 0600));
    EXPECT_FALSE(LoadSession(data, &back, &error));
    EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
    EXPECT_TRUE(RemoveSession(data, &uin, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(data + name));
  }
  ASSERT_TRUE(SaveSession(data, record, &error)) << error;
  std::ofstream(data + "/10001/session", std::ios::trunc) << std::string(1 << 20, 'x');
  errno = ENOSPC;  // a stale number must not become the reason
  EXPECT_FALSE(LoadSession(data, &back, &error));
  EXPECT_NE(std::string::npos, error.find("larger than a session file can be")) << error;
  alarm(0);
}

}  // namespace
}  // namespace kx::cli
