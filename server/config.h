// Settings of kxdiskd: the file "kxdiskd.conf" in the data folder (key = value lines), then flags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/log.h"

namespace kx::server {

struct HostPort {
  std::string host;
  uint16_t port = 0;
};

// Limits of one account level.
struct LevelLimits {
  uint32_t capacity = 0;      // bytes
  uint32_t dailyUploads = 0;  // files created per day (UTC)
  uint32_t maxFileSize = 0;   // bytes
  uint32_t shareFriends = 0;
  bool diskPassword = true;  // whether the level may protect its disk
  // shareFriends 0: no sharing. The features below give 1048 where the level lacks them.
  bool links = true;        // download links
  uint32_t playFiles = 20;  // files per play list; 0: no online play
  uint32_t playFileSize = 0xFFFFFFFFu;
  uint32_t mailFileSize = 0xFFFFFFFFu;  // bytes per mailed file; 0: no mail
  uint32_t mailbox = 0xFFFFFFFFu;       // bytes of attachments the level's mailbox holds
  bool portrait = true;
};

struct Config {
  std::string dataDir;
  std::vector<HostPort> listen;
  std::optional<HostPort> http;
  // Addresses answered to the server-list request; empty: the address the request came in on.
  std::vector<std::string> serverList;
  // Another kxdiskd on the same data folder that downloads are sent to.
  std::optional<HostPort> fileServer;
  uint32_t maxSessions = 1024;
  uint32_t maxSessionsPerAddress = 64;
  uint32_t maxRequestBody = 65536;
  // Seconds a peer may stay silent between requests, and may take for one request.
  uint32_t idleTimeout = 300;
  uint32_t requestTimeout = 30;
  // Seconds a connection may take to log in; until then a keep-alive earns it no more time.
  uint32_t loginTimeout = 10;
  // Accounts service: seconds for a whole request, from the start of the wait for it.
  uint32_t httpRequestTimeout = 10;
  uint32_t httpConnectionsPerAddress = 16;
  uint32_t tokenTtl = 86400;
  uint32_t hashIterations = 200000;
  // Level an account gets when it opens the disk service.
  uint32_t openLevel = 1;
  std::map<uint32_t, LevelLimits> levels;
  // Start of the URLs of links and play lists, for example "https://disk.example.org"; empty:
  // "http://" and the address the accounts service is bound to.
  std::string publicUrl;
  // Mailbox addresses read uin@mailDomain.
  std::string mailDomain = "kxmail.local";
  uint32_t linkTtl = 7 * 86400;  // seconds a download link (also of a mail's file) stays valid
  uint32_t playTtl = 12 * 3600;
  // Days deleted items and old versions stay in the recycle bin; 0: deleting removes at once.
  uint32_t trashDays = 30;
  // Texts of the service query, UTF-8 here, GBK on the wire.
  std::string serviceNotice;
  std::string serviceBulletin;
  // Maintenance: every new connection is refused.
  bool refuseSessions = false;
  // Where the metadata lives: the data folder's SQLite file, or a PostgreSQL database that
  // several nodes share (a libpq connection string; its password belongs in a .pgpass file).
  enum class Metadata { kSqlite, kPostgresql };
  Metadata metadata = Metadata::kSqlite;
  std::string postgresql;
  uint32_t postgresqlConnections = 16;  // the node's pool
  // Where file contents live: the data folder's blobs/, or an S3 bucket that several nodes
  // share. The keys come from s3_key_file (access key id, then secret key, one a line) or
  // from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, never from the settings themselves.
  enum class Blobs { kLocal, kS3 };
  Blobs blobs = Blobs::kLocal;
  std::string s3Endpoint;  // http://HOST[:PORT] or https://HOST[:PORT]
  std::string s3Bucket;
  bool s3VirtualHost = false;  // s3_uri_style = path|virtual
  std::string s3KeyFile;
  uint32_t s3PartSize = 8u << 20;
  std::string s3Spool;  // this node's own folder for unstored tails; default DATA/spool
  LogLevel logLevel = LogLevel::kInfo;
  std::string readyFile;
  bool demo = false;

  // The limits of a level; an unknown level gets the lowest configured one.
  LevelLimits Limits(uint32_t level) const;
};

Config DefaultConfig();

// "ADDR:PORT"; false with a reason on anything else.
bool ParseHostPort(const std::string& text, HostPort* out, std::string* error);

// Applies "key = value" lines; false with "name:line: reason".
bool ApplyConfigText(const std::string& text, const std::string& name, Config* config, std::string* error);
// Reads the file; a missing file is an error only when it is `required`.
bool LoadConfigFile(const std::string& path, bool required, Config* config, std::string* error);

// Serve flags: --data, --listen (repeatable), --http (ADDR:PORT or "off"), --demo, --ready-file,
// --config, --log-level. The data folder's file is read before the other flags are applied.
bool LoadServeConfig(const std::vector<std::string>& args, Config* config, std::string* error);

}  // namespace kx::server
