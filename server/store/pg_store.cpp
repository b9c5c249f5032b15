/*
 * Keeps users, friends, tokens, attempt counts and disks with their folders and files on
 * PostgreSQL. The constructor brings the schema up to date before any other method can run. A
 * change to a disk locks its row, checks, writes, advances the stamp and commits; returning
 * without Commit undoes it all. CreateFile adds an uploaded file as partial and CompleteFile makes
 * it whole, swapping out the file it replaces. The running total in `disks.used` moves with the
 * file rows in the same transaction, and blobs of removed rows go through KeepUnreferenced before
 * they reach the caller.
 */
#include "server/store/pg_store.h"

#include <algorithm>
#include <cstdio>

#include "platform/textcodec.h"
#include "server/security/random.h"
#include "server/store/pg.h"
#include "server/store/pg_rows.h"
#include "server/store/system_folders.h"
#include "util/text.h"

namespace kx::server {
namespace {

using namespace pgrows;

// Each entry brings the schema one version further; a new node applies what its database lacks.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE users(
  uin bigint PRIMARY KEY,
  nickname bytea NOT NULL,
  password_hash text NOT NULL,
  level bigint NOT NULL,
  image bigint NOT NULL,
  gender bigint NOT NULL,
  disk_password text,
  created bigint NOT NULL);
CREATE TABLE friends(
  seq bigserial NOT NULL,
  uin bigint NOT NULL,
  friend bigint NOT NULL,
  grp bytea NOT NULL,
  added bigint NOT NULL,
  PRIMARY KEY(uin, friend));
CREATE TABLE tokens(
  hash bytea PRIMARY KEY,
  kind bigint NOT NULL,
  uin bigint NOT NULL,
  expires bigint NOT NULL,
  data bytea NOT NULL);
CREATE INDEX tokens_by_user ON tokens(uin, kind, expires);
CREATE INDEX tokens_by_expiry ON tokens(expires);
CREATE TABLE disks(
  uin bigint PRIMARY KEY,
  stamp bigint NOT NULL,
  next_folder bigint NOT NULL,
  created bigint NOT NULL);
CREATE TABLE folders(
  uin bigint NOT NULL,
  id bigint NOT NULL,
  parent bigint NOT NULL,
  name bytea NOT NULL,
  remark bytea NOT NULL,
  attributes bigint NOT NULL,
  ctime bigint NOT NULL,
  mtime bigint NOT NULL,
  PRIMARY KEY(uin, id));
CREATE INDEX folders_by_parent ON folders(uin, parent);
CREATE TABLE files(
  id bigserial PRIMARY KEY,
  uin bigint NOT NULL,
  key text NOT NULL UNIQUE,
  parent bigint NOT NULL,
  name bytea NOT NULL,
  remark bytea NOT NULL,
  description bytea NOT NULL,
  extra bytea NOT NULL,
  size bigint NOT NULL,
  aux_size bigint NOT NULL,
  attributes bigint NOT NULL,
  link bigint NOT NULL,
  blob text NOT NULL,
  ctime bigint NOT NULL,
  mtime bigint NOT NULL);
CREATE INDEX files_by_parent ON files(uin, parent);
CREATE INDEX files_by_blob ON files(blob);
CREATE INDEX files_by_extra ON files(uin, extra);
CREATE TABLE daily_uploads(
  uin bigint NOT NULL,
  day bigint NOT NULL,
  count bigint NOT NULL,
  PRIMARY KEY(uin, day));
CREATE TABLE shares(
  uin bigint NOT NULL,
  folder bigint NOT NULL,
  friend bigint NOT NULL,
  added bigint NOT NULL,
  PRIMARY KEY(uin, folder, friend));
CREATE INDEX shares_by_friend ON shares(friend, uin);
CREATE TABLE mail(
  id bigserial PRIMARY KEY,
  recipient bigint NOT NULL,
  sender bigint NOT NULL,
  sent bigint NOT NULL,
  subject bytea NOT NULL,
  message bytea NOT NULL,
  size bigint NOT NULL);
CREATE INDEX mail_by_recipient ON mail(recipient, id);
CREATE TABLE mail_files(
  id bigserial PRIMARY KEY,
  mail bigint NOT NULL,
  name bytea NOT NULL,
  size bigint NOT NULL,
  blob text NOT NULL);
CREATE INDEX mail_files_by_mail ON mail_files(mail);
CREATE INDEX mail_files_by_blob ON mail_files(blob);
CREATE TABLE portraits(
  uin bigint PRIMARY KEY,
  blob text NOT NULL,
  name bytea NOT NULL,
  size bigint NOT NULL,
  set_time bigint NOT NULL);
CREATE INDEX portraits_by_blob ON portraits(blob);
)sql",
    R"sql(
CREATE TABLE throttles(
  name bytea PRIMARY KEY,
  failures bigint NOT NULL,
  last bigint NOT NULL);
CREATE INDEX throttles_by_last ON throttles(last);
)sql",
    R"sql(
ALTER TABLE disks ADD COLUMN used bigint NOT NULL DEFAULT 0;
UPDATE disks SET used = (SELECT COALESCE(SUM(size), 0) FROM files WHERE files.uin = disks.uin AND link=0);
CREATE TABLE bin(
  id bigserial PRIMARY KEY,
  uin bigint NOT NULL,
  folder bigint NOT NULL,
  file text NOT NULL,
  replaced bigint NOT NULL,
  path bytea NOT NULL,
  deleted bigint NOT NULL);
CREATE INDEX bin_by_user ON bin(uin, path);
CREATE INDEX bin_by_time ON bin(deleted);
CREATE TABLE bin_folders(
  entry bigint NOT NULL,
  uin bigint NOT NULL,
  id bigint NOT NULL,
  parent bigint NOT NULL,
  name bytea NOT NULL,
  remark bytea NOT NULL,
  attributes bigint NOT NULL,
  ctime bigint NOT NULL,
  mtime bigint NOT NULL);
CREATE INDEX bin_folders_by_entry ON bin_folders(entry);
CREATE TABLE bin_files(
  entry bigint NOT NULL,
  id bigint NOT NULL,
  uin bigint NOT NULL,
  key text NOT NULL,
  parent bigint NOT NULL,
  name bytea NOT NULL,
  remark bytea NOT NULL,
  description bytea NOT NULL,
  extra bytea NOT NULL,
  size bigint NOT NULL,
  aux_size bigint NOT NULL,
  attributes bigint NOT NULL,
  link bigint NOT NULL,
  blob text NOT NULL,
  ctime bigint NOT NULL,
  mtime bigint NOT NULL);
CREATE INDEX bin_files_by_entry ON bin_files(entry);
CREATE INDEX bin_files_by_blob ON bin_files(blob);
CREATE TABLE blob_sums(
  blob text PRIMARY KEY,
  sha256 text NOT NULL);
CREATE TABLE orphan_blobs(
  blob text PRIMARY KEY);
CREATE TABLE link_rules(
  hash bytea PRIMARY KEY,
  password text NOT NULL,
  max_downloads bigint NOT NULL,
  downloads bigint NOT NULL);
)sql",
    // The parts of contents in an object store.
    R"sql(
CREATE TABLE IF NOT EXISTS blob_parts(
  blob text NOT NULL,
  start bigint NOT NULL,
  size bigint NOT NULL,
  object text NOT NULL,
  PRIMARY KEY(blob, start));
)sql",
};
// The version is the number of entries, four here, so new steps belong at the end. A database that
// has run an entry does not run it again, so editing an old one would reach new databases only.
constexpr int kSchemaVersion = static_cast<int>(sizeof(kMigrations) / sizeof(kMigrations[0]));

// Any number, the same on every node: it names the lock that migrations are applied under.
constexpr char kMigrationLock[] = "7100290035";

// Prefix for statements on a folder and all below it: $1 is the user, $2 the folder, and the
// statement after it reads `sub`. The given id is in the set even if no such folder exists. UNION
// stops at ids already seen, and the root is not taken for its own child.
constexpr char kSubtree[] =
    "WITH RECURSIVE sub(id) AS (SELECT $2::bigint UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
    "WHERE f.uin=$1 AND f.id != f.parent) ";

// The listing rule for files: an unfinished replacement stays hidden while the file it replaces is
// shown.
void AddListed(FileRecord f, std::vector<FileRecord>* files) {
  if (ReplacedKey(f).empty()) files->push_back(std::move(f));
}

// Printable, never beginning with "F" except for links, never ending in "FFFF".
std::string MakeFileKey(int64_t rowId, bool link) {
  // Row 42 gives K000000000042, as a link F000000000042. Numbers beyond twelve digits are written
  // in full, and even the longest 64-bit one fits the buffer.
  char key[32];
  std::snprintf(key, sizeof(key), "%c%012lld", link ? 'F' : 'K', static_cast<long long>(rowId));
  return key;
}

// Releases the session-level advisory lock however the migration ends.
class MigrationLock {
 public:
  // Waits until a node that is migrating has finished. The lock belongs to the session because
  // each migration step has its own transaction, and a transaction-level lock would end with the
  // first COMMIT.
  explicit MigrationLock(PgConn& c) : c_(c) { c_.Exec((std::string("SELECT pg_advisory_lock(") + kMigrationLock + ")").c_str()); }
  ~MigrationLock() {
    // With the connection gone the server ends the session and frees the lock itself.
    if (c_.Broken()) return;
    try {
      // An exception must not leave the destructor: it may be running while a failed migration is
      // already being thrown.
      c_.Exec((std::string("SELECT pg_advisory_unlock(") + kMigrationLock + ")").c_str());
    } catch (const PgError&) {
    }
  }
  MigrationLock(const MigrationLock&) = delete;
  MigrationLock& operator=(const MigrationLock&) = delete;

 private:
  // Not owned; the connection has to outlive the lock.
  PgConn& c_;
};

}  // namespace

PgStore::PgStore(const std::string& conninfo, size_t connections)
    : pool_(std::make_unique<PgPool>(conninfo, connections)) {
  // A failure here throws out of the constructor, so no store exists on a schema that does not
  // fit.
  Migrate();
}

PgStore::~PgStore() = default;

int PgStore::SchemaVersion() { return kSchemaVersion; }

// Runs the missing steps in order, one transaction each. The version is read under the lock, so a
// node that waited for another finds the work done and runs nothing.
void PgStore::Migrate() {
  PgPool::Lease lease = pool_->Take();
  PgConn& c = lease.conn();
  // Declared after the lease, so the lock is released before the connection goes back to the pool.
  MigrationLock lock(c);
  c.Exec("CREATE TABLE IF NOT EXISTS kxdiskd_schema(version integer NOT NULL)");
  // A new database has no rows here and counts as version 0.
  PgResult v = c.Run("SELECT COALESCE(MAX(version), 0) FROM kxdiskd_schema");
  const int have = static_cast<int>(v.Int(0, 0));
  // An older program must not write to tables whose layout it does not know.
  if (have > kSchemaVersion) {
    throw PgError("postgresql: the database has schema version " + std::to_string(have) + ", newer than this kxdiskd's " +
                  std::to_string(kSchemaVersion));
  }
  // Step n is entry n-1: a database at version 2 runs entries 2 and 3 and records versions 3 and
  // 4.
  for (int next = have + 1; next <= kSchemaVersion; ++next) {
    c.Exec("BEGIN");
    try {
      c.Exec(kMigrations[next - 1]);
      // PostgreSQL rolls back table changes too, so step and version number stand or fall
      // together; a failed start resumes at the step that failed.
      c.Run("INSERT INTO kxdiskd_schema(version) VALUES($1::integer)", {PgInt(next)});
      c.Exec("COMMIT");
    } catch (...) {
      // A failed transaction refuses further statements until it is rolled back; without this the
      // unlock in the MigrationLock destructor would fail as well.
      if (!c.Broken()) c.Exec("ROLLBACK");
      throw;
    }
  }
}

// Makes the disk and its system folders in one commit, so a disk without them is not seen. It can
// be called again for an existing disk without effect.
void PgStore::EnsureDisk(uint32_t uin, int64_t now) {
  PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    PgResult d = t.Run(
        "INSERT INTO disks(uin, stamp, next_folder, created) VALUES($1, $2, $3, $2) ON CONFLICT(uin) DO NOTHING",
        {PgInt(uin), PgInt(now), PgInt(kFirstUserFolder)});
    // The insert itself decides who creates: of two calls at once the second waits for the first,
    // then changes no row and leaves the folders alone.
    if (d.Changes() == 0) return 0;
    for (size_t i = 0; i < kSystemFolderCount; ++i) {
      const SystemFolder& sf = kSystemFolders[i];
      t.Run("INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
            "VALUES($1, $2, $3, $4, ''::bytea, $5, $6, $6)",
            {PgInt(uin), PgInt(sf.id), PgInt(sf.parent), PgBytes(Gbk(sf.name)), PgInt(kSystemFolderAttributes),
             PgInt(now)});
    }
    t.Commit();
    return 0;
  });
}

// Reads the running total instead of summing the files.
std::optional<DiskInfo> PgStore::GetDiskInfo(uint32_t uin) {
  PgPool::Lease c = pool_->Take();
  PgResult r = c->Run("SELECT stamp, used FROM disks WHERE uin=$1", {PgInt(uin)});
  if (r.Empty()) return std::nullopt;
  DiskInfo info;
  info.stamp = static_cast<uint32_t>(r.Int(0, 0));
  info.usedSpace = static_cast<uint64_t>(r.Int(0, 1));
  return info;
}

// Lists the whole disk or one folder with everything below it, the folder itself included. On
// kNoDisk and kNotFound both lists are empty.
StoreStatus PgStore::List(uint32_t uin, int32_t folder, std::vector<FolderRecord>* folders,
                          std::vector<FileRecord>* files) {
  folders->clear();
  files->clear();
  // Folders and files from one snapshot.
  return PgTransact(*pool_, PgIsolation::kRepeatableReadOnly, [&](PgTx& t) {
    // Cleared in the body too, so that it starts from empty lists each time it is run.
    folders->clear();
    files->clear();
    if (t.Run("SELECT 1 FROM disks WHERE uin=$1", {PgInt(uin)}).Empty()) return StoreStatus::kNoDisk;
    if (folder == kWholeDisk) {
      PgResult f = t.Run("SELECT " KX_PG_FOLDER_COLUMNS " FROM folders WHERE uin=$1 ORDER BY id", {PgInt(uin)});
      for (int i = 0; i < f.Rows(); ++i) folders->push_back(ReadFolder(f, i));
      PgResult g = t.Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 ORDER BY id", {PgInt(uin)});
      for (int i = 0; i < g.Rows(); ++i) AddListed(ReadFile(g, i), files);
      return StoreStatus::kOk;
    }
    // Negative numbers other than kWholeDisk are refused before the cast, which would turn them
    // into large folder numbers.
    if (folder < 0 || !FolderIn(t.c(), uin, static_cast<uint32_t>(folder))) return StoreStatus::kNotFound;
    // The statement texts are put together once, on first use, and then stay the same.
    static const std::string kFolders =
        std::string(kSubtree) + "SELECT " KX_PG_FOLDER_COLUMNS " FROM folders WHERE uin=$1 AND id IN (SELECT id FROM sub) ORDER BY id";
    static const std::string kFiles =
        std::string(kSubtree) + "SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND parent IN (SELECT id FROM sub) ORDER BY id";
    PgResult f = t.Run(kFolders.c_str(), {PgInt(uin), PgInt(folder)});
    for (int i = 0; i < f.Rows(); ++i) folders->push_back(ReadFolder(f, i));
    PgResult g = t.Run(kFiles.c_str(), {PgInt(uin), PgInt(folder)});
    for (int i = 0; i < g.Rows(); ++i) AddListed(ReadFile(g, i), files);
    return StoreStatus::kOk;
  });
}

std::optional<FolderRecord> PgStore::FindFolder(uint32_t uin, uint32_t id) {
  PgPool::Lease c = pool_->Take();
  return FolderIn(c.conn(), uin, id);
}

std::optional<FileRecord> PgStore::FindFile(uint32_t uin, const std::string& key) {
  PgPool::Lease c = pool_->Take();
  return FileIn(c.conn(), uin, key);
}

// Files and folders of one parent share their names, without regard to case. The answer holds only
// as long as the caller has the disk's lock. A pending replacement does not count, since it bears
// the name of the file it will replace.
bool PgStore::NameTaken(PgTx& t, uint32_t uin, uint32_t parent, const std::string& name) {
  // Folding keeps the length, so only names of the same length are read.
  const std::string folded = FoldCase(name);
  // Names are bytea, so length() counts bytes, as size() does here.
  const int64_t length = static_cast<int64_t>(name.size());
  PgResult f = t.Run("SELECT name, extra, attributes FROM files WHERE uin=$1 AND parent=$2 AND length(name)=$3",
                     {PgInt(uin), PgInt(parent), PgInt(length)});
  for (int i = 0; i < f.Rows(); ++i) {
    FileRecord file;
    file.name = f.Bytes(i, 0);
    file.extra = f.Bytes(i, 1);
    file.attributes = static_cast<uint32_t>(f.Int(i, 2));
    if (ReplacedKey(file).empty() && FoldCase(file.name) == folded) return true;
  }
  // The root is its own parent; `id != parent` keeps its name from blocking one inside it.
  PgResult d = t.Run("SELECT name FROM folders WHERE uin=$1 AND parent=$2 AND id != parent AND length(name)=$3",
                     {PgInt(uin), PgInt(parent), PgInt(length)});
  for (int i = 0; i < d.Rows(); ++i) {
    if (FoldCase(d.Bytes(i, 0)) == folded) return true;
  }
  return false;
}

StoreStatus PgStore::CreateFolder(uint32_t uin, uint32_t parent, const std::string& name, int64_t now,
                                  FolderRecord* created, uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    if (!LockDisk(t, uin)) return StoreStatus::kNoDisk;
    if (!FolderIn(t.c(), uin, parent)) return StoreStatus::kNotFound;
    if (NameTaken(t, uin, parent, name)) return StoreStatus::kExists;
    // Read and raised under the disk's lock, so two new folders cannot get the same number.
    // Deleting a folder does not give its number back.
    PgResult n = t.Run("SELECT next_folder FROM disks WHERE uin=$1", {PgInt(uin)});
    const int64_t id = n.Int(0, 0);
    // The last number given out is one below the limit.
    if (id >= kFolderNumberLimit) return StoreStatus::kFolderLimit;
    t.Run("UPDATE disks SET next_folder = next_folder + 1 WHERE uin=$1", {PgInt(uin)});
    t.Run("INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
          "VALUES($1, $2, $3, $4, ''::bytea, 0, $5, $5)",
          {PgInt(uin), PgInt(id), PgInt(parent), PgBytes(name), PgInt(now)});
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    // The result is filled in only after the commit, so a failing commit leaves it untouched.
    created->id = static_cast<uint32_t>(id);
    created->parent = parent;
    created->attributes = 0;
    created->createTime = created->modifyTime = now;
    created->name = name;
    created->remark.clear();
    return StoreStatus::kOk;
  });
}

// Collects the blobs and room of the chosen files, then deletes them. Both statements must take
// the same three parameters and pick the same rows, and the select must return blob, size and link
// in that order. The disk's lock keeps the set unchanged in between.
void PgStore::DeleteFiles(PgTx& t, uint32_t uin, const char* selectBlobs, const char* remove,
                          const std::string& value, const std::string& exceptKey, std::vector<std::string>* blobIds) {
  PgResult b = t.Run(selectBlobs, {PgInt(uin), PgBytes(value), PgText(exceptKey)});
  int64_t freed = 0;
  for (int i = 0; i < b.Rows(); ++i) {
    std::string blob = b.Bytes(i, 0);
    // A link has no content and so an empty blob id.
    if (!blob.empty()) blobIds->push_back(blob);
    // Links were not charged when made, so only other files give room back: files of 10 and 20 and
    // a link free 30.
    if (b.Int(i, 2) == 0) freed += b.Int(i, 1);
  }
  AddUsed(t, uin, -freed);
  t.Run(remove, {PgInt(uin), PgBytes(value), PgText(exceptKey)});
}

// The pending replacements of a file: their `extra` names it.
#define KX_PG_PENDING_OF "uin=$1 AND extra=$2 AND (attributes & 2) != 0 AND key != $3"
// Select and delete are built from one condition, so what is counted is what goes. An empty $3
// spares nothing, as no file has an empty key.
constexpr char kPendingBlobs[] = "SELECT blob, size, link FROM files WHERE " KX_PG_PENDING_OF;
constexpr char kPendingDelete[] = "DELETE FROM files WHERE " KX_PG_PENDING_OF;

// Checks size, room and daily count, and charges the file on success. The caller must hold the
// disk's lock and leave without Commit on any other status, since Evict may already have changed
// rows.
StoreStatus PgStore::ChargeNewFile(PgTx& t, uint32_t uin, uint32_t size, const FileLimits& limits, int64_t now,
                                   std::vector<std::string>* blobIds) {
  // Counts whole days since the epoch in UTC: 86399 is day 0, 86400 is day 1.
  const int64_t day = now / 86400;
  if (size > limits.maxFileSize || size > kMaxWireFileSize) return StoreStatus::kTooLarge;
  // A file larger than the whole disk is refused before Evict would give up something in vain.
  if (size > limits.capacity) return StoreStatus::kNoSpace;
  // Under the disk's lock: no other node adds a file to this disk meanwhile.
  if (UsedOf(t, uin) + size > limits.capacity) Evict(t, uin, size, limits.capacity, blobIds);
  // Read again, because Evict may have freed too little. With capacity 100, 80 used and a file of
  // 30, freeing 10 is just enough and 9 is not.
  if (UsedOf(t, uin) + size > limits.capacity) return StoreStatus::kNoSpace;
  PgResult count = t.Run("SELECT count FROM daily_uploads WHERE uin=$1 AND day=$2", {PgInt(uin), PgInt(day)});
  if (!count.Empty() && count.Int(0, 0) >= limits.dailyUploads) return StoreStatus::kDailyLimit;
  // Without a row for the day the check above does not apply, so a limit of zero is refused here.
  if (limits.dailyUploads == 0) return StoreStatus::kDailyLimit;
  // The first file of a day makes the row, later ones raise it. Deleting a file does not lower the
  // count.
  t.Run("INSERT INTO daily_uploads(uin, day, count) VALUES($1, $2, 1) "
        "ON CONFLICT(uin, day) DO UPDATE SET count = daily_uploads.count + 1",
        {PgInt(uin), PgInt(day)});
  // InsertFile leaves the total alone; the charge belongs here so that it is made once.
  AddUsed(t, uin, size);
  return StoreStatus::kOk;
}

// Moves the running total by a difference, in the same transaction as the file rows it stands for.
// It does not go below zero: 5 used and a change of -8 gives 0.
void PgStore::AddUsed(PgTx& t, uint32_t uin, int64_t delta) {
  if (delta == 0) return;
  t.Run("UPDATE disks SET used = GREATEST(used + $2, 0) WHERE uin=$1", {PgInt(uin), PgInt(delta)});
}

// Sees the changes this transaction has already made, which ChargeNewFile relies on after Evict. A
// user without a disk has 0.
uint64_t PgStore::UsedOf(PgTx& t, uint32_t uin) {
  PgResult r = t.Run("SELECT used FROM disks WHERE uin=$1", {PgInt(uin)});
  return r.Empty() ? 0 : static_cast<uint64_t>(r.Int(0, 0));
}

void PgStore::InsertFile(PgTx& t, uint32_t uin, FileRecord* f) {
  // The number is drawn first because the key is made from it. An insert that is undone leaves a
  // gap in the numbers, which does no harm.
  const int64_t rowId = t.Run("SELECT nextval('files_id_seq')").Int(0, 0);
  f->key = MakeFileKey(rowId, f->link);
  t.Run("INSERT INTO files(id, uin, key, parent, name, remark, description, extra, size, aux_size, attributes, "
        "link, blob, ctime, mtime) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
        {PgInt(rowId), PgInt(uin), PgText(f->key), PgInt(f->parent), PgBytes(f->name), PgBytes(f->remark),
         PgBytes(f->description), PgBytes(f->extra), PgInt(f->size), PgInt(f->auxSize), PgInt(f->attributes),
         PgInt(f->link ? 1 : 0), PgText(f->blobId), PgInt(f->createTime), PgInt(f->modifyTime)});
}

// Adds a link, complete at once, or a partial file with a new blob id whose content is still to
// come. An upload over an existing file becomes a pending replacement beside it; the old file
// stays listed until CompleteFile swaps them.
StoreStatus PgStore::CreateFile(uint32_t uin, const NewFile& file, const FileLimits& limits, int64_t now,
                                FileRecord* created, uint32_t* stamp, std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    blobIds->clear();
    if (!LockDisk(t, uin)) return StoreStatus::kNoDisk;
    if (!FolderIn(t.c(), uin, file.parent)) return StoreStatus::kNotFound;
    // A replacement names a listed file of its own name in its folder; any other third text
    // makes a plain file.
    std::string extra = file.extra;
    FileRecord probe;
    // ReplacedKey judges a file record, so the request is dressed up as an unfinished file with
    // this text. A link replaces nothing.
    probe.attributes = ATTR_PARTIAL;
    probe.extra = extra;
    const std::string replaced = file.link ? std::string() : ReplacedKey(probe);
    std::optional<FileRecord> old = replaced.empty() ? std::nullopt : FileIn(t.c(), uin, replaced);
    // The named file must itself be a listed one: a pending replacement cannot be replaced in
    // turn.
    const bool replaces =
        old && old->parent == file.parent && ReplacedKey(*old).empty() && FoldCase(old->name) == FoldCase(file.name);
    // A reference that does not hold is dropped, or the new file would count as a replacement and
    // stay hidden from listings. Text that names no file is kept.
    if (!replaces && !replaced.empty()) extra.clear();
    // Runs before the charge, so that room held by the abandoned attempt counts as free. The file
    // being replaced still counts: 40 replaced by 40 needs 80 until the swap.
    if (replaces) {
      // A replacement started over: the earlier unfinished one goes.
      DeleteFiles(t, uin, kPendingBlobs, kPendingDelete, extra, std::string(), blobIds);
    } else if (NameTaken(t, uin, file.parent, file.name)) {
      return StoreStatus::kExists;
    }
    if (!file.link) {
      // Links take no room and do not count as uploads.
      if (StoreStatus charged = ChargeNewFile(t, uin, file.size, limits, now, blobIds); charged != StoreStatus::kOk) {
        // The rollback keeps what was dropped or emptied for room, and so its content.
        blobIds->clear();
        return charged;
      }
    }
    FileRecord f;
    f.parent = file.parent;
    f.size = file.size;
    f.auxSize = file.auxSize;
    f.link = file.link;
    f.attributes = file.link ? 0 : ATTR_PARTIAL;
    // Each upload gets its own blob id, so writing it cannot touch the content of the file it
    // replaces.
    f.blobId = file.link ? std::string() : RandomHex(16);
    f.createTime = f.modifyTime = now;
    f.name = file.name;
    f.description = file.description;
    f.extra = extra;
    InsertFile(t, uin, &f);
    // After the insert, when the file rows are in their final state; ids collected from the old
    // attempt or from Evict that another row still names drop out.
    KeepUnreferenced(t, blobIds);
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    *created = f;
    return StoreStatus::kOk;
  });
}

// `blobIds` receives contents nothing refers to any more, and is empty on failure, since the rows
// that were to go are then still there.
StoreStatus PgStore::Delete(uint32_t uin, const ItemRef& item, int64_t now, uint32_t* stamp,
                            std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    blobIds->clear();
    LockDisk(t, uin);
    StoreStatus s = DeleteItem(t, uin, item, now, blobIds);
    if (s != StoreStatus::kOk) {
      blobIds->clear();
      return s;
    }
    // Copies, mail and portraits may still use the content.
    KeepUnreferenced(t, blobIds);
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Does the work of Delete without committing or advancing the stamp; both are left to the caller,
// who must hold the disk's lock.
StoreStatus PgStore::DeleteItem(PgTx& t, uint32_t uin, const ItemRef& item, int64_t now,
                               std::vector<std::string>* blobIds) {
  if (item.isFile) {
    std::optional<FileRecord> f = FileIn(t.c(), uin, item.key);
    if (!f) return StoreStatus::kNotFound;
    // If BinFile declines, the file goes for good, and its blob and room are given back here.
    if (!BinFile(t, uin, *f, false, now)) {
      t.Run("DELETE FROM files WHERE uin=$1 AND key=$2", {PgInt(uin), PgText(item.key)});
      if (!f->blobId.empty()) blobIds->push_back(f->blobId);
      if (!f->link) AddUsed(t, uin, -static_cast<int64_t>(f->size));
    }
    // Unfinished replacements of this file go with it, as the file they name no longer exists.
    DeleteFiles(t, uin, kPendingBlobs, kPendingDelete, kReplacesPrefix + item.key, std::string(), blobIds);
    return StoreStatus::kOk;
  }
  if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
  std::optional<FolderRecord> folder = FolderIn(t.c(), uin, item.folder);
  if (!folder) return StoreStatus::kNotFound;
  // Moves what is complete into the bin; the rest goes below.
  if (binDays_.load() > 0) BinFolder(t, uin, *folder, now);
  static const std::string kFiles = std::string(kSubtree) +
                                    "DELETE FROM files WHERE uin=$1 AND parent IN (SELECT id FROM sub) "
                                    "RETURNING blob, size, link";
  static const std::string kShares =
      std::string(kSubtree) + "DELETE FROM shares WHERE uin=$1 AND folder IN (SELECT id FROM sub)";
  static const std::string kFolders =
      std::string(kSubtree) + "DELETE FROM folders WHERE uin=$1 AND id IN (SELECT id FROM sub)";
  // This picks up the files still in the subtree after BinFolder, and all of them when the bin is
  // off.
  PgResult b = t.Run(kFiles.c_str(), {PgInt(uin), PgInt(item.folder)});
  int64_t freed = 0;
  for (int i = 0; i < b.Rows(); ++i) {
    std::string blob = b.Bytes(i, 0);
    if (!blob.empty()) blobIds->push_back(blob);
    if (b.Int(i, 2) == 0) freed += b.Int(i, 1);
  }
  AddUsed(t, uin, -freed);
  t.Run(kShares.c_str(), {PgInt(uin), PgInt(item.folder)});
  // The folders must go last: the statements for files and shares find the subtree by walking
  // these rows.
  t.Run(kFolders.c_str(), {PgInt(uin), PgInt(item.folder)});
  return StoreStatus::kOk;
}

// Folder contents need no change, since they refer to their parent by number.
StoreStatus PgStore::Rename(uint32_t uin, const ItemRef& item, const std::string& name, int64_t now,
                            uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    LockDisk(t, uin);
    if (item.isFile) {
      PgResult u = t.Run("UPDATE files SET name=$3, mtime=$4 WHERE uin=$1 AND key=$2",
                         {PgInt(uin), PgText(item.key), PgBytes(name), PgInt(now)});
      // Zero changed rows is how a missing item shows, so no separate lookup is needed; the stamp
      // then stays as it was.
      if (u.Changes() == 0) return StoreStatus::kNotFound;
    } else {
      if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
      PgResult u = t.Run("UPDATE folders SET name=$3, mtime=$4 WHERE uin=$1 AND id=$2",
                         {PgInt(uin), PgInt(item.folder), PgBytes(name), PgInt(now)});
      if (u.Changes() == 0) return StoreStatus::kNotFound;
    }
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Unlike Rename and Move, this also accepts system folders.
StoreStatus PgStore::SetRemark(uint32_t uin, const ItemRef& item, const std::string& remark, int64_t now,
                               uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    LockDisk(t, uin);
    PgResult u = item.isFile ? t.Run("UPDATE files SET remark=$3, mtime=$4 WHERE uin=$1 AND key=$2",
                                     {PgInt(uin), PgText(item.key), PgBytes(remark), PgInt(now)})
                             : t.Run("UPDATE folders SET remark=$3, mtime=$4 WHERE uin=$1 AND id=$2",
                                     {PgInt(uin), PgInt(item.folder), PgBytes(remark), PgInt(now)});
    if (u.Changes() == 0) return StoreStatus::kNotFound;
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// `from` is where the client believes the item to be. If it has been moved meanwhile, the request
// is refused instead of moving it from a place the client did not know of.
StoreStatus PgStore::Move(uint32_t uin, const ItemRef& item, uint32_t from, uint32_t to, int64_t now,
                          uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    LockDisk(t, uin);
    if (!FolderIn(t.c(), uin, to)) return StoreStatus::kNotFound;
    if (item.isFile) {
      std::optional<FileRecord> f = FileIn(t.c(), uin, item.key);
      if (!f) return StoreStatus::kNotFound;
      if (f->parent != from) return StoreStatus::kWrongParent;
      t.Run("UPDATE files SET parent=$3, mtime=$4 WHERE uin=$1 AND key=$2",
            {PgInt(uin), PgText(item.key), PgInt(to), PgInt(now)});
    } else {
      if (IsSystemFolder(item.folder)) return StoreStatus::kSystemItem;
      std::optional<FolderRecord> f = FolderIn(t.c(), uin, item.folder);
      if (!f) return StoreStatus::kNotFound;
      if (f->parent != from) return StoreStatus::kWrongParent;
      // Walk up from the target; meeting the folder means the target lies inside it.
      uint32_t walk = to;
      // Moving 20 into 22, which lies in 21 inside 20, walks 22, 21, 20 and is refused; a folder
      // moved into itself is caught at the first step. Otherwise the subtree would hang on itself,
      // out of the root's reach.
      for (int depth = 0;; ++depth) {
        if (walk == item.folder) return StoreStatus::kIntoOwnSubtree;
        std::optional<FolderRecord> up = FolderIn(t.c(), uin, walk);
        // The root, its own parent, ends the walk; the depth bound ends it even if the stored
        // parents form a loop.
        if (!up || up->parent == walk || depth > 100000) break;
        walk = up->parent;
      }
      t.Run("UPDATE folders SET parent=$3, mtime=$4 WHERE uin=$1 AND id=$2",
            {PgInt(uin), PgInt(item.folder), PgInt(to), PgInt(now)});
    }
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Turns a partial file into a whole one, and for a replacement removes the file it was meant for.
// Calling it again for the same key gives kNotPartial and changes nothing.
StoreStatus PgStore::CompleteFile(uint32_t uin, const std::string& key, int64_t now, uint32_t* stamp,
                                  std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    blobIds->clear();
    LockDisk(t, uin);
    std::optional<FileRecord> f = FileIn(t.c(), uin, key);
    if (!f) return StoreStatus::kNotFound;
    if ((f->attributes & ATTR_PARTIAL) == 0) return StoreStatus::kNotPartial;
    if (!ReplacedKey(*f).empty()) {
      // The old file and the new one swap in one commit: the name always holds one whole
      // content. An old file renamed or moved away meanwhile is no longer in the way and stays.
      const std::string folded = FoldCase(f->name);
      std::vector<std::string> gone;
      // The whole folder is read because names are folded here and not in SQL.
      PgResult s = t.Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND parent=$2",
                         {PgInt(uin), PgInt(f->parent)});
      for (int i = 0; i < s.Rows(); ++i) {
        const FileRecord other = ReadFile(s, i);
        // Goes by the name as it is now, not by the key the replacement recorded, so a listed file
        // that has since taken the name is replaced as well. Other pending replacements are left
        // out.
        if (other.key != key && ReplacedKey(other).empty() && FoldCase(other.name) == folded) gone.push_back(other.key);
      }
      for (const std::string& k : gone) {
        // The old content stays in the bin as a version of the path.
        std::optional<FileRecord> old = FileIn(t.c(), uin, k);
        if (!old || !BinFile(t, uin, *old, true, now)) {
          // Reached when the bin does not take the old file: its row goes, and its blob and room
          // are given back, except that a link has neither.
          PgResult d = t.Run("DELETE FROM files WHERE uin=$1 AND key=$2 RETURNING blob, size, link",
                             {PgInt(uin), PgText(k)});
          for (int i = 0; i < d.Rows(); ++i) {
            if (!d.Bytes(i, 0).empty()) blobIds->push_back(d.Bytes(i, 0));
            if (d.Int(i, 2) == 0) AddUsed(t, uin, -d.Int(i, 1));
          }
        }
        // Rival uploads for the same old file lose their target and go too; `key` spares the one
        // being completed, which names that file as well.
        DeleteFiles(t, uin, kPendingBlobs, kPendingDelete, kReplacesPrefix + k, key, blobIds);
      }
    }
    // Clearing the flag and `extra` together turns the replacement into an ordinary listed file.
    t.Run("UPDATE files SET attributes=$3, mtime=$4, extra=''::bytea WHERE uin=$1 AND key=$2",
          {PgInt(uin), PgText(key), PgInt(f->attributes & ~ATTR_PARTIAL), PgInt(now)});
    // Runs after the swap, so an old content kept by the bin or used by a copy is not handed out
    // for removal.
    KeepUnreferenced(t, blobIds);
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    return StoreStatus::kOk;
  });
}

StoreStatus PgStore::CreateUser(const UserRecord& user, int64_t now) {
  PgPool::Lease c = pool_->Take();
  PgResult i = c->Run(
      "INSERT INTO users(uin, nickname, password_hash, level, image, gender, disk_password, created) "
      "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(uin) DO NOTHING",
      {PgInt(user.uin), PgBytes(user.nickname), PgText(user.passwordHash), PgInt(user.level), PgInt(user.image),
       PgInt(user.gender), user.diskPasswordHash ? PgText(*user.diskPasswordHash) : PgNull(), PgInt(now)});
  // The primary key settles two registrations of one number: the later one changes no row and the
  // first user stays as stored.
  return i.Changes() == 1 ? StoreStatus::kOk : StoreStatus::kExists;
}

std::optional<UserRecord> PgStore::GetUser(uint32_t uin) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT uin, nickname, password_hash, level, image, gender, disk_password FROM users WHERE uin=$1",
                      {PgInt(uin)});
  if (s.Empty()) return std::nullopt;
  UserRecord u;
  u.uin = static_cast<uint32_t>(s.Int(0, 0));
  u.nickname = s.Bytes(0, 1);
  u.passwordHash = s.Bytes(0, 2);
  u.level = static_cast<uint32_t>(s.Int(0, 3));
  u.image = static_cast<uint32_t>(s.Int(0, 4));
  u.gender = static_cast<uint32_t>(s.Int(0, 5));
  // NULL means that no disk password is set, which is not the same as an empty text.
  if (!s.IsNull(0, 6)) u.diskPasswordHash = s.Bytes(0, 6);
  return u;
}

size_t PgStore::UserCount() {
  PgPool::Lease c = pool_->Take();
  return static_cast<size_t>(c->Run("SELECT COUNT(*) FROM users").Int(0, 0));
}

bool PgStore::SetLevel(uint32_t uin, uint32_t level) {
  PgPool::Lease c = pool_->Take();
  // False when there is no such user.
  return c->Run("UPDATE users SET level=$2 WHERE uin=$1", {PgInt(uin), PgInt(level)}).Changes() == 1;
}

// Without a hash the column becomes NULL, which removes the disk password.
bool PgStore::SetDiskPassword(uint32_t uin, const std::optional<std::string>& hash) {
  PgPool::Lease c = pool_->Take();
  return c->Run("UPDATE users SET disk_password=$2 WHERE uin=$1", {PgInt(uin), hash ? PgText(*hash) : PgNull()})
             .Changes() == 1;
}

StoreStatus PgStore::AddFriend(uint32_t uin, uint32_t friendUin, const std::string& group, int64_t now) {
  PgPool::Lease c = pool_->Take();
  // Enters one direction only; the other side needs a call of its own. Adding a friend again just
  // changes the group and keeps `seq`, so the place in the list of Friends stays.
  c->Run("INSERT INTO friends(uin, friend, grp, added) VALUES($1, $2, $3, $4) "
         "ON CONFLICT(uin, friend) DO UPDATE SET grp=excluded.grp",
         {PgInt(uin), PgInt(friendUin), PgBytes(group), PgInt(now)});
  return StoreStatus::kOk;
}

std::vector<FriendLink> PgStore::Friends(uint32_t uin) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT friend, grp FROM friends WHERE uin=$1 ORDER BY seq", {PgInt(uin)});
  std::vector<FriendLink> out;
  for (int i = 0; i < s.Rows(); ++i) out.push_back(FriendLink{static_cast<uint32_t>(s.Int(i, 0)), s.Bytes(i, 1)});
  return out;
}

bool PgStore::IsFriend(uint32_t uin, uint32_t friendUin) {
  PgPool::Lease c = pool_->Take();
  return !c->Run("SELECT 1 FROM friends WHERE uin=$1 AND friend=$2", {PgInt(uin), PgInt(friendUin)}).Empty();
}

// The row is found by the hash of the token. Putting the same hash again replaces the old record,
// expiry included.
void PgStore::PutToken(const std::vector<uint8_t>& hash, const TokenRecord& token) {
  PgPool::Lease c = pool_->Take();
  c->Run("INSERT INTO tokens(hash, kind, uin, expires, data) VALUES($1, $2, $3, $4, $5) "
         "ON CONFLICT(hash) DO UPDATE SET kind=excluded.kind, uin=excluded.uin, expires=excluded.expires, "
         "data=excluded.data",
         {PgBytes(HashBytes(hash)), PgInt(static_cast<int64_t>(token.kind)), PgInt(token.uin), PgInt(token.expires),
          PgBytes(token.data)});
}

// Looks without using the token up, unlike ConsumeIdentify. An expired token is not found even
// while its row still waits for PurgeTokens, and neither is one of another kind.
std::optional<TokenRecord> PgStore::FindToken(const std::vector<uint8_t>& hash, TokenKind kind, int64_t now) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT uin, expires, data FROM tokens WHERE hash=$1 AND kind=$2 AND expires > $3",
                      {PgBytes(HashBytes(hash)), PgInt(static_cast<int64_t>(kind)), PgInt(now)});
  if (s.Empty()) return std::nullopt;
  TokenRecord t;
  t.kind = kind;
  t.uin = static_cast<uint32_t>(s.Int(0, 0));
  t.expires = s.Int(0, 1);
  t.data = s.Bytes(0, 2);
  return t;
}

bool PgStore::HasLiveToken(uint32_t uin, TokenKind kind, int64_t now) {
  PgPool::Lease c = pool_->Take();
  return !c->Run("SELECT 1 FROM tokens WHERE uin=$1 AND kind=$2 AND expires > $3 LIMIT 1",
                 {PgInt(uin), PgInt(static_cast<int64_t>(kind)), PgInt(now)})
              .Empty();
}

// Removes what FindToken no longer returns: it needs `expires > now`, and this takes the rest.
void PgStore::PurgeTokens(int64_t now) {
  PgPool::Lease c = pool_->Take();
  // Only the rules of the tokens that go: a rule is put just before its token.
  c->Run("WITH gone AS (DELETE FROM tokens WHERE expires <= $1 RETURNING hash) "
         "DELETE FROM link_rules WHERE hash IN (SELECT hash FROM gone)",
         {PgInt(now)});
}

// Returns 0 and counts the attempt against every name, or returns the longest wait and counts
// nothing. An admitted attempt is entered as a failure at once, so that parallel ones see it;
// TakeBackAttempt corrects that afterwards.
int64_t PgStore::AdmitAttempt(const std::vector<ThrottleCount>& counts, int64_t now) {
  // Now and then the counts whose waits are long over go.
  if (++admits_ % 1024 == 0) {
    int64_t longest = 0;
    for (const ThrottleCount& c : counts) longest = std::max(longest, c.cap);
    PgPool::Lease c = pool_->Take();
    // With a longest cap of 900, rows untouched for more than 2*900+3600 = 5400 seconds go.
    c->Run("DELETE FROM throttles WHERE last < $1", {PgInt(now - 2 * longest - 3600)});
  }
  std::vector<ThrottleCount> sorted = counts;
  // One order of row locks on every node, so that two admissions cannot deadlock.
  std::sort(sorted.begin(), sorted.end(), [](const ThrottleCount& a, const ThrottleCount& b) { return a.name < b.name; });
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    int64_t wait = 0;
    for (const ThrottleCount& c : sorted) {
      // One statement that makes or locks the row: between a separate insert and select, a
      // success on another node may delete it.
      PgResult r = t.Run(
          "INSERT INTO throttles(name, failures, last) VALUES($1, 0, 0) "
          "ON CONFLICT(name) DO UPDATE SET name = excluded.name RETURNING failures, last",
          {PgBytes(c.name)});
      // The strictest name decides: waits of 0 and 30 give 30.
      wait = std::max(wait, BackoffWait(static_cast<uint32_t>(r.Int(0, 0)), c.free, r.Int(0, 1), c.cap, now));
    }
    // Leaves without Commit, so rows just made vanish and a refused attempt does not lengthen the
    // wait.
    if (wait > 0) return wait;
    for (const ThrottleCount& c : sorted) {
      // The rows are still locked from the first loop, so no other admission can have used the
      // same counts.
      t.Run("UPDATE throttles SET failures = failures + 1, last = $2 WHERE name=$1", {PgBytes(c.name), PgInt(now)});
    }
    t.Commit();
    return int64_t{0};
  });
}

// With `forget` the whole count goes and the name starts afresh; otherwise just the one attempt
// AdmitAttempt counted is taken off, not below zero. A row already gone is no error in either
// case.
void PgStore::TakeBackAttempt(const std::string& name, bool forget) {
  PgPool::Lease c = pool_->Take();
  if (forget) {
    c->Run("DELETE FROM throttles WHERE name=$1", {PgBytes(name)});
  } else {
    c->Run("UPDATE throttles SET failures = GREATEST(failures - 1, 0) WHERE name=$1", {PgBytes(name)});
  }
}

}  // namespace kx::server
