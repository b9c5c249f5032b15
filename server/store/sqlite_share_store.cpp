/*
 * Keeps which folders a user shares with which friends, works out what a viewer can reach through
 * them, and copies files between disks without copying content. The store's public methods here
 * take the mutex of the one connection, while the helpers for references, flags and tokens expect
 * the caller to hold it. Changes run in a transaction, so an early return undoes everything done
 * before it. Share rows can outlast a friendship, so the viewer's queries test for the friendship
 * each time. The tables for mail and portraits are made here too, since their contents count as
 * references when a blob is to be dropped.
 */
#include <algorithm>
#include <set>

#include "server/store/share_schema.h"
#include "server/store/sqlite.h"
#include "server/store/sqlite_rows.h"
#include "server/store/sqlite_store.h"
#include "server/store/system_folders.h"

namespace kx::server {
namespace {

// The last index is on files, a table not made here, so that table has to exist before this schema
// runs.
constexpr char kShareSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS shares(
  uin INTEGER NOT NULL,
  folder INTEGER NOT NULL,
  friend INTEGER NOT NULL,
  added INTEGER NOT NULL,
  PRIMARY KEY(uin, folder, friend));
CREATE INDEX IF NOT EXISTS shares_by_friend ON shares(friend, uin);
CREATE TABLE IF NOT EXISTS mail(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recipient INTEGER NOT NULL,
  sender INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  subject BLOB NOT NULL,
  message BLOB NOT NULL,
  size INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS mail_by_recipient ON mail(recipient, id);
CREATE TABLE IF NOT EXISTS mail_files(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  mail INTEGER NOT NULL,
  name BLOB NOT NULL,
  size INTEGER NOT NULL,
  blob TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS mail_files_by_mail ON mail_files(mail);
CREATE INDEX IF NOT EXISTS mail_files_by_blob ON mail_files(blob);
CREATE TABLE IF NOT EXISTS portraits(
  uin INTEGER PRIMARY KEY,
  blob TEXT NOT NULL,
  name BLOB NOT NULL,
  size INTEGER NOT NULL,
  set_time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS files_by_blob ON files(blob);
)sql";

// Shares count only while the two are friends.
constexpr char kLiveShare[] =
    "EXISTS(SELECT 1 FROM friends fr WHERE fr.uin = shares.uin AND fr.friend = shares.friend)";

}  // namespace

void CreateShareTables(SqliteDb& db) { db.Exec(kShareSchema); }

// Reduces the list to contents that no table refers to and drops their checksums. Call it after
// the rows are deleted and in the same transaction. A new table that holds blob ids must be added
// to this query, or its contents would be reported as free while in use. An id listed twice stays
// listed twice.
void SqliteStore::KeepUnreferenced(std::vector<std::string>* blobIds) {
  std::vector<std::string> keep;
  for (const std::string& id : *blobIds) {
    SqliteStmt s(*db_,
                 "SELECT EXISTS(SELECT 1 FROM files WHERE blob=?1) OR EXISTS(SELECT 1 FROM mail_files WHERE blob=?1) "
                 "OR EXISTS(SELECT 1 FROM portraits WHERE blob=?1) OR EXISTS(SELECT 1 FROM bin_files WHERE blob=?1)");
    s.BindText(1, id);
    if (s.Step() && s.Int(0) == 0) keep.push_back(id);
  }
  for (const std::string& id : keep) {
    SqliteStmt d(*db_, "DELETE FROM blob_sums WHERE blob=?1");
    d.BindText(1, id).Run();
  }
  blobIds->swap(keep);
}

// Works the flag out anew from the share rows for all folders of the user, so it must run after
// those rows have changed.
void SqliteStore::RefreshSharedFlags(uint32_t uin) {
  SqliteStmt u(*db_,
               "UPDATE folders SET attributes = CASE WHEN EXISTS(SELECT 1 FROM shares s WHERE s.uin = folders.uin "
               "AND s.folder = folders.id) THEN attributes | ?2 ELSE attributes & ~?2 END WHERE uin=?1");
  u.Bind(1, uin).Bind(2, ATTR_SHARED).Run();
}

// The delete is check and use in one: a token works once, for its own user and kind only. One that
// expires exactly at now is refused already.
bool SqliteStore::ConsumeIdentify(const std::vector<uint8_t>& hash, uint32_t uin, int64_t now) {
  SqliteStmt d(*db_, "DELETE FROM tokens WHERE hash=?1 AND kind=?2 AND uin=?3 AND expires > ?4");
  d.Bind(1, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
  d.Bind(2, static_cast<int64_t>(TokenKind::kIdentify)).Bind(3, uin).Bind(4, now).Run();
  return db_->Changes() == 1;
}

// All refusals that need no change come first, and the token is used only after every added user
// has proved to be a friend. The friend limit is tested last, on the result.
StoreStatus SqliteStore::ChangeShare(uint32_t uin, const ShareChange& change, int64_t now, uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (!DiskExists(uin)) return StoreStatus::kNoDisk;
  // The root lists itself as its own parent, which a friend's client drops.
  if (change.folder == kRootFolder) return StoreStatus::kSystemItem;
  if (!FolderLocked(uin, change.folder)) return StoreStatus::kNotFound;
  if (!change.added.empty()) {
    if (change.cancel) return StoreStatus::kWrongParent;
    for (uint32_t f : change.added) {
      SqliteStmt s(*db_, "SELECT 1 FROM friends WHERE uin=?1 AND friend=?2");
      s.Bind(1, uin).Bind(2, f);
      if (!s.Step()) return StoreStatus::kNotFriend;
    }
    if (!ConsumeIdentify(change.identifyHash, uin, now)) return StoreStatus::kBadToken;
  }
  if (change.cancel) {
    SqliteStmt d(*db_, "DELETE FROM shares WHERE uin=?1 AND folder=?2");
    d.Bind(1, uin).Bind(2, change.folder).Run();
  }
  for (uint32_t f : change.removed) {
    SqliteStmt d(*db_, "DELETE FROM shares WHERE uin=?1 AND folder=?2 AND friend=?3");
    d.Bind(1, uin).Bind(2, change.folder).Bind(3, f).Run();
  }
  // Runs after the removals, so a user named in both lists ends up with the share. IGNORE lets an
  // existing share keep its first added time.
  for (uint32_t f : change.added) {
    SqliteStmt i(*db_, "INSERT OR IGNORE INTO shares(uin, folder, friend, added) VALUES(?1, ?2, ?3, ?4)");
    i.Bind(1, uin).Bind(2, change.folder).Bind(3, f).Bind(4, now).Run();
  }
  SqliteStmt c(*db_, "SELECT COUNT(*) FROM shares WHERE uin=?1 AND folder=?2");
  c.Bind(1, uin).Bind(2, change.folder);
  c.Step();
  // Counting after the change lets a full folder swap friends: with a limit of 5 and 5 shares, one
  // removed and one added still passes. A refusal here rolls back the token's use as well, so it
  // can be tried again.
  if (static_cast<uint64_t>(c.Int(0)) > change.maxFriends) return StoreStatus::kTooManyFriends;
  RefreshSharedFlags(uin);
  *stamp = AdvanceStamp(uin, now);
  SqliteStmt m(*db_, "UPDATE folders SET mtime=?3 WHERE uin=?1 AND id=?2");
  m.Bind(1, uin).Bind(2, change.folder).Bind(3, *stamp).Run();
  t.Commit();
  return StoreStatus::kOk;
}

StoreStatus SqliteStore::ShareUsers(uint32_t uin, uint32_t folder, std::vector<uint32_t>* friends) {
  std::lock_guard<std::mutex> lock(mutex_);
  friends->clear();
  if (!FolderLocked(uin, folder)) return StoreStatus::kNotFound;
  SqliteStmt s(*db_, "SELECT friend FROM shares WHERE uin=?1 AND folder=?2 ORDER BY friend");
  s.Bind(1, uin).Bind(2, folder);
  while (s.Step()) friends->push_back(static_cast<uint32_t>(s.Int(0)));
  return StoreStatus::kOk;
}

// A share row alone is not enough: the friendship must still stand and the folder still exist.
std::vector<uint32_t> SqliteStore::Sharers(uint32_t viewer) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, (std::string("SELECT DISTINCT uin FROM shares WHERE friend=?1 AND ") + kLiveShare +
                      " AND EXISTS(SELECT 1 FROM folders f WHERE f.uin = shares.uin AND f.id = shares.folder) "
                      "ORDER BY uin")
                         .c_str());
  s.Bind(1, viewer);
  std::vector<uint32_t> out;
  while (s.Step()) out.push_back(static_cast<uint32_t>(s.Int(0)));
  return out;
}

void SqliteStore::ListShared(uint32_t owner, uint32_t viewer, std::vector<FolderRecord>* folders,
                             std::vector<FileRecord>* files) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders->clear();
  files->clear();
  // Used twice, alone to learn which folders are shared directly and as the start of the subtree
  // walk. Both need the owner as ?1 and the viewer as ?2.
  const std::string roots = std::string("SELECT folder FROM shares WHERE uin=?1 AND friend=?2 AND ") + kLiveShare;
  // UNION lists a folder once even if it is shared itself and also lies below another shared one.
  const std::string subtree = "WITH RECURSIVE sub(id) AS (" + roots +
                              " UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
                              "WHERE f.uin=?1 AND f.id != f.parent) ";
  std::set<uint32_t> sharedWithViewer;
  SqliteStmt r(*db_, roots.c_str());
  r.Bind(1, owner).Bind(2, viewer);
  while (r.Step()) sharedWithViewer.insert(static_cast<uint32_t>(r.Int(0)));
  SqliteStmt f(*db_,
               (subtree + "SELECT " + kFolderColumns + " FROM folders WHERE uin=?1 AND id IN sub ORDER BY id").c_str());
  f.Bind(1, owner).Bind(2, viewer);
  while (f.Step()) {
    FolderRecord folder = ReadFolder(f);
    // Whom else the owner shares with is none of the viewer's business.
    folder.attributes &= ~ATTR_SHARED;
    if (sharedWithViewer.count(folder.id)) folder.attributes |= ATTR_SHARED;
    folders->push_back(folder);
  }
  SqliteStmt g(*db_,
               (subtree + "SELECT " + kFileColumns + " FROM files WHERE uin=?1 AND parent IN sub ORDER BY id").c_str());
  g.Bind(1, owner).Bind(2, viewer);
  while (g.Step()) {
    FileRecord file = ReadFile(g);
    if (ReplacedKey(file).empty()) files->push_back(std::move(file));
  }
}

// Climbs from the folder to the root and looks for a share on the way. For folder 9 inside 4
// inside the root, up is 9, 4, 0, and a share of 4 is enough.
bool SqliteStore::CanRead(uint32_t owner, uint32_t viewer, uint32_t folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, (std::string("WITH RECURSIVE up(id) AS (SELECT ?3 UNION SELECT f.parent FROM folders f JOIN up "
                                  "ON f.id = up.id WHERE f.uin=?1 AND f.parent != f.id) "
                                  "SELECT 1 FROM shares WHERE uin=?1 AND friend=?2 AND folder IN up AND ") +
                      kLiveShare + " LIMIT 1")
                         .c_str());
  s.Bind(1, owner).Bind(2, viewer).Bind(3, folder);
  // The climb starts from the given number whether or not such a folder exists, so a leftover
  // share row could match a deleted folder; the lookup rules that out.
  return s.Step() && FolderLocked(owner, folder).has_value();
}

void SqliteStore::LeaveShares(uint32_t owner, uint32_t viewer, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  SqliteStmt d(*db_, "DELETE FROM shares WHERE uin=?1 AND friend=?2");
  d.Bind(1, owner).Bind(2, viewer).Run();
  // With nothing deleted the owner's stamp stays as it is.
  if (db_->Changes() == 0) return;
  RefreshSharedFlags(owner);
  AdvanceStamp(owner, now);
  t.Commit();
}

// Looks in all disks and pays no regard to shares; owner is set only when the file is found.
std::optional<FileRecord> SqliteStore::FindAnyFile(const std::string& key, uint32_t* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, "SELECT uin FROM files WHERE key=?1");
  s.Bind(1, key);
  if (!s.Step()) return std::nullopt;
  *owner = static_cast<uint32_t>(s.Int(0));
  return FileLocked(*owner, key);
}

// Whether uin may read the source is for the caller to settle; only its existence and state are
// checked here. The copy is charged at the source's full size although the content is shared.
StoreStatus SqliteStore::CopyFile(uint32_t uin, const CopyRequest& request, const FileLimits& limits, int64_t now,
                                  FileRecord* created, uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (!DiskExists(uin)) return StoreStatus::kNoDisk;
  std::optional<FileRecord> source = FileLocked(request.owner, request.key);
  if (!source) return StoreStatus::kNotFound;
  if (source->attributes & ATTR_PARTIAL) return StoreStatus::kIncomplete;
  // A link has no content; its copy would be an empty file outside the favorites.
  if (source->link) return StoreStatus::kSystemItem;
  if (!FolderLocked(uin, request.target)) return StoreStatus::kNotFound;
  if (StoreStatus charged = ChargeNewFile(uin, source->size, limits, now, nullptr); charged != StoreStatus::kOk) {
    return charged;
  }
  // Starts from the source row, so whatever is not set below carries over. The attributes are
  // cleared because they describe the file's state in the owner's disk.
  FileRecord f = *source;
  f.parent = request.target;
  f.attributes = 0;
  f.name = request.name;
  f.remark = request.remark;
  f.createTime = f.modifyTime = now;
  InsertFile(uin, &f);
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  *created = f;
  return StoreStatus::kOk;
}

}  // namespace kx::server
