#include "server/accounts/admin.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/textcodec.h"
#include "server/config.h"
#include "server/data_folder.h"
#include "server/security/secrets.h"
#include "server/store/open_metadata.h"

namespace kx::server {

const char kDefaultFriendGroup[] = "我的好友";

namespace {

// --name value pairs; false with a reason.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                  std::map<std::string, std::string>* out, std::string* error) {
  // Each round consumes a name and its value. The value is taken as it stands, even if it begins
  // with "--", and a repeated option keeps its last value.
  for (size_t i = 0; i < args.size(); ++i) {
    bool ok = false;
    for (const std::string& k : known) ok = ok || args[i] == "--" + k;
    if (!ok) {
      *error = "unknown option: " + args[i];
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = args[i] + " needs a value";
      return false;
    }
    (*out)[args[i].substr(2)] = args[i + 1];
    ++i;
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t* out) {
  // Ten digits at most keep strtoull far from overflow; the range check then refuses ten-digit
  // values such as 4294967296, one above the 32-bit maximum.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kxdiskd: %s\n", message.c_str());
  return 2;
}

bool OpenData(const std::string& dir, Config* config, std::unique_ptr<MetadataStore>* store, std::string* error) {
  *config = DefaultConfig();
  config->dataDir = dir;
  if (!PrepareDataFolder(dir, error)) return false;
  if (!LoadConfigFile(dir + "/kxdiskd.conf", false, config, error)) return false;
  try {
    *store = OpenMetadata(*config);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool MakeFriends(AccountStore& store, uint32_t a, uint32_t b, const std::string& group, int64_t now,
                 std::string* error) {
  if (a == b) {
    *error = "a user cannot be its own friend";
    return false;
  }
  if (!store.GetUser(a) || !store.GetUser(b)) {
    *error = "both users must exist";
    return false;
  }
  store.AddFriend(a, b, group, now);
  // The reverse entry is added only when absent, so a group that b already chose for a is kept.
  if (!store.IsFriend(b, a)) store.AddFriend(b, a, kDefaultFriendGroup, now);
  return true;
}

int RunUserAdd(const std::vector<std::string>& args) {
  std::map<std::string, std::string> o;
  std::string error;
  if (!ParseOptions(args, {"data", "uin", "password-file", "nickname", "level", "image", "gender"}, &o, &error)) {
    return Fail(error);
  }
  for (const char* required : {"data", "uin", "password-file", "nickname", "level"}) {
    if (!o.count(required)) return Fail(std::string("useradd needs --") + required);
  }
  UserRecord user;
  if (!ParseNumber(o["uin"], &user.uin) || user.uin == 0) return Fail("--uin is a positive 32-bit number");
  if (!ParseNumber(o["level"], &user.level)) return Fail("--level is a number");
  if (o.count("image") && !ParseNumber(o["image"], &user.image)) return Fail("--image is a number");
  if (o.count("gender") && (!ParseNumber(o["gender"], &user.gender) || user.gender > 2)) {
    return Fail("--gender is 0, 1 or 2");
  }
  user.nickname = o["nickname"];
  std::string gbk;
  if (user.nickname.empty() || user.nickname.size() > 64 || !Utf8ToGbk(user.nickname, &gbk)) {
    return Fail("--nickname must be 1 to 64 bytes of UTF-8 text that GBK can hold");
  }
  std::ifstream in(o["password-file"], std::ios::binary);
  if (!in) return Fail(o["password-file"] + ": cannot be read");
  std::string password;
  std::getline(in, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  if (password.empty()) return Fail("the password file holds no password");

  Config config;
  std::unique_ptr<MetadataStore> store;
  if (!OpenData(o["data"], &config, &store, &error)) return Fail(error);
  if (user.level != 0 && !config.levels.count(user.level)) {
    return Fail("level " + o["level"] + " is not configured");
  }
  user.passwordHash = HashSecret(password, config.hashIterations);
  const int64_t now = std::time(nullptr);
  if (store->CreateUser(user, now) == StoreStatus::kExists) return Fail("user " + o["uin"] + " exists");
  if (user.level != 0) store->EnsureDisk(user.uin, now);
  std::printf("user %u added\n", user.uin);
  return 0;
}

int RunFriend(const std::vector<std::string>& args) {
  std::map<std::string, std::string> o;
  std::string error;
  if (!ParseOptions(args, {"data", "uin", "with", "group"}, &o, &error)) return Fail(error);
  for (const char* required : {"data", "uin", "with"}) {
    if (!o.count(required)) return Fail(std::string("friend needs --") + required);
  }
  uint32_t a = 0;
  uint32_t b = 0;
  if (!ParseNumber(o["uin"], &a) || !ParseNumber(o["with"], &b)) return Fail("--uin and --with are user numbers");
  const std::string group = o.count("group") ? o["group"] : kDefaultFriendGroup;
  if (group.empty() || group.size() > 64) return Fail("--group must be 1 to 64 bytes");
  Config config;
  std::unique_ptr<MetadataStore> store;
  if (!OpenData(o["data"], &config, &store, &error)) return Fail(error);
  if (!MakeFriends(*store, a, b, group, std::time(nullptr), &error)) return Fail(error);
  std::printf("%u and %u are friends\n", a, b);
  return 0;
}

}  // namespace kx::server
