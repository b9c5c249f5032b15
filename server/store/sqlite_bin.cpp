// The recycle bin and the checksums of contents. Items in the bin live in tables of their own,
// so that nothing that lists, finds or names items of a disk ever sees them.
#include <mutex>

#include "platform/textcodec.h"
#include "server/store/share_schema.h"
#include "server/store/sqlite.h"
#include "server/store/sqlite_rows.h"
#include "server/store/sqlite_store.h"
#include "util/text.h"

namespace kx::server {
namespace {

// Each deletion is one row of bin, and the rows it took along sit in bin_folders and bin_files
// with entry set to that row's id. A folder value of 0 marks a file entry, whose key is in file; a
// folder entry has the folder's id there and an empty file. AUTOINCREMENT never hands out an id
// twice, so a higher id is a later deletion, which the eviction and the listing rely on.
constexpr char kBinSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS bin(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uin INTEGER NOT NULL,
  folder INTEGER NOT NULL,
  file BLOB NOT NULL,
  replaced INTEGER NOT NULL,
  path BLOB NOT NULL,
  deleted INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bin_by_user ON bin(uin, path);
CREATE INDEX IF NOT EXISTS bin_by_time ON bin(deleted);
CREATE TABLE IF NOT EXISTS bin_folders(
  entry INTEGER NOT NULL,
  uin INTEGER NOT NULL,
  id INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  remark BLOB NOT NULL,
  attributes INTEGER NOT NULL,
  ctime INTEGER NOT NULL,
  mtime INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bin_folders_by_entry ON bin_folders(entry);
CREATE TABLE IF NOT EXISTS bin_files(
  entry INTEGER NOT NULL,
  id INTEGER NOT NULL,
  uin INTEGER NOT NULL,
  key BLOB NOT NULL,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  remark BLOB NOT NULL,
  description BLOB NOT NULL,
  extra BLOB NOT NULL,
  size INTEGER NOT NULL,
  aux_size INTEGER NOT NULL,
  attributes INTEGER NOT NULL,
  link INTEGER NOT NULL,
  blob TEXT NOT NULL,
  ctime INTEGER NOT NULL,
  mtime INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bin_files_by_entry ON bin_files(entry);
CREATE INDEX IF NOT EXISTS bin_files_by_blob ON bin_files(blob);
CREATE TABLE IF NOT EXISTS blob_sums(
  blob TEXT PRIMARY KEY,
  sha256 TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS blob_parts(
  blob TEXT NOT NULL,
  start INTEGER NOT NULL,
  size INTEGER NOT NULL,
  object TEXT NOT NULL,
  PRIMARY KEY(blob, start));
CREATE TABLE IF NOT EXISTS orphan_blobs(
  blob TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS link_rules(
  hash BLOB PRIMARY KEY,
  password TEXT NOT NULL,
  max_downloads INTEGER NOT NULL,
  downloads INTEGER NOT NULL);
)sql";

// The view borrows the vector's memory, so the vector has to outlive the bind call.
std::string_view HashBytes(const std::vector<uint8_t>& hash) {
  return std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
}

// The same list names the target columns and the selected ones, which keeps the two sides in step.
// A column added to folders but not here would be lost on the way through the bin.
constexpr char kFolderRow[] = "uin, id, parent, name, remark, attributes, ctime, mtime";
constexpr char kFileRow[] =
    "id, uin, key, parent, name, remark, description, extra, size, aux_size, attributes, link, blob, ctime, mtime";
// Expects the user as ?1 and the top folder as ?2, and the top folder itself is part of sub. UNION
// drops ids already seen, so the recursion ends even if parents form a loop; the last condition
// leaves out the root, which is its own parent.
constexpr char kSubtree[] =
    "WITH RECURSIVE sub(id) AS (SELECT ?2 UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
    "WHERE f.uin=?1 AND f.id != f.parent) ";

// Empty pieces are dropped: "a//b/" gives "a" and "b", and an empty path gives an empty list.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(std::move(part));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// "a (2).txt" for a file, "a (2)" for a folder.
std::string Suffixed(const std::string& name, bool isFile, int n) {
  const std::string tag = " (" + std::to_string(n) + ")";
  const size_t dot = isFile ? name.rfind('.') : std::string::npos;
  // A leading dot starts no extension, so ".profile" becomes ".profile (2)". Only the last dot
  // counts otherwise: "a.tar.gz" becomes "a.tar (2).gz".
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

void CreateBinTables(SqliteDb& db) { db.Exec(kBinSchema); }

// Zero turns the bin off for single files: BinFileLocked then refuses them. The lock is needed
// because that method reads the value under the same mutex.
void SqliteStore::SetBinDays(uint32_t days) {
  std::lock_guard<std::mutex> lock(mutex_);
  binDays_ = days;
}

// Climbs from the folder to the root collecting names, then joins them in reverse. With "b" inside
// "a" at the top level and the name "c.txt", up holds "b", "a" and the result is "a/b/c.txt". The
// root (0) adds nothing, so a top-level item is just its name.
std::string SqliteStore::PathLocked(uint32_t uin, uint32_t folder, const std::string& name) {
  std::vector<std::string> up;
  // The bound on depth ends the climb if damaged parents form a loop.
  for (int depth = 0; folder != 0 && depth < 100000; ++depth) {
    std::optional<FolderRecord> f = FolderLocked(uin, folder);
    // A missing ancestor cuts the path short there; the names found below it are still used.
    if (!f) break;
    up.push_back(f->name);
    if (f->parent == folder) break;
    folder = f->parent;
  }
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) path += *it + "/";
  return path + name;
}

// Moves one file row into the bin inside the caller's transaction. False means that nothing was
// moved, because the bin is off or the upload is unfinished, and the file is still in the disk.
// The user's used space is left alone: content in the bin stays charged until PurgeEntryLocked
// gives it back.
bool SqliteStore::BinFileLocked(uint32_t uin, const FileRecord& f, bool replaced, int64_t now) {
  if (binDays_ == 0 || (f.attributes & ATTR_PARTIAL) != 0) return false;
  SqliteStmt e(*db_,
               "INSERT INTO bin(uin, folder, file, replaced, path, deleted) VALUES(?1, 0, ?2, ?3, ?4, ?5)");
  e.Bind(1, uin).Bind(2, f.key).Bind(3, replaced ? 1 : 0).Bind(4, PathLocked(uin, f.parent, f.name)).Bind(5, now);
  e.Run();
  // Has to be read before the next insert, which would replace the connection's last id with that
  // of a bin_files row.
  const int64_t entry = db_->LastInsertId();
  SqliteStmt m(*db_, Sql("INSERT INTO bin_files(entry, ", kFileRow,
                         Sql(") SELECT ?3, ", kFileRow, " FROM files WHERE uin=?1 AND key=?2").c_str())
                         .c_str());
  m.Bind(1, uin).Bind(2, f.key).Bind(3, entry).Run();
  SqliteStmt d(*db_, "DELETE FROM files WHERE uin=?1 AND key=?2");
  d.Bind(1, uin).Bind(2, f.key).Run();
  return true;
}

// Copies the whole subtree into the bin but deletes only the finished files from the disk. The
// folder rows are still in place on return; the file statements need them, since each walks the
// subtree through folders again.
void SqliteStore::BinFolderLocked(uint32_t uin, const FolderRecord& folder, int64_t now) {
  SqliteStmt e(*db_,
               "INSERT INTO bin(uin, folder, file, replaced, path, deleted) VALUES(?1, ?2, x'', 0, ?3, ?4)");
  e.Bind(1, uin).Bind(2, folder.id).Bind(3, PathLocked(uin, folder.parent, folder.name)).Bind(4, now).Run();
  const int64_t entry = db_->LastInsertId();
  SqliteStmt f(*db_, (std::string(kSubtree) + "INSERT INTO bin_folders(entry, " + kFolderRow + ") SELECT ?3, " +
                      kFolderRow + " FROM folders WHERE uin=?1 AND id IN sub")
                         .c_str());
  f.Bind(1, uin).Bind(2, folder.id).Bind(3, entry).Run();
  // Unfinished uploads hold no content worth keeping: the caller drops them.
  SqliteStmt g(*db_, (std::string(kSubtree) + "INSERT INTO bin_files(entry, " + kFileRow + ") SELECT ?3, " +
                      kFileRow + " FROM files WHERE uin=?1 AND parent IN sub AND (attributes & 2) = 0")
                         .c_str());
  g.Bind(1, uin).Bind(2, folder.id).Bind(3, entry).Run();
  // The condition must stay the same as in the copy above. A file matched here but not there would
  // be deleted without a row in the bin.
  SqliteStmt d(*db_,
               (std::string(kSubtree) + "DELETE FROM files WHERE uin=?1 AND parent IN sub AND (attributes & 2) = 0")
                   .c_str());
  d.Bind(1, uin).Bind(2, folder.id).Run();
}

// Removes one entry for good and takes its size off the user's used space. The blob ids are
// appended, not filtered: another file may still share a content, so callers pass the list through
// KeepUnreferenced or queue it in orphan_blobs. An unknown entry changes nothing.
void SqliteStore::PurgeEntryLocked(int64_t entry, std::vector<std::string>* blobIds) {
  // The user is read from the entry itself because ExpireBin purges entries of all users in one
  // run.
  SqliteStmt u(*db_, "SELECT uin FROM bin WHERE id=?1");
  u.Bind(1, entry);
  if (!u.Step()) return;
  const uint32_t uin = static_cast<uint32_t>(u.Int(0));
  SqliteStmt b(*db_, "SELECT blob, size, link FROM bin_files WHERE entry=?1");
  b.Bind(1, entry);
  int64_t freed = 0;
  while (b.Step()) {
    std::string blob = b.Bytes(0);
    if (!blob.empty()) blobIds->push_back(blob);
    // Links are not counted. An entry with a file of 100 bytes and a link of size 50 frees 100.
    if (b.Int(2) == 0) freed += b.Int(1);
  }
  for (const char* sql : {"DELETE FROM bin_files WHERE entry=?1", "DELETE FROM bin_folders WHERE entry=?1",
                          "DELETE FROM bin WHERE id=?1"}) {
    SqliteStmt d(*db_, sql);
    d.Bind(1, entry).Run();
  }
  AddUsed(uin, -freed);
}

// Purges older entries, oldest first, until the needed bytes fit. It can run out of candidates
// before that and reports nothing, so the caller has to look at the used space again.
void SqliteStore::EvictLocked(uint32_t uin, uint64_t needed, uint64_t capacity, std::vector<std::string>* blobIds) {
  // The newest entry of each path is never given up for room.
  SqliteStmt s(*db_,
               "SELECT id FROM bin b WHERE uin=?1 AND EXISTS(SELECT 1 FROM bin n WHERE n.uin = b.uin AND "
               "n.path = b.path AND n.id > b.id) ORDER BY id");
  s.Bind(1, uin);
  // The ids are collected first, since purging deletes from the very table this query reads.
  std::vector<int64_t> candidates;
  while (s.Step()) candidates.push_back(s.Int(0));
  std::vector<std::string> gone;
  for (int64_t entry : candidates) {
    // Checked again before each purge, so no more is given up than needed. With 90 used, 20 needed
    // and a capacity of 100, purging an entry of 15 leaves 75 + 20 = 95 and the loop stops.
    if (UsedLocked(uin) + needed <= capacity) break;
    PurgeEntryLocked(entry, &gone);
  }
  if (blobIds) {
    blobIds->insert(blobIds->end(), gone.begin(), gone.end());
    return;
  }
  // Without a list to fill, the ids wait in orphan_blobs until ExpireBin collects them. IGNORE
  // covers a content that is queued already.
  for (const std::string& blob : gone) {
    SqliteStmt o(*db_, "INSERT OR IGNORE INTO orphan_blobs(blob) VALUES(?1)");
    o.BindText(1, blob).Run();
  }
}

// The size is the sum of an entry's files without links, 0 for a folder with none. The blob column
// is null for a folder entry, which leaves blobId unset.
std::vector<BinEntry> SqliteStore::ListBin(uint32_t uin) {
  std::vector<BinEntry> out;
  ReadDo([&](SqliteDb& db) {
    SqliteStmt s(db,
                 "SELECT b.id, b.folder, b.replaced, b.path, b.deleted, "
                 "(SELECT IFNULL(SUM(size), 0) FROM bin_files f WHERE f.entry = b.id AND f.link = 0), "
                 "(SELECT blob FROM bin_files f WHERE f.entry = b.id AND b.folder = 0 LIMIT 1) "
                 "FROM bin b WHERE uin=?1 ORDER BY id DESC");
    s.Bind(1, uin);
    while (s.Step()) {
      BinEntry e;
      e.id = s.Int(0);
      e.isFolder = s.Int(1) != 0;
      e.replaced = s.Int(2) != 0;
      e.path = s.Bytes(3);
      e.deleted = s.Int(4);
      e.size = static_cast<uint64_t>(s.Int(5));
      if (!s.IsNull(6)) e.blobId = s.Bytes(6);
      out.push_back(std::move(e));
    }
  });
  return out;
}

// Returns 0 on failure, which cannot be mistaken for a new folder because 0 is the root. The
// number comes from the disk's counter and not from the highest id in use, so a new folder does
// not take the id of one lying in the bin, and RestoreBin can put that one back under its old id.
uint32_t SqliteStore::MakeFolderLocked(uint32_t uin, uint32_t parent, const std::string& name, int64_t now) {
  SqliteStmt n(*db_, "SELECT next_folder FROM disks WHERE uin=?1");
  n.Bind(1, uin);
  if (!n.Step()) return 0;
  const int64_t id = n.Int(0);
  if (id >= kFolderNumberLimit) return 0;
  SqliteStmt u(*db_, "UPDATE disks SET next_folder = next_folder + 1 WHERE uin=?1");
  u.Bind(1, uin).Run();
  SqliteStmt i(*db_,
               "INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
               "VALUES(?1, ?2, ?3, ?4, x'', 0, ?5, ?5)");
  i.Bind(1, uin).Bind(2, id).Bind(3, parent).Bind(4, name).Bind(5, now).Run();
  return static_cast<uint32_t>(id);
}

// Puts an entry back at its recorded path, not under its old parent id, which may be gone. Rows
// return with their old ids and keys, so everything below the top item still points at the right
// parent; only the top item is then moved and renamed. Each early return rolls the transaction
// back, including folders made on the way, and leaves stamp and path unset.
StoreStatus SqliteStore::RestoreBin(uint32_t uin, int64_t entry, bool replaceCurrent, int64_t now, std::string* path,
                                    uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  SqliteStmt e(*db_, "SELECT folder, file, path FROM bin WHERE id=?1 AND uin=?2");
  e.Bind(1, entry).Bind(2, uin);
  if (!e.Step()) return StoreStatus::kNotFound;
  const uint32_t topFolder = static_cast<uint32_t>(e.Int(0));
  const std::string topFile = e.Bytes(1);
  std::vector<std::string> parts = SplitPath(e.Bytes(2));
  if (parts.empty()) return StoreStatus::kNotFound;
  const std::string name = parts.back();
  parts.pop_back();
  // The folders of the path, made again where they are gone.
  uint32_t parent = 0;
  for (const std::string& part : parts) {
    const std::string folded = FoldCase(part);
    uint32_t found = 0;
    SqliteStmt c(*db_, "SELECT id, name FROM folders WHERE uin=?1 AND parent=?2 AND id != parent ORDER BY id");
    c.Bind(1, uin).Bind(2, parent);
    // Names are compared with case folded, so "Docs" in the path finds an existing "docs". The
    // lowest id wins if several match.
    while (found == 0 && c.Step()) {
      if (FoldCase(c.Bytes(1)) == folded) found = static_cast<uint32_t>(c.Int(0));
    }
    if (found == 0) found = MakeFolderLocked(uin, parent, part, now);
    if (found == 0) return StoreStatus::kFolderLimit;
    parent = found;
  }
  const bool isFile = topFolder == 0;
  if (replaceCurrent && isFile) {
    // The current content becomes a version in its turn.
    const std::string folded = FoldCase(name);
    // Gathered before any is moved, because BinFileLocked deletes from the table being read.
    std::vector<FileRecord> current;
    SqliteStmt s(*db_, Sql("SELECT ", kFileColumns, " FROM files WHERE uin=?1 AND parent=?2").c_str());
    s.Bind(1, uin).Bind(2, parent);
    while (s.Step()) {
      FileRecord f = ReadFile(s);
      if (ReplacedKey(f).empty() && FoldCase(f.name) == folded) current.push_back(std::move(f));
    }
    for (const FileRecord& f : current) BinFileLocked(uin, f, true, now);
  }
  std::string finalName = name;
  // Must come before the rows are inserted. The suffix is built from the original name each time:
  // if "a.txt" is taken, "a (1).txt" is tried and then "a (2).txt", never "a (1) (2).txt".
  for (int n = 1; NameTaken(uin, parent, finalName, std::string()); ++n) finalName = Suffixed(name, isFile, n);
  SqliteStmt f(*db_, Sql("INSERT INTO folders(", kFolderRow,
                         ") SELECT uin, id, parent, name, remark, attributes & ~8, ctime, mtime FROM bin_folders "
                         "WHERE entry=?1")
                         .c_str());
  f.Bind(1, entry).Run();
  SqliteStmt g(*db_, Sql("INSERT INTO files(", kFileRow, Sql(") SELECT ", kFileRow, " FROM bin_files WHERE entry=?1").c_str())
                         .c_str());
  g.Bind(1, entry).Run();
  if (isFile) {
    SqliteStmt u(*db_, "UPDATE files SET parent=?3, name=?4 WHERE uin=?1 AND key=?2");
    u.Bind(1, uin).Bind(2, topFile).Bind(3, parent).Bind(4, finalName).Run();
  } else {
    SqliteStmt u(*db_, "UPDATE folders SET parent=?3, name=?4 WHERE uin=?1 AND id=?2");
    u.Bind(1, uin).Bind(2, topFolder).Bind(3, parent).Bind(4, finalName).Run();
  }
  // PurgeEntryLocked would not do here: it also takes the size off the used space, while this
  // content is in use again and was charged all along.
  for (const char* sql : {"DELETE FROM bin_files WHERE entry=?1", "DELETE FROM bin_folders WHERE entry=?1",
                          "DELETE FROM bin WHERE id=?1"}) {
    SqliteStmt d(*db_, sql);
    d.Bind(1, entry).Run();
  }
  *stamp = AdvanceStamp(uin, now);
  *path = PathLocked(uin, parent, finalName);
  t.Commit();
  return StoreStatus::kOk;
}

// An entry of 0 empties the user's whole bin. On return blobIds holds the contents that nothing
// refers to any more; an unknown entry gives kNotFound and an empty list.
StoreStatus SqliteStore::PurgeBin(uint32_t uin, int64_t entry, std::vector<std::string>* blobIds) {
  StoreStatus status = StoreStatus::kOk;
  // Emptying the bin is how a full disk gets room back.
  WithRoomDo([&]() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared inside the work, so that a repeated run would not add to the ids of the one before.
    blobIds->clear();
    SqliteTransaction t(*db_);
    std::vector<int64_t> entries;
    SqliteStmt s(*db_, "SELECT id FROM bin WHERE uin=?1 AND (?2 = 0 OR id = ?2)");
    s.Bind(1, uin).Bind(2, entry);
    while (s.Step()) entries.push_back(s.Int(0));
    status = entry != 0 && entries.empty() ? StoreStatus::kNotFound : StoreStatus::kOk;
    for (int64_t e : entries) PurgeEntryLocked(e, blobIds);
    // Has to follow the purge: rows in bin_files count as references, so run earlier it would keep
    // every purged content off the list.
    KeepUnreferenced(blobIds);
    t.Commit();
  });
  return status;
}

// Works across all users. The limit is exclusive: with before at 1000, an entry deleted at 999
// goes and one deleted at 1000 stays.
void SqliteStore::ExpireBin(int64_t before, std::vector<std::string>* blobIds) {
  WithRoomDo([&]() {
    std::lock_guard<std::mutex> lock(mutex_);
    blobIds->clear();
    SqliteTransaction t(*db_);
    std::vector<int64_t> entries;
    SqliteStmt s(*db_, "SELECT id FROM bin WHERE deleted < ?1");
    s.Bind(1, before);
    while (s.Step()) entries.push_back(s.Int(0));
    for (int64_t e : entries) PurgeEntryLocked(e, blobIds);
    // Picks up what EvictLocked queued. The queue can be emptied whole: a content that is still
    // referenced is dropped from the list now and comes up again when a later purge removes a bin
    // row that holds it.
    SqliteStmt o(*db_, "SELECT blob FROM orphan_blobs");
    while (o.Step()) blobIds->push_back(o.Bytes(0));
    db_->Exec("DELETE FROM orphan_blobs");
    KeepUnreferenced(blobIds);
    t.Commit();
  });
}

void SqliteStore::PutChecksum(const std::string& blobId, const std::string& sha256) {
  // Taken before the sync mode is changed, because the mode belongs to the shared connection.
  // Destructors run in reverse order, so full sync is back before another thread gets the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  // Made durable by the finish's commit that follows.
  RelaxedSync relaxed(*db_);
  SqliteStmt i(*db_, "INSERT OR REPLACE INTO blob_sums(blob, sha256) VALUES(?1, ?2)");
  i.BindText(1, blobId).BindText(2, sha256).Run();
}

// Replaces the whole row, so the download count becomes the one in rule, whatever had been counted
// before.
void SqliteStore::PutLinkRule(const std::vector<uint8_t>& hash, const LinkRule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt i(*db_,
               "INSERT OR REPLACE INTO link_rules(hash, password, max_downloads, downloads) VALUES(?1, ?2, ?3, ?4)");
  i.Bind(1, HashBytes(hash)).BindText(2, rule.passwordHash).Bind(3, rule.maxDownloads).Bind(4, rule.downloads).Run();
}

std::optional<LinkRule> SqliteStore::FindLinkRule(const std::vector<uint8_t>& hash) {
  std::optional<LinkRule> out;
  ReadDo([&](SqliteDb& db) {
    SqliteStmt s(db, "SELECT password, max_downloads, downloads FROM link_rules WHERE hash=?1");
    s.Bind(1, HashBytes(hash));
    if (!s.Step()) return;
    out = LinkRule{s.Bytes(0), static_cast<uint32_t>(s.Int(1)), static_cast<uint32_t>(s.Int(2))};
  });
  return out;
}

// Test and increment are one UPDATE, so two downloads at once cannot both take the last place.
// With a maximum of 3, three calls succeed and the fourth returns false; a maximum of 0 sets no
// limit. A hash without a rule returns false too.
bool SqliteStore::CountLinkDownload(const std::vector<uint8_t>& hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt u(*db_,
               "UPDATE link_rules SET downloads = downloads + 1 WHERE hash=?1 AND "
               "(max_downloads = 0 OR downloads < max_downloads)");
  u.Bind(1, HashBytes(hash)).Run();
  return db_->Changes() == 1;
}

std::optional<std::string> SqliteStore::Checksum(const std::string& blobId) {
  std::optional<std::string> out;
  ReadDo([&](SqliteDb& db) {
    SqliteStmt s(db, "SELECT sha256 FROM blob_sums WHERE blob=?1");
    s.BindText(1, blobId);
    if (s.Step()) out = s.Bytes(0);
  });
  return out;
}

}  // namespace kx::server
