// Plain records exchanged between the protocol handlers and the metadata store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/itemflags.h"

namespace kx::server {

// Attribute bits kept with items.
constexpr uint32_t ATTR_PARTIAL = 2;
// An own folder shared with friends.
constexpr uint32_t ATTR_SHARED = 8;
// What the client gives the system folders it adds itself; the server's own carry the same.
constexpr uint32_t kSystemFolderAttributes = 17;

// Server-made folder numbers stay below the friend-folder base the client reserves.
constexpr uint32_t kFirstUserFolder = 100;
constexpr uint32_t kFolderNumberLimit = 100000000;
constexpr int32_t kWholeDisk = -1;
// The client reads a reply's body length (length field minus 78) as a signed 32-bit value
// and asks for the rest of a file in one download reply, so no reply body, and no file,
// may reach 2 GiB minus 78 bytes: larger ones would break the client's framing.
constexpr uint32_t kMaxReplyBody = 0x7FFFFFFFu - 78;
constexpr uint32_t kMaxWireFileSize = kMaxReplyBody;

enum class StoreStatus {
  kOk,
  kNotFound,  // no such item of this user
  kExists,
  kSystemItem,  // system folders cannot be renamed, moved or deleted
  kIntoOwnSubtree,
  kWrongParent,  // the move names another folder than the item's parent
  kNotPartial,   // the file is already complete
  kNoSpace,
  kDailyLimit,
  kTooLarge,
  kFolderLimit,
  kNoDisk,          // the user has not opened the disk service
  kIncomplete,      // the file's content is not all stored
  kNotFriend,       // a share or mail names someone who is not a friend
  kBadToken,        // an identify text that is unknown, expired, used or of another user
  kTooManyFriends,  // beyond the level's friends per share
};

struct FolderRecord {
  uint32_t id = 0;
  uint32_t parent = 0;
  uint32_t attributes = 0;
  int64_t createTime = 0;
  int64_t modifyTime = 0;
  std::string name;  // GBK bytes as the client sent them
  std::string remark;
};

struct FileRecord {
  std::string key;  // printable, at most 30 bytes; zero-padded on the wire
  uint32_t parent = 0;
  uint32_t attributes = 0;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  bool link = false;  // favorites entry: no content, complete at creation
  std::string blobId;
  int64_t createTime = 0;
  int64_t modifyTime = 0;
  std::string name;
  std::string remark;
  std::string description;
  std::string extra;
};

// The key of the file that `f` will replace when its upload finishes; empty for any other file.
inline std::string ReplacedKey(const FileRecord& f) {
  constexpr size_t n = sizeof(kReplacesPrefix) - 1;
  if ((f.attributes & ATTR_PARTIAL) == 0 || f.extra.size() <= n || f.extra.compare(0, n, kReplacesPrefix) != 0) {
    return std::string();
  }
  return f.extra.substr(n);
}

struct NewFile {
  uint32_t parent = 0;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  bool link = false;
  std::string name;
  std::string description;
  std::string extra;
};

struct FileLimits {
  uint64_t capacity = 0;
  uint32_t dailyUploads = 0;
  uint32_t maxFileSize = 0;
};

// An item in a user's recycle bin: a deleted file or folder (with its subtree), or the old
// content of a file that an upload replaced.
struct BinEntry {
  int64_t id = 0;
  bool isFolder = false;
  bool replaced = false;  // an old version rather than a deletion
  std::string path;       // GBK names from below the root joined by '/'
  int64_t deleted = 0;
  uint64_t size = 0;      // bytes of content it holds
  std::string blobId;     // a file's content
};

struct DiskInfo {
  uint32_t stamp = 0;
  uint64_t usedSpace = 0;
};

// A file by key or a folder by number.
struct ItemRef {
  bool isFile = false;
  std::string key;
  uint32_t folder = 0;
};

struct UserRecord {
  uint32_t uin = 0;
  std::string nickname;      // UTF-8
  std::string passwordHash;  // HashSecret record
  uint32_t level = 0;        // 0: the disk service is not opened
  uint32_t image = 0;
  uint32_t gender = 2;  // 0 male, 1 female, 2 not given
  std::optional<std::string> diskPasswordHash;
};

struct FriendLink {
  uint32_t uin = 0;
  std::string group;  // UTF-8
};

// Links and play tokens name a file ("f:OWNER:KEY") or a mail attachment ("m:ID") in data.
enum class TokenKind { kLogin = 1, kValueAdded = 2, kIdentify = 3, kLink = 4, kPlay = 5 };

// What a protected download link asks before it serves: a password (a HashSecret record;
// empty: none) and a number of downloads (0: any).
struct LinkRule {
  std::string passwordHash;
  uint32_t maxDownloads = 0;
  uint32_t downloads = 0;
};

struct TokenRecord {
  TokenKind kind = TokenKind::kLogin;
  uint32_t uin = 0;
  int64_t expires = 0;
  std::string data;
};

}  // namespace kx::server
