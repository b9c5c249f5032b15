#include "server/config.h"

#include <gtest/gtest.h>

namespace kx::server {
namespace {

TEST(ServerConfig, FileSettingsThenFlagsWithClearErrors) {
  Config c = DefaultConfig();
  std::string error;
  ASSERT_TRUE(ApplyConfigText(
      "# comment\n\nlisten = 127.0.0.2:9910\nlisten = 127.0.0.3:9910\n"
      "server_list = 10.0.0.1, 10.0.0.2\nlevel.5.capacity = 77\nhttp = off\nfile_server = 127.0.0.4:32767\n",
      "test.conf", &c, &error))
      << error;
  ASSERT_EQ(2u, c.listen.size()) << "the file's addresses replace the default";
  EXPECT_EQ("127.0.0.3", c.listen[1].host);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), c.serverList);
  EXPECT_EQ(77u, c.Limits(5).capacity);
  EXPECT_FALSE(c.http.has_value());
  ASSERT_TRUE(c.fileServer.has_value());
  EXPECT_EQ(32767, c.fileServer->port) << "the highest port the reply's signed 16 bits carry";
  EXPECT_EQ(c.Limits(1).capacity, c.Limits(42).capacity) << "an unknown level gets the lowest one";

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"listen = nowhere", "bad.conf:1: expected ADDR:PORT"},
      {"\nmax_sessions = many", "bad.conf:2: not a number"},
      {"max_sessions = 99999999999", "bad.conf:1: not a number"},
      {"colour = blue", "bad.conf:1: unknown setting: colour"},
      {"just words", "bad.conf:1: expected key = value"},
      {"server_list = localhost", "bad.conf:1: not a dotted IPv4 address"},
      {"level.0.capacity = 1", "bad.conf:1: level settings"},
      {"level.1.colour = 1", "bad.conf:1: unknown level setting"},
      {"hash_iterations = 10", "bad.conf:1: hash_iterations below 1000"},
      {"refuse_sessions = maybe", "bad.conf:1: not 0 or 1"},
      {"file_server = 127.0.0.1:32768", "bad.conf:1: file_server port above 32767"},
  };
  for (const Case& k : cases) {
    Config bad = DefaultConfig();
    EXPECT_FALSE(ApplyConfigText(k.text, "bad.conf", &bad, &error)) << k.text;
    EXPECT_EQ(0u, error.find(k.error)) << error;
  }
}

TEST(ServerConfig, ServeFlagsNeedADataFolderAndOverrideTheFile) {
  Config c;
  std::string error;
  EXPECT_FALSE(LoadServeConfig({"--listen", "127.0.0.1:1"}, &c, &error));
  EXPECT_NE(std::string::npos, error.find("--data"));
  EXPECT_FALSE(LoadServeConfig({"--data", "/nonexistent-kx", "--bogus"}, &c, &error));
  EXPECT_FALSE(LoadServeConfig({"--data"}, &c, &error));
  ASSERT_TRUE(LoadServeConfig({"--data", "/nonexistent-kx", "--listen", "127.0.0.9:1", "--listen", "127.0.0.9:2",
                               "--http", "127.0.0.9:3", "--demo"},
                              &c, &error))
      << error;
  EXPECT_EQ(2u, c.listen.size());
  EXPECT_EQ(3, c.http->port);
  EXPECT_TRUE(c.demo);
}

}  // namespace
}  // namespace kx::server
