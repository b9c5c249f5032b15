/*
 * Tests how settings become a Config and how a Config becomes open stores. Text goes through
 * ApplyConfigText and command-line flags through LoadServeConfig; both return false and fill an
 * error string. OpenMetadata and OpenBlobs take the finished Config and throw a runtime_error if
 * they cannot open. Tables of bad input check how each message starts or what it contains, so that
 * a user can find the faulty line or setting.
 */
#include "server/config.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server/store/open_blobs.h"
#include "server/store/open_metadata.h"
#include "server/store/sqlite_store.h"

namespace kx::server {
namespace {

// Applies one good text over the defaults, then a table of bad lines, each to a Config of its own.
TEST(ServerConfig, FileSettingsThenFlagsWithClearErrors) {
  Config c = DefaultConfig();
  std::string error;
  ASSERT_TRUE(ApplyConfigText(
      "# comment\n\nlisten = 127.0.0.2:9910\nlisten = 127.0.0.3:9910\n"
      "server_list = 10.0.0.1, 10.0.0.2\nlevel.5.capacity = 77\nhttp = off\nfile_server = 127.0.0.4:32767\n",
      "test.conf", &c, &error))
      << error;
  // The first listen line drops the default address and the second adds to the first, so two
  // remain.
  ASSERT_EQ(2u, c.listen.size()) << "the file's addresses replace the default";
  EXPECT_EQ("127.0.0.3", c.listen[1].host);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), c.serverList);
  EXPECT_EQ(77u, c.Limits(5).capacity);
  // "off" empties the optional address, which turns the HTTP side off.
  EXPECT_FALSE(c.http.has_value());
  // Must hold before the port is read from the optional.
  ASSERT_TRUE(c.fileServer.has_value());
  EXPECT_EQ(32767, c.fileServer->port) << "the highest port the reply's signed 16 bits carry";
  // Level 42 has no settings, so it answers with those of level 1, not with those of level 5 set
  // above.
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
      {"public_url = ftp://disk.example.org", "bad.conf:1: public_url is http:// or https://"},
      {"public_url = https://disk.example.org/", "bad.conf:1: public_url"},
      {"public_url = https://disk.example.org/a\"b", "bad.conf:1: public_url"},
      {"mail_domain = Mail Example", "bad.conf:1: mail_domain is a lower-case host name"},
      {"level.2.links = perhaps", "bad.conf:1: not 0 or 1"},
  };
  for (const Case& k : cases) {
    // A new Config each time, so that no case sees what an earlier one left behind.
    Config bad = DefaultConfig();
    EXPECT_FALSE(ApplyConfigText(k.text, "bad.conf", &bad, &error)) << k.text;
    // Position 0 means that the message starts with the expected text; what follows is left open.
    EXPECT_EQ(0u, error.find(k.error)) << error;
  }
}

// Checks the defaults by level first, then overrides level 1 and reads everything back. Links are
// off for level 1 and on for level 2 by default.
TEST(ServerConfig, LinksMailAndTheLevelsFeatures) {
  Config c = DefaultConfig();
  EXPECT_EQ("kxmail.local", c.mailDomain) << "the module's default too";
  EXPECT_TRUE(c.publicUrl.empty());
  EXPECT_FALSE(c.Limits(1).links);
  EXPECT_FALSE(c.Limits(1).portrait);
  EXPECT_TRUE(c.Limits(2).links);
  EXPECT_NE(0u, c.Limits(1).mailFileSize);
  std::string error;
  // A limit of 0 is a valid value and is kept as 0, not replaced by the default. Switches take
  // "yes" as well as 1.
  ASSERT_TRUE(
      ApplyConfigText("public_url = https://disk.example.org/kx\nmail_domain = mail.example.org\n"
                      "link_ttl = 60\nplay_ttl = 30\nlevel.1.links = 1\nlevel.1.play_files = 0\n"
                      "level.1.play_file_size = 5\nlevel.1.mail_file_size = 0\nlevel.1.mailbox = 9\n"
                      "level.1.portrait = yes\n",
                      "test.conf", &c, &error))
      << error;
  EXPECT_EQ("https://disk.example.org/kx", c.publicUrl);
  EXPECT_EQ("mail.example.org", c.mailDomain);
  EXPECT_EQ(60u, c.linkTtl);
  EXPECT_EQ(30u, c.playTtl);
  const LevelLimits l = c.Limits(1);
  EXPECT_TRUE(l.links);
  EXPECT_EQ(0u, l.playFiles);
  EXPECT_EQ(5u, l.playFileSize);
  EXPECT_EQ(0u, l.mailFileSize);
  EXPECT_EQ(9u, l.mailbox);
  EXPECT_TRUE(l.portrait);
}

// The first three calls fail: no data folder, an unknown flag, and a flag without its value. The
// last one succeeds though the folder does not exist, so loading the settings does not require it.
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
  // Repeated --listen flags add up, and no default address stays beside them.
  EXPECT_EQ(2u, c.listen.size());
  EXPECT_EQ(3, c.http->port);
  EXPECT_TRUE(c.demo);
}

// Covers the choice of the metadata store, then opens PostgreSQL with settings that cannot work
// and checks the reason given.
TEST(ServerConfig, TheMetadataBackendIsChosenAndOneThatCannotOpenSaysWhy) {
  Config c = DefaultConfig();
  EXPECT_EQ(Config::Metadata::kSqlite, c.metadata);
  std::string error;
  // The connection string has equals signs of its own, so a line is split at its first one and the
  // rest is kept as it is.
  ASSERT_TRUE(ApplyConfigText("metadata = postgresql\npostgresql = host=127.0.0.1 port=1 connect_timeout=5\n"
                              "postgresql_connections = 3\n",
                              "test.conf", &c, &error))
      << error;
  EXPECT_EQ(Config::Metadata::kPostgresql, c.metadata);
  EXPECT_EQ("host=127.0.0.1 port=1 connect_timeout=5", c.postgresql);
  EXPECT_EQ(3u, c.postgresqlConnections);

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"metadata = mysql", "bad.conf:1: metadata is sqlite or postgresql"},
      {"postgresql_connections = 0", "bad.conf:1: postgresql_connections must be at least 1"},
      {"postgresql_connections = some", "bad.conf:1: not a number"},
  };
  for (const Case& k : cases) {
    Config bad = DefaultConfig();
    EXPECT_FALSE(ApplyConfigText(k.text, "bad.conf", &bad, &error)) << k.text;
    EXPECT_EQ(0u, error.find(k.error)) << error;
  }

  // Nothing listens on port 1: the start ends with the server's reason, not a half-open store.
  struct Open {
    const char* conninfo;
    const char* says;
  };
  // An empty string is refused for what is missing; the other one fails on connecting, and the
  // message starts from the database's side.
  const Open opens[] = {
      {"", "needs a postgresql connection string"},
      {"host=127.0.0.1 port=1 connect_timeout=5", "postgresql:"},
  };
  for (const Open& o : opens) {
    Config pg = DefaultConfig();
    pg.metadata = Config::Metadata::kPostgresql;
    pg.postgresql = o.conninfo;
    try {
      OpenMetadata(pg);
      // Reached only if the open did not throw. It records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "opened: " << o.conninfo;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(o.says)) << e.what();
    }
  }
}

// Covers the choice of the blob store, then where its access keys may come from: a key file or two
// environment variables. The settings file can name the key file but not hold the secret, as the
// last bad line shows.
TEST(ServerConfig, TheBlobStoreIsChosenAndItsKeysComeFromAFileOrTheEnvironmentOnly) {
  Config c = DefaultConfig();
  EXPECT_EQ(Config::Blobs::kLocal, c.blobs);
  std::string error;
  ASSERT_TRUE(ApplyConfigText("blobs = s3\ns3_endpoint = http://127.0.0.1:1\ns3_bucket = kx\ns3_uri_style = virtual\n"
                              "s3_key_file = /etc/kxdiskd/s3-keys\ns3_part_size = 1048576\n",
                              "test.conf", &c, &error))
      << error;
  EXPECT_EQ(Config::Blobs::kS3, c.blobs);
  EXPECT_EQ("http://127.0.0.1:1", c.s3Endpoint);
  EXPECT_EQ("kx", c.s3Bucket);
  // "virtual" puts the bucket into the host name; "path" is the other accepted style.
  EXPECT_TRUE(c.s3VirtualHost);
  EXPECT_EQ("/etc/kxdiskd/s3-keys", c.s3KeyFile);
  EXPECT_EQ(1048576u, c.s3PartSize);

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"blobs = nfs", "bad.conf:1: blobs is local or s3"},
      {"s3_endpoint = 127.0.0.1:9000", "bad.conf:1: s3_endpoint is http://"},
      {"s3_uri_style = dns", "bad.conf:1: s3_uri_style is path or virtual"},
      {"s3_part_size = 1000", "bad.conf:1: s3_part_size is between"},
      {"s3_secret_key = abc", "bad.conf:1: unknown setting"},
  };
  for (const Case& k : cases) {
    Config bad = DefaultConfig();
    EXPECT_FALSE(ApplyConfigText(k.text, "bad.conf", &bad, &error)) << k.text;
    EXPECT_EQ(0u, error.find(k.error)) << error;
  }

  // The store opens without asking the endpoint anything; what it lacks is said, its secret never.
  char pattern[] = "/tmp/kxdiskd_blobsXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  // OpenBlobs takes a metadata store as well, so a real one is made in the temporary folder.
  SqliteStore metadata(dir + "/kxdiskd.db");
  // A key file holds the key id on its first line and the secret on its second; this one lacks the
  // second. Each unnamed stream closes at the end of its statement, so the files are complete
  // before they are read.
  std::ofstream(dir + "/one-line") << "AKID\n";
  std::ofstream(dir + "/keys") << "AKID\nS3cretKey\n";
  // Keys set on the machine that runs the test would let the case without any keys open.
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  struct Open {
    const char* endpoint;
    std::string keyFile;
    bool environment;
    const char* says;  // nullptr: opens
  };
  // Each case lacks one thing, in turn: the endpoint, a readable key file, the second line, and
  // any source of keys. The last two have all they need, one from the file and one from the
  // environment.
  const Open opens[] = {
      {"", dir + "/keys", false, "needs s3_endpoint and s3_bucket"},
      {"http://127.0.0.1:1", dir + "/missing", false, "the S3 key file cannot be read"},
      {"http://127.0.0.1:1", dir + "/one-line", false, "needs the access key id and the secret key"},
      {"http://127.0.0.1:1", "", false, "AWS_ACCESS_KEY_ID"},
      {"http://127.0.0.1:1", dir + "/keys", false, nullptr},
      {"https://127.0.0.1:1/", "", true, nullptr},
  };
  for (const Open& o : opens) {
    Config s3 = DefaultConfig();
    s3.dataDir = dir;
    s3.blobs = Config::Blobs::kS3;
    s3.s3Endpoint = o.endpoint;
    s3.s3Bucket = "kx";
    s3.s3KeyFile = o.keyFile;
    if (o.environment) {
      setenv("AWS_ACCESS_KEY_ID", "AKID", 1);
      setenv("AWS_SECRET_ACCESS_KEY", "S3cretKey", 1);
    }
    try {
      EXPECT_NE(nullptr, OpenBlobs(s3, metadata));
      // Opening is right only for the cases that expect no message.
      EXPECT_EQ(nullptr, o.says) << "opened: " << o.keyFile;
    } catch (const std::runtime_error& e) {
      // Fatal, because the search on the next line must not be given a null pointer.
      ASSERT_NE(nullptr, o.says) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(o.says)) << e.what();
      // Checked for every error, also where the key file was read before the open failed.
      EXPECT_EQ(std::string::npos, std::string(e.what()).find("S3cretKey"));
    }
    // Cleared after each case, so that the keys of one do not help the next.
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kx::server
