/*
 * Keeps users, friends, sign-in tokens and each user's disk of folders and files in one SQLite
 * database. Changes go through the single connection db_ under mutex_, while most lookups go
 * through Read, which borrows a reader connection when there is one. A disk change opens a
 * transaction, checks the request, edits the rows, moves the disk's stamp forward and commits, so
 * a refusal that returns early leaves the data as it was. Calls that drop files hand back blob
 * ids, and the caller removes that content once the call has succeeded.
 */
#include "server/store/sqlite_store.h"

#include <cstdio>

#include "platform/textcodec.h"
#include "server/log.h"
#include "server/security/random.h"
#include "server/store/share_schema.h"
#include "server/store/sqlite.h"
#include "server/store/sqlite_readers.h"
#include "server/store/sqlite_rows.h"
#include "server/store/system_folders.h"
#include "util/text.h"

namespace kx::server {
namespace {

// IF NOT EXISTS leaves a table from an earlier run untouched, so a column added here reaches
// existing databases only through a step in MigrateLocked, as with disks.used. AUTOINCREMENT keeps
// the id of a deleted file from being given out again, and file keys are built from that id.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uin INTEGER PRIMARY KEY,
  nickname TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  level INTEGER NOT NULL,
  image INTEGER NOT NULL,
  gender INTEGER NOT NULL,
  disk_password TEXT,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS friends(
  uin INTEGER NOT NULL,
  friend INTEGER NOT NULL,
  grp TEXT NOT NULL,
  added INTEGER NOT NULL,
  PRIMARY KEY(uin, friend));
CREATE TABLE IF NOT EXISTS tokens(
  hash BLOB PRIMARY KEY,
  kind INTEGER NOT NULL,
  uin INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  data TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_by_user ON tokens(uin, kind, expires);
CREATE TABLE IF NOT EXISTS disks(
  uin INTEGER PRIMARY KEY,
  stamp INTEGER NOT NULL,
  next_folder INTEGER NOT NULL,
  created INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folders(
  uin INTEGER NOT NULL,
  id INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  remark BLOB NOT NULL,
  attributes INTEGER NOT NULL,
  ctime INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  PRIMARY KEY(uin, id));
CREATE TABLE IF NOT EXISTS files(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uin INTEGER NOT NULL,
  key BLOB NOT NULL UNIQUE,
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
CREATE INDEX IF NOT EXISTS files_by_parent ON files(uin, parent);
CREATE TABLE IF NOT EXISTS daily_uploads(
  uin INTEGER NOT NULL,
  day INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(uin, day));
)sql";

// This helper and the two below take the connection as a parameter, so the same query serves the
// writer inside a transaction and a borrowed reader.
bool DiskIn(SqliteDb& db, uint32_t uin) {
  SqliteStmt s(db, "SELECT 1 FROM disks WHERE uin=?1");
  s.Bind(1, uin);
  return s.Step();
}

// The column list and ReadFolder belong together: the reader takes the columns by position, so a
// change to one needs the other changed too. The same holds for kFileColumns and ReadFile.
std::optional<FolderRecord> FolderIn(SqliteDb& db, uint32_t uin, uint32_t id) {
  SqliteStmt s(db, Sql("SELECT ", kFolderColumns, " FROM folders WHERE uin=?1 AND id=?2").c_str());
  s.Bind(1, uin).Bind(2, id);
  if (!s.Step()) return std::nullopt;
  return ReadFolder(s);
}

// Matching on uin as well as key means that a key belonging to another user's file counts as not
// found, although keys are unique across the whole table.
std::optional<FileRecord> FileIn(SqliteDb& db, uint32_t uin, const std::string& key) {
  SqliteStmt s(db, Sql("SELECT ", kFileColumns, " FROM files WHERE uin=?1 AND key=?2").c_str());
  s.Bind(1, uin).Bind(2, key);
  if (!s.Step()) return std::nullopt;
  return ReadFile(s);
}

// A pending replacement stays out of sight until it takes its old file's place.
void AddListed(FileRecord f, std::vector<FileRecord>* files) {
  if (ReplacedKey(f).empty()) files->push_back(std::move(f));
}

// Printable, never beginning with "F" except for links, never ending in "FFFF".
std::string MakeFileKey(int64_t rowId, bool link) {
  // Row 42 gives K000000000042, or F000000000042 for a link. The zeros pad to twelve digits; a
  // larger id simply makes the key longer, and even the largest 64-bit id fits the buffer.
  char key[32];
  std::snprintf(key, sizeof(key), "%c%012lld", link ? 'F' : 'K', static_cast<long long>(rowId));
  return key;
}

}  // namespace

// Each connection to ":memory:" gets a private database, so a reader pool would see empty tables;
// readers_ stays null there and Read falls back to db_. The reserve gets an empty path in that
// case, and otherwise sits beside the database under the added suffix ".reserve".
SqliteStore::SqliteStore(const std::string& path)
    : db_(std::make_unique<SqliteDb>(path)),
      readers_(path == ":memory:" ? nullptr : std::make_unique<SqliteReaders>(path)),
      reserve_(path == ":memory:" ? "" : path + ".reserve") {
  // With a write-ahead log, readers go on seeing the last committed state while the writer works,
  // so the pooled connections need not wait for mutex_.
  db_->Exec("PRAGMA journal_mode=WAL");
  // A commit is on disk before the reply that reports it.
  db_->Exec("PRAGMA synchronous=FULL");
  db_->Exec(kSchema);
  CreateShareTables(*db_);
  CreateBinTables(*db_);
  // This comes after the tables are created because the migration alters disks and sums over both
  // files and bin_files.
  MigrateLocked();
  reserve_.Ensure();
}

// Runs a write and, if the disk proves full, gives up the reserve and runs it once more. The write
// may therefore run twice and has to start from scratch each time, taking the lock, opening its
// transaction and resetting its outputs inside the lambda. A second failure goes to the caller.
template <typename F>
auto SqliteStore::WithRoom(F&& write) -> decltype(write()) {
  reserve_.Ensure();
  try {
    return write();
  } catch (const SqliteError& e) {
    // Errors other than a full disk are passed on, and so is a full disk when there was no reserve
    // left to release, since a second try would meet the same lack of space.
    if (!e.IsFull() || !reserve_.Release()) throw;
    KXD_WARN("the disk is full: its reserve is given up so that deleting can free space");
    return write();
  }
}

// The template is defined in this source file and can't be instantiated elsewhere, so this wrapper
// offers the same retry to code that sees just the declaration. ReadDo does the same for Read.
void SqliteStore::WithRoomDo(const std::function<void()>& write) { WithRoom(write); }

// Defined here, where SqliteDb and SqliteReaders are complete types, because the unique_ptr
// members need that to delete them.
SqliteStore::~SqliteStore() = default;

// SQLite answers with the single row "ok" for a sound database and otherwise with one row for each
// problem, which are joined here with "; ". The lock is held for the whole scan, so writes wait
// until it ends.
std::string SqliteStore::IntegrityCheck() {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, "PRAGMA integrity_check");
  std::string out;
  while (s.Step()) {
    if (!out.empty()) out += "; ";
    out += s.Bytes(0);
  }
  return out;
}

// Takes no lock itself: it uses the writer connection, so the caller must already hold mutex_. The
// same goes for AdvanceStamp, AddUsed, NameTaken and the methods ending in Locked that work on
// db_, except DeleteLocked, which locks for itself.
bool SqliteStore::DiskExists(uint32_t uin) { return DiskIn(*db_, uin); }

// The stamp doubles as a time for the client, so it never falls behind the clock.
uint32_t SqliteStore::AdvanceStamp(uint32_t uin, int64_t now) {
  // The stamp rises by at least one on each change, even within one second. With stamp 100 and now
  // 200 it becomes 200; a second change at 200 gives 201; if the clock then falls back to 150, the
  // next is 202.
  SqliteStmt u(*db_, "UPDATE disks SET stamp = MAX(stamp + 1, ?2) WHERE uin=?1");
  u.Bind(1, uin).Bind(2, now).Run();
  SqliteStmt s(*db_, "SELECT stamp FROM disks WHERE uin=?1");
  s.Bind(1, uin);
  // A user without a disk row gets 0, because the update above matched nothing.
  return s.Step() ? static_cast<uint32_t>(s.Int(0)) : 0;
}

std::optional<FolderRecord> SqliteStore::FolderLocked(uint32_t uin, uint32_t id) { return FolderIn(*db_, uin, id); }

std::optional<FileRecord> SqliteStore::FileLocked(uint32_t uin, const std::string& key) {
  return FileIn(*db_, uin, key);
}

// Without a reader pool this locks mutex_, which isn't recursive, so code that already holds the
// lock must use the Locked lookups rather than FindFolder, FindFile or anything else built on
// Read.
template <typename F>
auto SqliteStore::Read(F&& read) -> decltype(read(std::declval<SqliteDb&>())) {
  if (!readers_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return read(*db_);
  }
  // The lease lives until the callback has returned, so what the callback returns must own its
  // data and not refer to the connection or its statements.
  SqliteReaders::Lease lease = readers_->Take();
  return read(lease.db());
}

// Brings an older database up to version 2 and does nothing on later starts. The column, the count
// and the version number share one transaction, so an interrupted run starts again from the old
// state.
void SqliteStore::MigrateLocked() {
  SqliteStmt v(*db_, "PRAGMA user_version");
  v.Step();
  if (v.Int(0) >= 2) return;
  SqliteTransaction t(*db_);
  // The version number alone doesn't tell whether the column is there: a new database has version
  // 0 too, yet its disks table was just created with the column, and adding it twice would fail.
  bool hasUsed = false;
  SqliteStmt c(*db_, "PRAGMA table_info(disks)");
  while (c.Step()) hasUsed = hasUsed || c.Bytes(1) == "used";
  if (!hasUsed) db_->Exec("ALTER TABLE disks ADD COLUMN used INTEGER NOT NULL DEFAULT 0");
  // Counted once here; from now on every change keeps the counter.
  db_->Exec(
      "UPDATE disks SET used = (SELECT IFNULL(SUM(size), 0) FROM files WHERE files.uin = disks.uin AND link=0) + "
      "(SELECT IFNULL(SUM(size), 0) FROM bin_files WHERE bin_files.uin = disks.uin AND link=0)");
  db_->Exec("PRAGMA user_version=2");
  t.Commit();
}

// Keeps disks.used in step with the rows; call it in the same transaction that adds or removes
// them. Links are left out of the figure by the callers, and files in the bin are part of it.
void SqliteStore::AddUsed(uint32_t uin, int64_t delta) {
  if (delta == 0) return;
  // The floor at zero matters because UsedLocked casts the value to unsigned: a used of 100 with a
  // delta of -150 is stored as 0, where -50 would read back as an enormous number.
  SqliteStmt u(*db_, "UPDATE disks SET used = MAX(used + ?2, 0) WHERE uin=?1");
  u.Bind(1, uin).Bind(2, delta).Run();
}

uint64_t SqliteStore::UsedLocked(uint32_t uin) {
  SqliteStmt s(*db_, "SELECT used FROM disks WHERE uin=?1");
  s.Bind(1, uin);
  return s.Step() ? static_cast<uint64_t>(s.Int(0)) : 0;
}

void SqliteStore::ReadDo(const std::function<void(SqliteDb&)>& read) { Read(read); }

// Can be called repeatedly, since an existing disk is left as it is. The disk row and its system
// folders are committed together, so no reader finds a disk with part of them.
void SqliteStore::EnsureDisk(uint32_t uin, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (DiskExists(uin)) return;
  // The time is bound once as ?2 and serves as both the creation time and the first stamp. Folder
  // numbers for the user begin at kFirstUserFolder.
  SqliteStmt d(*db_, "INSERT INTO disks(uin, stamp, next_folder, created) VALUES(?1, ?2, ?3, ?2)");
  d.Bind(1, uin).Bind(2, now).Bind(3, kFirstUserFolder).Run();
  for (size_t i = 0; i < kSystemFolderCount; ++i) {
    const SystemFolder& sf = kSystemFolders[i];
    SqliteStmt f(*db_,
                 "INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
                 "VALUES(?1, ?2, ?3, ?4, x'', ?5, ?6, ?6)");
    f.Bind(1, uin).Bind(2, sf.id).Bind(3, sf.parent).Bind(4, Gbk(sf.name)).Bind(5, kSystemFolderAttributes);
    f.Bind(6, now).Run();
  }
  t.Commit();
}

std::optional<DiskInfo> SqliteStore::GetDiskInfo(uint32_t uin) {
  return Read([&](SqliteDb& db) -> std::optional<DiskInfo> {
    // Both values come from one row in one statement, so the stamp belongs to the same state as
    // the used space.
    SqliteStmt s(db, "SELECT stamp, used FROM disks WHERE uin=?1");
    s.Bind(1, uin);
    if (!s.Step()) return std::nullopt;
    DiskInfo info;
    info.stamp = static_cast<uint32_t>(s.Int(0));
    info.usedSpace = static_cast<uint64_t>(s.Int(1));
    return info;
  });
}

// Lists the whole disk, or one folder with everything below it, the folder itself included. Both
// output lists are emptied first, so they stay empty when the disk or folder doesn't exist.
StoreStatus SqliteStore::List(uint32_t uin, int32_t folder, std::vector<FolderRecord>* folders,
                              std::vector<FileRecord>* files) {
  folders->clear();
  files->clear();
  return Read([&](SqliteDb& db) {
    // Folders and files from one snapshot.
    SqliteReadTransaction snapshot(db);
    if (!DiskIn(db, uin)) return StoreStatus::kNoDisk;
    if (folder == kWholeDisk) {
      // Rows are sorted by number and not by depth: a folder moved beneath a newer one comes
      // before its parent, so the caller can't count on seeing parents first.
      SqliteStmt f(db, Sql("SELECT ", kFolderColumns, " FROM folders WHERE uin=?1 ORDER BY id").c_str());
      f.Bind(1, uin);
      while (f.Step()) folders->push_back(ReadFolder(f));
      SqliteStmt g(db, Sql("SELECT ", kFileColumns, " FROM files WHERE uin=?1 ORDER BY id").c_str());
      g.Bind(1, uin);
      while (g.Step()) AddListed(ReadFile(g), files);
      return StoreStatus::kOk;
    }
    // The negative test has to come before the cast, which would turn -1 into 4294967295 and look
    // that up as a folder number.
    if (folder < 0 || !FolderIn(db, uin, static_cast<uint32_t>(folder))) return StoreStatus::kNotFound;
    // Starts with the requested folder and keeps adding the children of what was found: if 6 lies
    // in 5 and 7 in 6, asking for 5 gives 5, 6 and 7. UNION drops repeats, so the recursion ends
    // even if the parent links form a loop, and a folder that is its own parent isn't counted as
    // its own child.
    const char* subtree =
        "WITH RECURSIVE sub(id) AS (SELECT ?2 UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
        "WHERE f.uin=?1 AND f.id != f.parent) ";
    SqliteStmt f(
        db, (std::string(subtree) + "SELECT " + kFolderColumns + " FROM folders WHERE uin=?1 AND id IN sub ORDER BY id")
                .c_str());
    f.Bind(1, uin).Bind(2, folder);
    while (f.Step()) folders->push_back(ReadFolder(f));
    SqliteStmt g(
        db, (std::string(subtree) + "SELECT " + kFileColumns + " FROM files WHERE uin=?1 AND parent IN sub ORDER BY id")
                .c_str());
    g.Bind(1, uin).Bind(2, folder);
    while (g.Step()) AddListed(ReadFile(g), files);
    return StoreStatus::kOk;
  });
}

std::optional<FolderRecord> SqliteStore::FindFolder(uint32_t uin, uint32_t id) {
  return Read([&](SqliteDb& db) { return FolderIn(db, uin, id); });
}

std::optional<FileRecord> SqliteStore::FindFile(uint32_t uin, const std::string& key) {
  return Read([&](SqliteDb& db) { return FileIn(db, uin, key); });
}

// Gives the new folder the next number from the disk row. The output record is filled in after the
// commit, so a refusal leaves it unchanged.
StoreStatus SqliteStore::CreateFolder(uint32_t uin, uint32_t parent, const std::string& name, int64_t now,
                                      FolderRecord* created, uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (!DiskExists(uin)) return StoreStatus::kNoDisk;
  if (!FolderLocked(uin, parent)) return StoreStatus::kNotFound;
  // The empty last argument exempts no file, as stored keys are not empty.
  if (NameTaken(uin, parent, name, std::string())) return StoreStatus::kExists;
  SqliteStmt n(*db_, "SELECT next_folder FROM disks WHERE uin=?1");
  n.Bind(1, uin);
  n.Step();
  const int64_t id = n.Int(0);
  // The limit is tested before the counter moves. Deleting folders doesn't bring numbers back,
  // since the counter only goes up, so this can be reached with few folders left on the disk.
  if (id >= kFolderNumberLimit) return StoreStatus::kFolderLimit;
  SqliteStmt u(*db_, "UPDATE disks SET next_folder = next_folder + 1 WHERE uin=?1");
  u.Bind(1, uin).Run();
  SqliteStmt i(*db_,
               "INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
               "VALUES(?1, ?2, ?3, ?4, x'', 0, ?5, ?5)");
  i.Bind(1, uin).Bind(2, id).Bind(3, parent).Bind(4, name).Bind(5, now).Run();
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  created->id = static_cast<uint32_t>(id);
  created->parent = parent;
  created->attributes = 0;
  created->createTime = created->modifyTime = now;
  created->name = name;
  created->remark.clear();
  return StoreStatus::kOk;
}

// Adds either a link, which is complete at once and has no content or charge, or a partial file
// that gets a fresh blob id and waits for CompleteFile. For a replacement, the old file stays in
// place until then.
StoreStatus SqliteStore::CreateFile(uint32_t uin, const NewFile& file, const FileLimits& limits, int64_t now,
                                    FileRecord* created, uint32_t* stamp, std::vector<std::string>* blobIds) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobIds->clear();
  // A new file is partial: losing its record to a power cut loses nothing promised, and the
  // finish's commit makes it durable with its own.
  RelaxedSync relaxed(*db_);
  // Opened after relaxed, so when the function is left the transaction is destroyed first and the
  // relaxed setting last.
  SqliteTransaction t(*db_);
  // The caller removes what *blobIds names: a refusal rolls back what was dropped or emptied
  // for room, so it names nothing.
  struct NothingUnlessCommitted {
    std::vector<std::string>* ids;
    bool committed = false;
    ~NothingUnlessCommitted() {
      if (!committed) ids->clear();
    }
  } unlessCommitted{blobIds};
  if (!DiskExists(uin)) return StoreStatus::kNoDisk;
  if (!FolderLocked(uin, file.parent)) return StoreStatus::kNotFound;
  // A replacement names a listed file of its own name in its folder; any other third text
  // makes a plain file.
  std::string extra = file.extra;
  // The probe has the attributes and extra text that the row would be stored with, so ReplacedKey
  // judges the request in the same way as it will judge the stored record later.
  FileRecord probe;
  probe.attributes = ATTR_PARTIAL;
  probe.extra = extra;
  const std::string replaced = file.link ? std::string() : ReplacedKey(probe);
  std::optional<FileRecord> old = replaced.empty() ? std::nullopt : FileLocked(uin, replaced);
  // The old file must still be in the target folder, have the same name apart from case folding,
  // and not be a pending replacement itself.
  const bool replaces =
      old && old->parent == file.parent && ReplacedKey(*old).empty() && FoldCase(old->name) == FoldCase(file.name);
  // A reference that doesn't hold is erased. Left in the row, it would keep this file out of
  // listings and make CompleteFile treat it as a replacement. Extra text that names no key is
  // stored unchanged.
  if (!replaces && !replaced.empty()) extra.clear();
  if (replaces) {
    // A replacement started over: the earlier unfinished one goes.
    DeleteFilesWhere(uin, "extra=?2 AND (attributes & 2) != 0", extra, std::string(), blobIds);
  } else if (NameTaken(uin, file.parent, file.name, std::string())) {
    return StoreStatus::kExists;
  }
  if (!file.link) {
    // The full declared size is charged now, before any content arrives, so unfinished uploads
    // already hold their space. During a replacement the old and new file both count: an old file
    // of 40 and a new one of 50 take 90 until completion.
    if (StoreStatus charged = ChargeNewFile(uin, file.size, limits, now, blobIds); charged != StoreStatus::kOk) {
      return charged;
    }
  }
  FileRecord f;
  f.parent = file.parent;
  f.size = file.size;
  f.auxSize = file.auxSize;
  f.link = file.link;
  f.attributes = file.link ? 0 : ATTR_PARTIAL;
  f.blobId = file.link ? std::string() : RandomHex(16);
  f.createTime = f.modifyTime = now;
  f.name = file.name;
  f.description = file.description;
  f.extra = extra;
  InsertFile(uin, &f);
  KeepUnreferenced(blobIds);
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  // Set after Commit has returned, so the list is also cleared when the commit itself throws.
  unlessCommitted.committed = true;
  *created = f;
  return StoreStatus::kOk;
}

// Files and folders share one set of names within a parent, so both tables are searched. Pending
// replacements don't count, nor does the file whose key is exceptKey.
bool SqliteStore::NameTaken(uint32_t uin, uint32_t parent, const std::string& name, const std::string& exceptKey) {
  // Folding keeps the length, so only names of the same length are read.
  const std::string folded = FoldCase(name);
  // This is a length in bytes. SQLite's length() counts bytes for blobs but characters for text,
  // so names have to be stored as blobs for the comparison to find them.
  const int64_t length = static_cast<int64_t>(name.size());
  SqliteStmt f(*db_,
               Sql("SELECT ", kFileColumns, " FROM files WHERE uin=?1 AND parent=?2 AND length(name)=?3").c_str());
  f.Bind(1, uin).Bind(2, parent).Bind(3, length);
  while (f.Step()) {
    const FileRecord file = ReadFile(f);
    if (file.key != exceptKey && ReplacedKey(file).empty() && FoldCase(file.name) == folded) return true;
  }
  // A folder that is its own parent would otherwise show up among its own children and block its
  // own name there.
  SqliteStmt d(*db_, "SELECT name FROM folders WHERE uin=?1 AND parent=?2 AND id != parent AND length(name)=?3");
  d.Bind(1, uin).Bind(2, parent).Bind(3, length);
  while (d.Step()) {
    if (FoldCase(d.Bytes(0)) == folded) return true;
  }
  return false;
}

// The condition is pasted into the SQL, so it must be fixed text from the code, with user data
// passed as value and referred to as ?2. It is joined by AND, so a condition containing OR needs
// its own parentheses to stay within this user's files. An empty exceptKey spares nothing.
void SqliteStore::DeleteFilesWhere(uint32_t uin, const char* where, const std::string& value,
                                   const std::string& exceptKey, std::vector<std::string>* blobIds) {
  SqliteStmt b(*db_, Sql("SELECT blob, size, link FROM files WHERE uin=?1 AND key != ?3 AND ", where, "").c_str());
  b.Bind(1, uin).Bind(2, value).Bind(3, exceptKey);
  int64_t freed = 0;
  // Blob ids and sizes must be read before the rows go. The ids are added to the caller's list, so
  // several calls can gather into one, and links free no space because none was charged for them.
  while (b.Step()) {
    std::string blob = b.Bytes(0);
    if (!blob.empty()) blobIds->push_back(blob);
    if (b.Int(2) == 0) freed += b.Int(1);
  }
  AddUsed(uin, -freed);
  SqliteStmt d(*db_, Sql("DELETE FROM files WHERE uin=?1 AND key != ?3 AND ", where, "").c_str());
  d.Bind(1, uin).Bind(2, value).Bind(3, exceptKey).Run();
}

// Checks a new file against the limits and then books its size and one upload. It relies on the
// caller's transaction: a refusal after EvictLocked has run is undone because CreateFile returns
// without committing.
StoreStatus SqliteStore::ChargeNewFile(uint32_t uin, uint32_t size, const FileLimits& limits, int64_t now,
                                       std::vector<std::string>* blobIds) {
  const int64_t day = now / 86400;
  if (size > limits.maxFileSize || size > kMaxWireFileSize) return StoreStatus::kTooLarge;
  // A file larger than the whole capacity is refused before eviction, as no amount of clearing
  // could make it fit.
  if (size > limits.capacity) return StoreStatus::kNoSpace;
  if (UsedLocked(uin) + size > limits.capacity) EvictLocked(uin, size, limits.capacity, blobIds);
  // Measured again because eviction may not have freed enough. With capacity 100, used 90 and size
  // 20, it has to bring used down to 80 or less.
  if (UsedLocked(uin) + size > limits.capacity) return StoreStatus::kNoSpace;
  SqliteStmt count(*db_, "SELECT count FROM daily_uploads WHERE uin=?1 AND day=?2");
  count.Bind(1, uin).Bind(2, day);
  // With a limit of 3, the first three uploads leave the count at 3 and the fourth is refused. The
  // day is whole days of UTC, so the count starts over at midnight UTC.
  if (count.Step() && count.Int(0) >= limits.dailyUploads) return StoreStatus::kDailyLimit;
  // The day's first upload has no row yet and passes the test above, so a limit of zero needs its
  // own check.
  if (limits.dailyUploads == 0) return StoreStatus::kDailyLimit;
  SqliteStmt bump(*db_,
                  "INSERT INTO daily_uploads(uin, day, count) VALUES(?1, ?2, 1) "
                  "ON CONFLICT(uin, day) DO UPDATE SET count = count + 1");
  bump.Bind(1, uin).Bind(2, day).Run();
  AddUsed(uin, size);
  return StoreStatus::kOk;
}

// Inserts the row in two steps, because the key is made from the row id that SQLite assigns, and
// writes the final key back into the record. Both steps must be in the caller's transaction, so
// that other connections don't see the temporary key.
void SqliteStore::InsertFile(uint32_t uin, FileRecord* f) {
  SqliteStmt i(*db_,
               "INSERT INTO files(uin, key, parent, name, remark, description, extra, size, aux_size, attributes, "
               "link, blob, ctime, mtime) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  // A unique placeholder until the row number is known.
  i.Bind(1, uin).Bind(2, "tmp-" + RandomHex(8)).Bind(3, f->parent).Bind(4, f->name).Bind(5, f->remark);
  i.Bind(6, f->description).Bind(7, f->extra).Bind(8, f->size).Bind(9, f->auxSize).Bind(10, f->attributes);
  i.Bind(11, f->link ? 1 : 0).BindText(12, f->blobId).Bind(13, f->createTime).Bind(14, f->modifyTime).Run();
  const int64_t rowId = db_->LastInsertId();
  f->key = MakeFileKey(rowId, f->link);
  SqliteStmt k(*db_, "UPDATE files SET key=?2 WHERE id=?1");
  k.Bind(1, rowId).Bind(2, f->key).Run();
}

StoreStatus SqliteStore::Delete(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                                std::vector<std::string>* blobIds) {
  return WithRoom([&]() { return DeleteLocked(uin, item, now, stamp, blobIds); });
}

// Locks and opens its transaction here, inside the function that WithRoom may repeat. A second
// attempt therefore begins with a fresh transaction and an emptied blob list.
StoreStatus SqliteStore::DeleteLocked(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                                      std::vector<std::string>* blobIds) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobIds->clear();
  SqliteTransaction t(*db_);
  if (item.isFile) {
    std::optional<FileRecord> f = FileLocked(uin, item.key);
    if (!f) return StoreStatus::kNotFound;
    // When BinFileLocked doesn't take the file, it is deleted outright and its blob is reported.
    if (!BinFileLocked(uin, *f, false, now)) DeleteFilesWhere(uin, "key=?2", item.key, std::string(), blobIds);
    // Unfinished uploads meant to replace this file go with it, as they have nothing left to
    // replace.
    DeleteFilesWhere(uin, "extra=?2 AND (attributes & 2) != 0", kReplacesPrefix + item.key, std::string(), blobIds);
  } else {
    if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
    std::optional<FolderRecord> folder = FolderLocked(uin, item.folder);
    if (!folder) return StoreStatus::kNotFound;
    // Moves what is complete into the bin; the rest goes below.
    if (binDays_ > 0) BinFolderLocked(uin, *folder, now);
    // The subtree is worked out anew by each statement below from the folders table. That is why
    // the folders are deleted last: without their rows the recursion would find just the starting
    // number, and files and shares deeper down would be left behind.
    const char* subtree =
        "WITH RECURSIVE sub(id) AS (SELECT ?2 UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
        "WHERE f.uin=?1 AND f.id != f.parent) ";
    SqliteStmt b(*db_,
                 (std::string(subtree) + "SELECT blob, size, link FROM files WHERE uin=?1 AND parent IN sub").c_str());
    b.Bind(1, uin).Bind(2, item.folder);
    int64_t freed = 0;
    while (b.Step()) {
      std::string blob = b.Bytes(0);
      if (!blob.empty()) blobIds->push_back(blob);
      if (b.Int(2) == 0) freed += b.Int(1);
    }
    AddUsed(uin, -freed);
    SqliteStmt df(*db_, (std::string(subtree) + "DELETE FROM files WHERE uin=?1 AND parent IN sub").c_str());
    df.Bind(1, uin).Bind(2, item.folder).Run();
    SqliteStmt ds(*db_, (std::string(subtree) + "DELETE FROM shares WHERE uin=?1 AND folder IN sub").c_str());
    ds.Bind(1, uin).Bind(2, item.folder).Run();
    SqliteStmt dd(*db_, (std::string(subtree) + "DELETE FROM folders WHERE uin=?1 AND id IN sub").c_str());
    dd.Bind(1, uin).Bind(2, item.folder).Run();
  }
  // Copies, mail and portraits may still use the content.
  KeepUnreferenced(blobIds);
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  return StoreStatus::kOk;
}

// The item is looked up first because an UPDATE that matches no row still succeeds, and the stamp
// would advance for a change that didn't happen.
StoreStatus SqliteStore::Rename(uint32_t uin, const ItemRef& item, const std::string& name, int64_t now,
                                uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (item.isFile) {
    if (!FileLocked(uin, item.key)) return StoreStatus::kNotFound;
    SqliteStmt u(*db_, "UPDATE files SET name=?3, mtime=?4 WHERE uin=?1 AND key=?2");
    u.Bind(1, uin).Bind(2, item.key).Bind(3, name).Bind(4, now).Run();
  } else {
    if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
    if (!FolderLocked(uin, item.folder)) return StoreStatus::kNotFound;
    SqliteStmt u(*db_, "UPDATE folders SET name=?3, mtime=?4 WHERE uin=?1 AND id=?2");
    u.Bind(1, uin).Bind(2, item.folder).Bind(3, name).Bind(4, now).Run();
  }
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  return StoreStatus::kOk;
}

// Works like Rename but accepts system folders as well, whose names and places are fixed while
// their remarks may change.
StoreStatus SqliteStore::SetRemark(uint32_t uin, const ItemRef& item, const std::string& remark, int64_t now,
                                   uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (item.isFile) {
    if (!FileLocked(uin, item.key)) return StoreStatus::kNotFound;
    SqliteStmt u(*db_, "UPDATE files SET remark=?3, mtime=?4 WHERE uin=?1 AND key=?2");
    u.Bind(1, uin).Bind(2, item.key).Bind(3, remark).Bind(4, now).Run();
  } else {
    if (!FolderLocked(uin, item.folder)) return StoreStatus::kNotFound;
    SqliteStmt u(*db_, "UPDATE folders SET remark=?3, mtime=?4 WHERE uin=?1 AND id=?2");
    u.Bind(1, uin).Bind(2, item.folder).Bind(3, remark).Bind(4, now).Run();
  }
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  return StoreStatus::kOk;
}

// The caller names the folder it believes the item is in. If the item has been moved meanwhile,
// the answer is kWrongParent and nothing changes.
StoreStatus SqliteStore::Move(uint32_t uin, const ItemRef& item, uint32_t from, uint32_t to, int64_t now,
                              uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  if (!FolderLocked(uin, to)) return StoreStatus::kNotFound;
  if (item.isFile) {
    std::optional<FileRecord> f = FileLocked(uin, item.key);
    if (!f) return StoreStatus::kNotFound;
    if (f->parent != from) return StoreStatus::kWrongParent;
    SqliteStmt u(*db_, "UPDATE files SET parent=?3, mtime=?4 WHERE uin=?1 AND key=?2");
    u.Bind(1, uin).Bind(2, item.key).Bind(3, to).Bind(4, now).Run();
  } else {
    if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
    std::optional<FolderRecord> f = FolderLocked(uin, item.folder);
    if (!f) return StoreStatus::kNotFound;
    if (f->parent != from) return StoreStatus::kWrongParent;
    // Walk up from the target; meeting the folder means the target lies inside it.
    uint32_t walk = to;
    // With 11 inside 10 and 12 inside 11, moving 10 into 12 visits 12, 11 and then 10, and is
    // refused. Moving a folder into itself is caught on the first pass.
    for (int depth = 0;; ++depth) {
      if (walk == item.folder) return StoreStatus::kIntoOwnSubtree;
      std::optional<FolderRecord> up = FolderLocked(uin, walk);
      // The walk ends at a missing folder or at one that is its own parent. The depth bound stops
      // it from running forever if the stored parents form a loop.
      if (!up || up->parent == walk || depth > 100000) break;
      walk = up->parent;
    }
    SqliteStmt u(*db_, "UPDATE folders SET parent=?3, mtime=?4 WHERE uin=?1 AND id=?2");
    u.Bind(1, uin).Bind(2, item.folder).Bind(3, to).Bind(4, now).Run();
  }
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  return StoreStatus::kOk;
}

// Turns a partial file into a finished one and, for a replacement, clears the old file out of its
// place. The new file's size was charged on creation, so no space is booked here.
StoreStatus SqliteStore::CompleteFile(uint32_t uin, const std::string& key, int64_t now, uint32_t* stamp,
                                      std::vector<std::string>* blobIds) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobIds->clear();
  SqliteTransaction t(*db_);
  std::optional<FileRecord> f = FileLocked(uin, key);
  if (!f) return StoreStatus::kNotFound;
  // A second completion of the same file ends here, so the swap below can't run twice.
  if ((f->attributes & ATTR_PARTIAL) == 0) return StoreStatus::kNotPartial;
  const std::string replaced = ReplacedKey(*f);
  if (!replaced.empty()) {
    // The old file and the new one swap in one commit: the name always holds one whole content.
    // An old file renamed or moved away meanwhile is no longer in the way and stays.
    const std::string folded = FoldCase(f->name);
    // The keys are gathered first and handled after the scan, because SQLite leaves it undefined
    // what a running SELECT returns once rows of its table are changed.
    std::vector<std::string> gone;
    SqliteStmt s(*db_, Sql("SELECT ", kFileColumns, " FROM files WHERE uin=?1 AND parent=?2").c_str());
    s.Bind(1, uin).Bind(2, f->parent);
    while (s.Step()) {
      const FileRecord other = ReadFile(s);
      // The match is by current name and folder, not by the stored key, so a file that took the
      // name since the upload began is replaced too.
      if (other.key != key && ReplacedKey(other).empty() && FoldCase(other.name) == folded) gone.push_back(other.key);
    }
    for (const std::string& k : gone) {
      // The old content stays in the bin as a version of the path.
      std::optional<FileRecord> old = FileLocked(uin, k);
      if (!old || !BinFileLocked(uin, *old, true, now)) DeleteFilesWhere(uin, "key=?2", k, key, blobIds);
      // Other unfinished replacements of the same old file are dropped. Passing key as the
      // exception spares the file being completed, which carries the same extra text.
      DeleteFilesWhere(uin, "extra=?2 AND (attributes & 2) != 0", kReplacesPrefix + k, key, blobIds);
    }
  }
  // Clearing extra along with the partial flag ends the tie to the old file, and from this commit
  // on the record is listed under its name.
  SqliteStmt u(*db_, "UPDATE files SET attributes=?3, mtime=?4, extra=x'' WHERE uin=?1 AND key=?2");
  u.Bind(1, uin).Bind(2, key).Bind(3, f->attributes & ~ATTR_PARTIAL).Bind(4, now).Run();
  KeepUnreferenced(blobIds);
  *stamp = AdvanceStamp(uin, now);
  t.Commit();
  return StoreStatus::kOk;
}

StoreStatus SqliteStore::CreateUser(const UserRecord& user, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  SqliteStmt e(*db_, "SELECT 1 FROM users WHERE uin=?1");
  e.Bind(1, user.uin);
  if (e.Step()) return StoreStatus::kExists;
  SqliteStmt i(*db_,
               "INSERT INTO users(uin, nickname, password_hash, level, image, gender, disk_password, created) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  i.Bind(1, user.uin).BindText(2, user.nickname).BindText(3, user.passwordHash).Bind(4, user.level);
  i.Bind(5, user.image).Bind(6, user.gender);
  // No disk password is stored as NULL, so it stays distinct from an empty string; GetUser makes
  // the same distinction when it reads the column.
  if (user.diskPasswordHash) {
    i.BindText(7, *user.diskPasswordHash);
  } else {
    i.BindNull(7);
  }
  i.Bind(8, now).Run();
  t.Commit();
  return StoreStatus::kOk;
}

std::optional<UserRecord> SqliteStore::GetUser(uint32_t uin) {
  return Read([&](SqliteDb& db) -> std::optional<UserRecord> {
    SqliteStmt s(db,
                 "SELECT uin, nickname, password_hash, level, image, gender, disk_password FROM users WHERE uin=?1");
    s.Bind(1, uin);
    if (!s.Step()) return std::nullopt;
    UserRecord u;
    u.uin = static_cast<uint32_t>(s.Int(0));
    u.nickname = s.Bytes(1);
    u.passwordHash = s.Bytes(2);
    u.level = static_cast<uint32_t>(s.Int(3));
    u.image = static_cast<uint32_t>(s.Int(4));
    u.gender = static_cast<uint32_t>(s.Int(5));
    if (!s.IsNull(6)) u.diskPasswordHash = s.Bytes(6);
    return u;
  });
}

size_t SqliteStore::UserCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, "SELECT COUNT(*) FROM users");
  s.Step();
  return static_cast<size_t>(s.Int(0));
}

bool SqliteStore::SetLevel(uint32_t uin, uint32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt u(*db_, "UPDATE users SET level=?2 WHERE uin=?1");
  u.Bind(1, uin).Bind(2, level).Run();
  // SQLite counts the rows an UPDATE matched, even if the value was already the same, so true
  // means that the user exists. The count must be read under the lock, before another write on
  // this connection replaces it.
  return db_->Changes() == 1;
}

bool SqliteStore::SetDiskPassword(uint32_t uin, const std::optional<std::string>& hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt u(*db_, "UPDATE users SET disk_password=?2 WHERE uin=?1");
  u.Bind(1, uin);
  if (hash) {
    u.BindText(2, *hash);
  } else {
    u.BindNull(2);
  }
  u.Run();
  return db_->Changes() == 1;
}

// Stores one direction only: making two users friends of each other takes two calls. Adding an
// existing friend changes the group and keeps the original time and row, so the order given by
// Friends stays the same.
StoreStatus SqliteStore::AddFriend(uint32_t uin, uint32_t friendUin, const std::string& group, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt i(*db_,
               "INSERT INTO friends(uin, friend, grp, added) VALUES(?1, ?2, ?3, ?4) "
               "ON CONFLICT(uin, friend) DO UPDATE SET grp=excluded.grp");
  i.Bind(1, uin).Bind(2, friendUin).BindText(3, group).Bind(4, now).Run();
  return StoreStatus::kOk;
}

std::vector<FriendLink> SqliteStore::Friends(uint32_t uin) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, "SELECT friend, grp FROM friends WHERE uin=?1 ORDER BY rowid");
  s.Bind(1, uin);
  std::vector<FriendLink> out;
  while (s.Step()) out.push_back(FriendLink{static_cast<uint32_t>(s.Int(0)), s.Bytes(1)});
  return out;
}

bool SqliteStore::IsFriend(uint32_t uin, uint32_t friendUin) {
  return Read([&](SqliteDb& db) {
    SqliteStmt s(db, "SELECT 1 FROM friends WHERE uin=?1 AND friend=?2");
    s.Bind(1, uin).Bind(2, friendUin);
    return s.Step();
  });
}

void SqliteStore::PutToken(const std::vector<uint8_t>& hash, const TokenRecord& token) {
  // Signing in must work on a full disk too.
  WithRoom([&]() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Putting a token with a hash that is already stored replaces the earlier row, its kind, owner
    // and expiry included.
    SqliteStmt i(*db_, "INSERT OR REPLACE INTO tokens(hash, kind, uin, expires, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    i.Bind(1, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
    i.Bind(2, static_cast<int64_t>(token.kind)).Bind(3, token.uin).Bind(4, token.expires).BindText(5, token.data);
    i.Run();
  });
}

std::optional<TokenRecord> SqliteStore::FindToken(const std::vector<uint8_t>& hash, TokenKind kind, int64_t now) {
  return Read([&](SqliteDb& db) -> std::optional<TokenRecord> {
    // The kind is part of the match, so a token issued for one use isn't accepted for another. A
    // token with expires 1000 is found at 999 and no longer at 1000, the same moment from which
    // PurgeTokens may delete it.
    SqliteStmt s(db, "SELECT uin, expires, data FROM tokens WHERE hash=?1 AND kind=?2 AND expires > ?3");
    s.Bind(1, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
    s.Bind(2, static_cast<int64_t>(kind)).Bind(3, now);
    if (!s.Step()) return std::nullopt;
    TokenRecord t;
    t.kind = kind;
    t.uin = static_cast<uint32_t>(s.Int(0));
    t.expires = s.Int(1);
    t.data = s.Bytes(2);
    return t;
  });
}

bool SqliteStore::HasLiveToken(uint32_t uin, TokenKind kind, int64_t now) {
  return Read([&](SqliteDb& db) {
    // The index tokens_by_user covers uin, kind and expires in this order, so the check needs no
    // scan of the table.
    SqliteStmt s(db, "SELECT 1 FROM tokens WHERE uin=?1 AND kind=?2 AND expires > ?3 LIMIT 1");
    s.Bind(1, uin).Bind(2, static_cast<int64_t>(kind)).Bind(3, now);
    return s.Step();
  });
}

// The rules are deleted first because their query looks up the expired hashes in tokens. With the
// tokens already gone it would find none, and the rules would stay behind.
void SqliteStore::PurgeTokens(int64_t now) {
  WithRoom([&]() {
    std::lock_guard<std::mutex> lock(mutex_);
    SqliteTransaction t(*db_);
    // Only the rules of the tokens that go: a rule is put just before its token.
    SqliteStmt r(*db_, "DELETE FROM link_rules WHERE hash IN (SELECT hash FROM tokens WHERE expires <= ?1)");
    r.Bind(1, now).Run();
    SqliteStmt d(*db_, "DELETE FROM tokens WHERE expires <= ?1");
    d.Bind(1, now).Run();
    t.Commit();
  });
}

}  // namespace kx::server
