// What kxdiskd says at start: ports in use, bad command lines, and the modes of what it stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::servertest {
namespace {

namespace fs = std::filesystem;

TEST(Startup, ASecondServerOnTheSameHttpAddressFailsToStart) {
  KxdiskdProcess first;
  ASSERT_TRUE(first.Start()) << first.Log();
  KxdiskdProcess second;
  ServerOptions options;
  // Launch puts options.args after its own arguments, so this later --http must win over the free
  // port named before it for the bind to collide.
  options.args = {"--http", first.address + ":" + std::to_string(first.httpPort)};
  EXPECT_FALSE(second.Start(options));
  EXPECT_NE(0, second.StartExitStatus());
  EXPECT_NE(std::string::npos, second.Log().find("http: cannot bind " + first.address)) << second.Log();
  // The first one still answers every log-in.
  ASSERT_TRUE(first.AddUser(10001, KxdiskdProcess::PasswordOf(10001), 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(200, first.HttpLogin(10001, KxdiskdProcess::PasswordOf(10001), nullptr));
}

TEST(Startup, BadCommandLinesSayWhatIsWrong) {
  KxdiskdProcess server;
  const std::string file = server.root + "/plain-file";
  std::ofstream(file) << "not a folder\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--data", server.root + "/d", "--config", server.root + "/missing.conf"}, 2, "missing.conf: cannot be read"},
      {{"--data", file}, 2, "plain-file: not a folder"},
      {{"useradd", "--data", file, "--uin", "1", "--password-file", file, "--nickname", "x", "--level", "1"},
       2,
       "plain-file: not a folder"},
      {{"--help"}, 0, "kxdiskd friend --data DIR"},
      {{"--help"}, 0, "--listen ADDR:PORT   where the disk protocol is served (default 127.0.0.1:9910"},
      {{"--help"}, 0, "random passwords (listed in DIR/demo-accounts.txt)"},
      {{"useradd", "--help"}, 0, "usage: kxdiskd useradd --data DIR"},
      {{"friend", "--data", "x", "--help"}, 0, "usage: kxdiskd friend --data DIR"},
      {{"--version"}, 0, "kxdiskd "},
  };
  for (const Case& c : cases) {
    fs::remove(server.root + "/admin.log");
    EXPECT_EQ(c.status, server.Admin(c.args)) << c.args[0] << " " << c.args.back();
    EXPECT_NE(std::string::npos, server.AdminLog().find(c.says)) << server.AdminLog();
  }
  EXPECT_FALSE(fs::exists(server.root + "/d")) << "nothing is made for a refused command line";
}

TEST(Startup, TheDataFolderIsPrivateWhateverTheUmask) {
  // The child inherits this umask, which alone would give 0755 folders and 0644 files, so the 0700
  // and 0600 below must be the server's own doing.
  const mode_t old = umask(022);
  KxdiskdProcess server;
  const std::string fresh = server.root + "/fresh";
  ServerOptions options;
  options.args = {"--data", fresh, "--demo"};  // demo files give blobs to look at
  const bool started = server.Start(options);
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // the changed umask to later tests.
  umask(old);
  ASSERT_TRUE(started) << server.Log();
  // SQLite normally removes the WAL file when the last connection closes, so the modes are checked
  // while the server is still running.
  ASSERT_TRUE(fs::exists(fresh + "/kxdiskd.db-wal"));
  int files = 0;
  auto mode = [](const fs::path& p) {
    struct stat st {};
    // A failed stat gives 0xFFFF, which no masked mode can equal (07777 is 0xFFF), so it shows as
    // a mismatch.
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
  };
  EXPECT_EQ(0700u, mode(fresh));
  for (const auto& entry : fs::recursive_directory_iterator(fresh)) {
    const unsigned expected = entry.is_directory() ? 0700u : 0600u;
    EXPECT_EQ(expected, mode(entry.path())) << entry.path();
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_GT(files, 4) << "the database, its WAL files and blobs";
}

}  // namespace
}  // namespace kx::servertest
