/*
 * Fills an empty store with sample users, friendships, folders, files and one share, and writes
 * the generated passwords to a text file in the data folder. SeedDemo drives the helpers in a
 * fixed order: the users come first, because the later steps refer to their numbers, and the
 * password file comes last. Each helper returns false on failure, and the first failure ends the
 * seeding.
 */
#include "server/accounts/demo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/textcodec.h"
#include "server/accounts/admin.h"
#include "server/config.h"
#include "server/security/random.h"
#include "server/security/secrets.h"
#include "server/store/blobstore.h"
#include "server/store/metadata_store.h"
#include "server/store/system_folders.h"

namespace kx::server {
namespace {

// A level of 0 makes SeedDemo skip EnsureDisk for that user.
struct DemoUser {
  uint32_t uin;
  const char* nickname;
  uint32_t level;
  uint32_t gender;
};

const DemoUser kUsers[] = {
    {10000, "公共资源", 1, 2},
    {10001, "张三", 2, 0},
    {10002, "李四", 1, 1},
    {10003, "王五", 0, 0},  // has not opened the disk service yet
};

// Both numbers refer to rows of kUsers, which SeedDemo has created by the time it walks the
// friendships.
struct DemoFriendship {
  uint32_t a;
  uint32_t b;
  const char* group;
};

const DemoFriendship kFriendships[] = {
    {10001, 10002, "我的好友"},
    {10001, 10003, "同事"},
    {10001, 10000, "公共资源"},
    {10002, 10000, "公共资源"},
};

// The record is created first because the store hands out the blob id in it. The content is then
// written under that id, and the file is completed last.
bool AddFile(MetadataStore& store, BlobStore& blobs, uint32_t uin, uint32_t parent, const char* name,
             const std::string& content, int64_t now) {
  NewFile nf;
  nf.parent = parent;
  nf.size = nf.auxSize = static_cast<uint32_t>(content.size());
  nf.name = Gbk(name);
  FileRecord f;
  uint32_t stamp = 0;
  const FileLimits unlimited{0xFFFFFFFFull, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<std::string> gone;
  if (store.CreateFile(uin, nf, unlimited, now, &f, &stamp, &gone) != StoreStatus::kOk) return false;
  BlobStore::Outcome opened;
  BlobFile out = blobs.OpenForWrite(f.blobId, 0, content.size(), &opened);
  // Close counts as part of the write, since a write error may surface only there.
  if (!out.IsOpen() || !out.Write(content.data(), content.size()) || !out.Close()) return false;
  // The sync comes before CompleteFile, so that a file is not marked complete while its bytes
  // could still be lost.
  return blobs.SyncBlob(f.blobId) == BlobStore::Outcome::kOk &&
         store.CompleteFile(uin, f.key, now, &stamp, &gone) == StoreStatus::kOk;
}

bool AddFolder(MetadataStore& store, uint32_t uin, uint32_t parent, const char* name, int64_t now, uint32_t* id) {
  FolderRecord folder;
  uint32_t stamp = 0;
  if (store.CreateFolder(uin, parent, Gbk(name), now, &folder, &stamp) != StoreStatus::kOk) return false;
  *id = folder.id;
  return true;
}

bool AddLink(MetadataStore& store, uint32_t uin, const char* name, const std::string& url, int64_t now) {
  NewFile nf;
  nf.parent = kFavoritesFolder;
  nf.link = true;
  nf.name = Gbk(name);
  nf.description = url;
  const std::string shortcut = "[InternetShortcut]\nURL=" + url + "\n";
  nf.size = nf.auxSize = static_cast<uint32_t>(shortcut.size());
  FileRecord f;
  uint32_t stamp = 0;
  std::vector<std::string> gone;
  return store.CreateFile(uin, nf, FileLimits{}, now, &f, &stamp, &gone) == StoreStatus::kOk;
}

// The public folder shared with both demo users that befriend it, through the path a client
// takes: an identify text for exactly those friends, used up by the change.
bool ShareWithFriends(MetadataStore& store, uint32_t owner, uint32_t folder, int64_t now) {
  // Only the hash goes to the store and into the change; the random bytes themselves are dropped
  // when the function returns.
  const std::vector<uint8_t> identify = RandomBytes(32);
  const std::vector<uint8_t> hash = TokenHash(identify.data(), identify.size());
  // The token expires 60 seconds after `now`, and its list names the same two users as
  // change.added below.
  store.PutToken(hash, TokenRecord{TokenKind::kIdentify, owner, now + 60, "10001,10002"});
  ShareChange change;
  change.folder = folder;
  change.added = {10001, 10002};
  change.identifyHash = hash;
  change.maxFriends = 2;
  uint32_t stamp = 0;
  return store.ChangeShare(owner, change, now, &stamp) == StoreStatus::kOk;
}

// Writes a temporary file beside the target and renames it, so that a reader finds either the old
// file or the complete new one.
bool WriteAccounts(const std::string& path, const std::string& text, std::string* error) {
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = temp + ": cannot be created";
    return false;
  }
  // The mode given to open applies only when the file is created, so fchmod also covers a leftover
  // temporary file. A short write counts as a failure, and the fsync comes before the rename.
  bool ok = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    *error = path + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

bool SeedDemo(MetadataStore& store, BlobStore& blobs, const Config& config, std::string* error) {
  if (store.UserCount() > 0) return true;
  const int64_t now = std::time(nullptr);
  std::string accounts = "# Demo accounts of this data folder: user number, password, nickname.\n";
  for (const DemoUser& u : kUsers) {
    const std::string password = RandomPassword(12);
    UserRecord user;
    user.uin = u.uin;
    user.nickname = u.nickname;
    user.level = u.level;
    user.gender = u.gender;
    // Gives 0 for user 10000 and 1 to 3 for the others.
    user.image = u.uin % 100;
    user.passwordHash = HashSecret(password, config.hashIterations);
    if (store.CreateUser(user, now) != StoreStatus::kOk) {
      *error = "demo user " + std::to_string(u.uin) + " cannot be created";
      return false;
    }
    if (u.level != 0) store.EnsureDisk(u.uin, now);
    accounts += std::to_string(u.uin) + "\t" + password + "\t" + u.nickname + "\n";
  }
  for (const DemoFriendship& f : kFriendships) {
    if (!MakeFriends(store, f.a, f.b, f.group, now, error)) return false;
  }
  uint32_t work = 0;
  uint32_t shared = 0;
  // The chain stops at the first failure and runs left to right, so `work` and `shared` are set
  // before the calls that use them as parents.
  const bool filled = AddFolder(store, 10001, 1, "工作资料", now, &work) &&
                      AddFile(store, blobs, 10001, work, "说明.txt", Gbk("这是演示用的网络硬盘。\r\n"), now) &&
                      AddFile(store, blobs, 10001, 2, "readme.txt", "Pictures go here.\r\n", now) &&
                      AddFile(store, blobs, 10001, 0, "hello.txt", "Hello from the demo disk.\r\n", now) &&
                      AddLink(store, 10001, "示例网站.url", "http://127.0.0.1/", now) &&
                      AddFolder(store, 10000, 0, "共享资料", now, &shared) &&
                      AddFile(store, blobs, 10000, shared, "欢迎.txt", Gbk("欢迎使用公共资源。\r\n"), now) &&
                      ShareWithFriends(store, 10000, shared, now) &&
                      AddFile(store, blobs, 10002, 1, "notes.txt", "A file of the second demo user.\r\n", now);
  if (!filled) {
    *error = "demo folders and files cannot be created";
    return false;
  }
  return WriteAccounts(config.dataDir + "/demo-accounts.txt", accounts, error);
}

}  // namespace kx::server
