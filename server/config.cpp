/*
 * Builds the server's settings in layers: built-in defaults, then the lines of a config file, then
 * command-line flags, so that a later layer overrides an earlier one. File lines and most flags
 * end in ApplySetting and so follow the same names and checks. The first bad setting stops the
 * load with a reason, to which the caller adds the line or flag; the Config may by then be partly
 * changed and is for use only after success. Conditions that span several settings are checked
 * once all layers are in.
 */
#include "server/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kx::server {
namespace {

// Carriage returns count as blanks, so a file with CRLF line ends reads the same as one with LF.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Digits only, without sign or blanks. The cap of 10 digits keeps strtoull from overflowing its 64
// bits, so the range test sees the true value: 4294967295 passes, 4294967296 does not. On false,
// *out keeps its old value.
bool ParseU32(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  if (text == "1" || text == "yes" || text == "true") {
    *out = true;
    return true;
  }
  if (text == "0" || text == "no" || text == "false") {
    *out = false;
    return true;
  }
  return false;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = Trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool IsDottedIpv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  // The bound includes text.size() so that a trailing dot yields one more, empty part and is
  // refused: for "1.2.3." the last round starts at 6, the length of the text.
  while (i <= text.size()) {
    size_t j = text.find('.', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    uint32_t v = 0;
    // Three digits a part at most keep the whole within 15 characters, 4 * 3 digits and 3 dots,
    // even with leading zeros.
    if (part.empty() || part.size() > 3 || !ParseU32(part, &v) || v > 255) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

// One setting; false with a reason.
bool ApplySetting(const std::string& key, const std::string& value, bool* listenSeen, Config* c, std::string* why) {
  auto number = [&](uint32_t* field) {
    if (ParseU32(value, field)) return true;
    *why = "not a number: " + value;
    return false;
  };
  auto flag = [&](bool* field) {
    if (ParseBool(value, field)) return true;
    *why = "not 0 or 1: " + value;
    return false;
  };
  if (key == "listen") {
    HostPort hp;
    if (!ParseHostPort(value, &hp, why)) return false;
    // The first listen of a pass drops the addresses of the layer before; the following ones add
    // to it.
    if (!*listenSeen) c->listen.clear();
    *listenSeen = true;
    c->listen.push_back(hp);
    return true;
  }
  if (key == "http") {
    if (value == "off") {
      c->http.reset();
      return true;
    }
    HostPort hp;
    if (!ParseHostPort(value, &hp, why)) return false;
    c->http = hp;
    return true;
  }
  if (key == "server_list") {
    std::vector<std::string> list = SplitList(value);
    for (const std::string& a : list) {
      // The reply carries each address in a 15-byte field.
      if (!IsDottedIpv4(a)) {
        *why = "not a dotted IPv4 address: " + a;
        return false;
      }
    }
    // The list is replaced as a whole, and only after every address has passed; an empty value
    // clears it.
    c->serverList = list;
    return true;
  }
  if (key == "file_server") {
    if (value == "off") {
      c->fileServer.reset();
      return true;
    }
    HostPort hp;
    if (!ParseHostPort(value, &hp, why)) return false;
    // ParseHostPort accepts any host text and port 0, so both are checked here.
    if (!IsDottedIpv4(hp.host) || hp.port == 0) {
      *why = "file_server needs a dotted IPv4 address and a port";
      return false;
    }
    // The reply carries the port as a signed 16-bit value; a larger one would read negative.
    if (hp.port > 32767) {
      *why = "file_server port above 32767";
      return false;
    }
    c->fileServer = hp;
    return true;
  }
  if (key == "max_sessions") return number(&c->maxSessions);
  if (key == "max_sessions_per_address") return number(&c->maxSessionsPerAddress);
  if (key == "max_request_body") return number(&c->maxRequestBody);
  if (key == "login_timeout") return number(&c->loginTimeout);
  if (key == "http_request_timeout") return number(&c->httpRequestTimeout);
  if (key == "http_connections_per_address") return number(&c->httpConnectionsPerAddress);
  if (key == "idle_timeout") return number(&c->idleTimeout);
  if (key == "request_timeout") return number(&c->requestTimeout);
  if (key == "token_ttl") return number(&c->tokenTtl);
  if (key == "hash_iterations") {
    if (!number(&c->hashIterations)) return false;
    if (c->hashIterations < 1000) {
      *why = "hash_iterations below 1000";
      return false;
    }
    return true;
  }
  if (key == "open_level") return number(&c->openLevel);
  if (key == "link_ttl") return number(&c->linkTtl);
  if (key == "play_ttl") return number(&c->playTtl);
  if (key == "trash_days") return number(&c->trashDays);
  if (key == "public_url") {
    // Written into links as it stands, so only a plain http(s) origin with an optional path.
    const bool scheme = value.compare(0, 7, "http://") == 0 || value.compare(0, 8, "https://") == 0;
    // The scheme test comes first and also covers an empty value, on which back() must not be
    // called.
    if (!scheme || value.find_first_of(" \t\"<>\\?#") != std::string::npos || value.back() == '/') {
      *why = "public_url is http:// or https://, a host and an optional path, without a trailing /";
      return false;
    }
    c->publicUrl = value;
    return true;
  }
  if (key == "mail_domain") {
    if (value.empty() || value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos) {
      *why = "mail_domain is a lower-case host name";
      return false;
    }
    c->mailDomain = value;
    return true;
  }
  if (key == "service_notice") {
    c->serviceNotice = value;
    return true;
  }
  if (key == "service_bulletin") {
    c->serviceBulletin = value;
    return true;
  }
  if (key == "refuse_sessions") return flag(&c->refuseSessions);
  if (key == "metadata") {
    if (value == "sqlite") {
      c->metadata = Config::Metadata::kSqlite;
    } else if (value == "postgresql") {
      c->metadata = Config::Metadata::kPostgresql;
    } else {
      *why = "metadata is sqlite or postgresql";
      return false;
    }
    return true;
  }
  if (key == "postgresql") {
    c->postgresql = value;
    return true;
  }
  if (key == "postgresql_connections") {
    if (!number(&c->postgresqlConnections)) return false;
    if (c->postgresqlConnections == 0) {
      *why = "postgresql_connections must be at least 1";
      return false;
    }
    return true;
  }
  if (key == "blobs") {
    if (value == "local") {
      c->blobs = Config::Blobs::kLocal;
    } else if (value == "s3") {
      c->blobs = Config::Blobs::kS3;
    } else {
      *why = "blobs is local or s3";
      return false;
    }
    return true;
  }
  if (key == "s3_endpoint") {
    if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
      *why = "s3_endpoint is http://HOST[:PORT] or https://HOST[:PORT]";
      return false;
    }
    c->s3Endpoint = value;
    return true;
  }
  if (key == "s3_bucket") {
    c->s3Bucket = value;
    return true;
  }
  if (key == "s3_uri_style") {
    if (value != "path" && value != "virtual") {
      *why = "s3_uri_style is path or virtual";
      return false;
    }
    c->s3VirtualHost = value == "virtual";
    return true;
  }
  if (key == "s3_key_file") {
    c->s3KeyFile = value;
    return true;
  }
  if (key == "s3_spool") {
    c->s3Spool = value;
    return true;
  }
  if (key == "s3_part_size") {
    if (!number(&c->s3PartSize)) return false;
    if (c->s3PartSize < (64u << 10) || c->s3PartSize > (1u << 30)) {
      *why = "s3_part_size is between 65536 and 1073741824";
      return false;
    }
    return true;
  }
  if (key == "log_level") {
    if (ParseLogLevel(value.c_str(), &c->logLevel)) return true;
    *why = "log_level is one of debug, info, warning, error";
    return false;
  }
  // In "level.2.mailbox" the second dot is at 7, so the text from 6 up to it gives level 2 and the
  // rest is the name.
  if (key.compare(0, 6, "level.") == 0) {
    size_t dot = key.find('.', 6);
    uint32_t level = 0;
    if (dot == std::string::npos || !ParseU32(key.substr(6, dot - 6), &level) || level == 0) {
      *why = "level settings read level.N.name with N above 0";
      return false;
    }
    std::string name = key.substr(dot + 1);
    // A level not seen before is created here with the defaults of LevelLimits, so its capacity is
    // 0 until a line sets it. A built-in level keeps the limits that no line names.
    LevelLimits& l = c->levels[level];
    if (name == "capacity") return number(&l.capacity);
    if (name == "daily_uploads") return number(&l.dailyUploads);
    if (name == "max_file_size") return number(&l.maxFileSize);
    if (name == "share_friends") return number(&l.shareFriends);
    if (name == "disk_password") return flag(&l.diskPassword);
    if (name == "links") return flag(&l.links);
    if (name == "play_files") return number(&l.playFiles);
    if (name == "play_file_size") return number(&l.playFileSize);
    if (name == "mail_file_size") return number(&l.mailFileSize);
    if (name == "mailbox") return number(&l.mailbox);
    if (name == "portrait") return flag(&l.portrait);
    *why = "unknown level setting: " + name;
    return false;
  }
  *why = "unknown setting: " + key;
  return false;
}

}  // namespace

// The map is ordered by number, so begin() is the lowest level: with the defaults, level 7 gets
// the limits of level 1. With no levels at all the capacity is 0, a state LoadServeConfig refuses.
LevelLimits Config::Limits(uint32_t level) const {
  auto it = levels.find(level);
  if (it != levels.end()) return it->second;
  if (!levels.empty()) return levels.begin()->second;
  return LevelLimits{};
}

Config DefaultConfig() {
  Config c;
  c.listen.push_back(HostPort{"127.0.0.1", 9910});
  c.http = HostPort{"127.0.0.1", 9980};
  // The values follow the order of the struct's fields, from capacity to diskPassword, and the
  // fields after them keep their initializers. A new field placed among the first five would shift
  // these values.
  c.levels[1] = LevelLimits{1u << 30, 200, 100u << 20, 10, true};
  c.levels[2] = LevelLimits{2u << 30, 1000, 1u << 30, 50, true};
  c.levels[101] = LevelLimits{0xFFFFFFFFu, 5000, 0xFFFFFFFFu, 200, true};
  // The first level: no links and no portrait, small mails and play lists.
  LevelLimits& basic = c.levels[1];
  basic.links = false;
  basic.portrait = false;
  basic.playFiles = 10;
  basic.mailFileSize = 10u << 20;
  basic.mailbox = 100u << 20;
  c.levels[2].mailFileSize = 100u << 20;
  c.levels[2].mailbox = 1u << 30;
  c.serviceNotice = "欢迎使用网络硬盘。开通服务即表示您同意服务条款。";
  return c;
}

// The last colon splits, so a host with colons of its own stays whole: "::1:9910" gives "::1" and
// 9910. An empty host is refused. On failure *out is untouched.
bool ParseHostPort(const std::string& text, HostPort* out, std::string* error) {
  size_t colon = text.rfind(':');
  uint32_t port = 0;
  if (colon == std::string::npos || colon == 0 || !ParseU32(text.substr(colon + 1), &port) || port > 65535) {
    *error = "expected ADDR:PORT, got \"" + text + "\"";
    return false;
  }
  out->host = text.substr(0, colon);
  out->port = static_cast<uint16_t>(port);
  return true;
}

bool ApplyConfigText(const std::string& text, const std::string& name, Config* config, std::string* error) {
  std::stringstream in(text);
  std::string line;
  int number = 0;
  bool listenSeen = false;
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first = splits, so a value may hold more of them, as in "postgresql = host=db
    // dbname=kx". A # starts a comment only at the beginning of a line; after a value it is part
    // of that value.
    size_t eq = t.find('=');
    std::string why;
    if (eq == std::string::npos) {
      why = "expected key = value";
    } else if (ApplySetting(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), &listenSeen, config, &why)) {
      continue;
    }
    *error = name + ":" + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

bool LoadConfigFile(const std::string& path, bool required, Config* config, std::string* error) {
  // Opening an ifstream need not set errno, so it is cleared first; if it is still zero after a
  // failure, the message goes without a system reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int why = errno;
    // Only a file that does not exist may be passed over. One that is there but cannot be opened,
    // for lack of permission for example, is an error even when optional, so its settings are not
    // silently ignored.
    if (why == ENOENT && !required) return true;
    *error = path + ": cannot be read" + (why ? std::string(": ") + std::strerror(why) : std::string());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return ApplyConfigText(text.str(), path, config, error);
}

bool LoadServeConfig(const std::vector<std::string>& args, Config* config, std::string* error) {
  *config = DefaultConfig();
  std::string data;
  std::string configPath;
  // Flags wait here until the file has been read, wherever they stand on the command line;
  // otherwise the file would override them. --data and --config are needed to find the file, so
  // they are kept apart, the last of each winning.
  std::vector<std::pair<std::string, std::string>> flags;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--demo") {
      flags.emplace_back(a, "");
      continue;
    }
    if (a != "--data" && a != "--listen" && a != "--http" && a != "--ready-file" && a != "--config" &&
        a != "--log-level") {
      *error = "unknown option: " + a;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    if (a == "--data") {
      data = v;
    } else if (a == "--config") {
      configPath = v;
    } else {
      flags.emplace_back(a, v);
    }
  }
  if (data.empty()) {
    *error = "--data DIR is required";
    return false;
  }
  config->dataDir = data;
  struct stat st {};
  // When stat fails, as for a folder not made yet, this check passes; only an existing path of
  // another kind is refused.
  if (stat(data.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    *error = "--data " + data + ": not a folder";
    return false;
  }
  // The folder's own file is optional; one named on the command line must be there.
  const bool named = !configPath.empty();
  if (!named) configPath = data + "/kxdiskd.conf";
  if (!LoadConfigFile(configPath, named, config, error)) return false;
  // Separate from the flag used for the file's lines, so the first --listen replaces the file's
  // addresses instead of adding to them.
  bool listenSeen = false;
  for (const auto& [flag, value] : flags) {
    std::string why;
    bool ok = true;
    if (flag == "--demo") {
      config->demo = true;
    } else if (flag == "--ready-file") {
      config->readyFile = value;
    } else {
      // A flag without its dashes is the setting's key, "--http" giving "http"; --log-level needs
      // a case of its own because its key has an underscore.
      ok = ApplySetting(flag == "--log-level" ? "log_level" : flag.substr(2), value, &listenSeen, config, &why);
    }
    if (!ok) {
      *error = flag + ": " + why;
      return false;
    }
  }
  if (config->listen.empty()) {
    *error = "no --listen address";
    return false;
  }
  if (config->levels.empty()) {
    *error = "no account level is configured";
    return false;
  }
  // Only now are all levels known: in the file, open_level may stand before the level.N lines that
  // create the level it names.
  if (config->openLevel == 0 || !config->levels.count(config->openLevel)) {
    *error = "open_level must name a configured level";
    return false;
  }
  return true;
}

}  // namespace kx::server
