// The recycle bin, the checksums of contents and the rules of protected links on PostgreSQL.
// Items in the bin live in tables of their own, so that nothing that lists, finds or names items
// of a disk ever sees them. Every change of a disk's bin holds the disk's row lock.
#include <algorithm>

#include "server/store/pg.h"
#include "server/store/pg_rows.h"
#include "server/store/pg_store.h"
#include "util/text.h"

namespace kx::server {
namespace {

using namespace pgrows;

// The copies between the disk tables and the bin tables use one column list for both the INSERT
// and the SELECT, so the order always matches. A column missing here would be lost on the way
// through the bin.
#define KX_PG_BIN_FOLDER_ROW "uin, id, parent, name, remark, attributes, ctime, mtime"
#define KX_PG_BIN_FILE_ROW \
  "id, uin, key, parent, name, remark, description, extra, size, aux_size, attributes, link, blob, ctime, mtime"

// Expects the user as $1 and the top folder as $2, and yields that folder and all below it. UNION
// drops ids already found, so the recursion ends even if parents form a loop.
constexpr char kSubtree[] =
    "WITH RECURSIVE sub(id) AS (SELECT $2::bigint UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id "
    "WHERE f.uin=$1 AND f.id != f.parent) ";

// Empty parts are dropped: "a//b/" gives "a" and "b", and an empty path gives no parts at all.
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
  // Only the last dot counts: "a.tar.gz" with 1 becomes "a.tar (1).gz". A leading dot starts no
  // extension, so ".profile" becomes ".profile (1)".
  const size_t dot = isFile ? name.rfind('.') : std::string::npos;
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

// Removes only the rows. Used space and contents are the caller's matter: PurgeEntry settles both,
// while RestoreBin has copied the items back before and needs neither.
void DropEntryRows(PgTx& t, int64_t entry) {
  t.Run("DELETE FROM bin_files WHERE entry=$1", {PgInt(entry)});
  t.Run("DELETE FROM bin_folders WHERE entry=$1", {PgInt(entry)});
  t.Run("DELETE FROM bin WHERE id=$1", {PgInt(entry)});
}

}  // namespace

void PgStore::SetBinDays(uint32_t days) { binDays_.store(days); }

// Climbs from the folder to the top and joins the names in reverse: for x.txt in folder b inside
// a, it collects "b", "a" and returns "a/b/x.txt". Folder 0 adds nothing. The climb ends at a
// missing folder or one that is its own parent, and the depth limit stops it if parents form a
// loop.
std::string PgStore::PathOf(PgTx& t, uint32_t uin, uint32_t folder, const std::string& name) {
  std::vector<std::string> up;
  for (int depth = 0; folder != 0 && depth < 100000; ++depth) {
    std::optional<FolderRecord> f = FolderIn(t.c(), uin, folder);
    if (!f) break;
    up.push_back(f->name);
    if (f->parent == folder) break;
    folder = f->parent;
  }
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) path += *it + "/";
  return path + name;
}

// Moves one complete file into the bin as an entry with folder 0, which marks it as a file.
// Returns false and changes nothing when the bin is off or the file is partial; the caller must
// then deal with the file itself. Used space stays as it is, because the bin counts towards it.
bool PgStore::BinFile(PgTx& t, uint32_t uin, const FileRecord& f, bool replaced, int64_t now) {
  if (binDays_.load() == 0 || (f.attributes & ATTR_PARTIAL) != 0) return false;
  const int64_t entry = t.Run("INSERT INTO bin(uin, folder, file, replaced, path, deleted) "
                              "VALUES($1, 0, $2, $3, $4, $5) RETURNING id",
                              {PgInt(uin), PgText(f.key), PgInt(replaced ? 1 : 0),
                               PgBytes(PathOf(t, uin, f.parent, f.name)), PgInt(now)})
                            .Int(0, 0);
  // Copied before the delete below, in the caller's transaction. The key and blob stay the same,
  // so RestoreBin can find the file again by the key kept in the entry.
  t.Run("INSERT INTO bin_files(entry, " KX_PG_BIN_FILE_ROW ") SELECT $3::bigint, " KX_PG_BIN_FILE_ROW
        " FROM files WHERE uin=$1 AND key=$2",
        {PgInt(uin), PgText(f.key), PgInt(entry)});
  t.Run("DELETE FROM files WHERE uin=$1 AND key=$2", {PgInt(uin), PgText(f.key)});
  return true;
}

// Moves a folder's content into the bin under one entry that names the top folder. Copies of all
// folder rows are made, but only the complete files are deleted here; the rows in `folders` and
// the partial files are left for the caller. Unlike BinFile, it does not check whether the bin is
// on.
void PgStore::BinFolder(PgTx& t, uint32_t uin, const FolderRecord& folder, int64_t now) {
  const int64_t entry = t.Run("INSERT INTO bin(uin, folder, file, replaced, path, deleted) "
                              "VALUES($1, $2, '', 0, $3, $4) RETURNING id",
                              {PgInt(uin), PgInt(folder.id), PgBytes(PathOf(t, uin, folder.parent, folder.name)),
                               PgInt(now)})
                            .Int(0, 0);
  static const std::string kFolders = std::string(kSubtree) + "INSERT INTO bin_folders(entry, " KX_PG_BIN_FOLDER_ROW
                                      ") SELECT $3::bigint, " KX_PG_BIN_FOLDER_ROW
                                      " FROM folders WHERE uin=$1 AND id IN (SELECT id FROM sub)";
  // Unfinished uploads hold no content worth keeping: the caller drops them.
  static const std::string kFiles = std::string(kSubtree) + "INSERT INTO bin_files(entry, " KX_PG_BIN_FILE_ROW
                                    ") SELECT $3::bigint, " KX_PG_BIN_FILE_ROW
                                    " FROM files WHERE uin=$1 AND parent IN (SELECT id FROM sub) AND "
                                    "(attributes & 2) = 0";
  static const std::string kDrop = std::string(kSubtree) +
                                   "DELETE FROM files WHERE uin=$1 AND parent IN (SELECT id FROM sub) AND "
                                   "(attributes & 2) = 0";
  // All three statements walk the subtree through `folders`, so the folder rows must still be
  // there. The files are copied before kDrop deletes the same set.
  t.Run(kFolders.c_str(), {PgInt(uin), PgInt(folder.id), PgInt(entry)});
  t.Run(kFiles.c_str(), {PgInt(uin), PgInt(folder.id), PgInt(entry)});
  t.Run(kDrop.c_str(), {PgInt(uin), PgInt(folder.id)});
}

// Removes an entry for good and lowers the used space by the sizes of its files, links left out:
// files of 100 and 50 with a link of 70 free 150. The blobs are only candidates, since another
// item may share them; PurgeBin and ExpireBin pass them through KeepUnreferenced. An unknown entry
// changes nothing.
void PgStore::PurgeEntry(PgTx& t, int64_t entry, std::vector<std::string>* blobIds) {
  PgResult u = t.Run("SELECT uin FROM bin WHERE id=$1", {PgInt(entry)});
  if (u.Empty()) return;
  const uint32_t uin = static_cast<uint32_t>(u.Int(0, 0));
  // Blobs and sizes are read first, as DropEntryRows deletes the rows that hold them.
  PgResult b = t.Run("SELECT blob, size, link FROM bin_files WHERE entry=$1", {PgInt(entry)});
  int64_t freed = 0;
  for (int i = 0; i < b.Rows(); ++i) {
    std::string blob = b.Bytes(i, 0);
    if (!blob.empty()) blobIds->push_back(blob);
    if (b.Int(i, 2) == 0) freed += b.Int(i, 1);
  }
  DropEntryRows(t, entry);
  AddUsed(t, uin, -freed);
}

// Purges old versions, oldest first, until `needed` more bytes fit. With ids 3, 5 and 9 for one
// path, only 3 and 5 can go. It does not report whether the room was reached, so the caller has to
// check that afterwards.
void PgStore::Evict(PgTx& t, uint32_t uin, uint64_t needed, uint64_t capacity, std::vector<std::string>* blobIds) {
  // The newest entry of each path is never given up for room.
  PgResult s = t.Run(
      "SELECT id FROM bin b WHERE uin=$1 AND EXISTS(SELECT 1 FROM bin n WHERE n.uin = b.uin AND "
      "n.path = b.path AND n.id > b.id) ORDER BY id",
      {PgInt(uin)});
  std::vector<std::string> gone;
  for (int i = 0; i < s.Rows(); ++i) {
    // Read again each round because PurgeEntry lowers it. With capacity 100, 90 used and 30
    // needed, purging 15 leaves 75 + 30 = 105, so one more entry goes.
    if (UsedOf(t, uin) + needed <= capacity) break;
    PurgeEntry(t, s.Int(i, 0), &gone);
  }
  // A caller without a list cannot remove contents, so their ids are parked in orphan_blobs within
  // the same transaction, and ExpireBin hands them out later.
  if (blobIds) {
    blobIds->insert(blobIds->end(), gone.begin(), gone.end());
    return;
  }
  for (const std::string& blob : gone) {
    t.Run("INSERT INTO orphan_blobs(blob) VALUES($1) ON CONFLICT(blob) DO NOTHING", {PgText(blob)});
  }
}

std::vector<BinEntry> PgStore::ListBin(uint32_t uin) {
  PgPool::Lease c = pool_->Take();
  // The size leaves out links, as PurgeEntry does, so it shows what a purge would free; COALESCE
  // gives 0 for an entry without files. The blob is chosen for file entries only and is NULL for
  // folders.
  PgResult s = c->Run(
      "SELECT b.id, b.folder, b.replaced, b.path, b.deleted, "
      "(SELECT COALESCE(SUM(size), 0) FROM bin_files f WHERE f.entry = b.id AND f.link = 0), "
      "(SELECT blob FROM bin_files f WHERE f.entry = b.id AND b.folder = 0 LIMIT 1) "
      "FROM bin b WHERE uin=$1 ORDER BY id DESC",
      {PgInt(uin)});
  std::vector<BinEntry> out;
  for (int i = 0; i < s.Rows(); ++i) {
    BinEntry e;
    e.id = s.Int(i, 0);
    e.isFolder = s.Int(i, 1) != 0;
    e.replaced = s.Int(i, 2) != 0;
    e.path = s.Bytes(i, 3);
    e.deleted = s.Int(i, 4);
    e.size = static_cast<uint64_t>(s.Int(i, 5));
    if (!s.IsNull(i, 6)) e.blobId = s.Bytes(i, 6);
    out.push_back(std::move(e));
  }
  return out;
}

// Returns 0 when the disk is missing or its folder numbers have run out; 0 is never a new folder's
// number to its caller. Reading next_folder and raising it are two statements, so the disk's row
// lock must be held, as RestoreBin does.
uint32_t PgStore::MakeFolder(PgTx& t, uint32_t uin, uint32_t parent, const std::string& name, int64_t now) {
  PgResult n = t.Run("SELECT next_folder FROM disks WHERE uin=$1", {PgInt(uin)});
  if (n.Empty()) return 0;
  const int64_t id = n.Int(0, 0);
  if (id >= kFolderNumberLimit) return 0;
  t.Run("UPDATE disks SET next_folder = next_folder + 1 WHERE uin=$1", {PgInt(uin)});
  t.Run("INSERT INTO folders(uin, id, parent, name, remark, attributes, ctime, mtime) "
        "VALUES($1, $2, $3, $4, ''::bytea, 0, $5, $5)",
        {PgInt(uin), PgInt(id), PgInt(parent), PgBytes(name), PgInt(now)});
  return static_cast<uint32_t>(id);
}

StoreStatus PgStore::RestoreBin(uint32_t uin, int64_t entry, bool replaceCurrent, int64_t now, std::string* path,
                                uint32_t* stamp) {
  // Each refusal below returns before Commit, so PgTransact rolls back and folders already made
  // again for the path disappear too. After a deadlock the whole body may run again.
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    if (!LockDisk(t, uin)) return StoreStatus::kNotFound;
    PgResult e = t.Run("SELECT folder, file, path FROM bin WHERE id=$1 AND uin=$2", {PgInt(entry), PgInt(uin)});
    if (e.Empty()) return StoreStatus::kNotFound;
    const uint32_t topFolder = static_cast<uint32_t>(e.Int(0, 0));
    const std::string topFile = e.Bytes(0, 1);
    std::vector<std::string> parts = SplitPath(e.Bytes(0, 2));
    if (parts.empty()) return StoreStatus::kNotFound;
    const std::string name = parts.back();
    parts.pop_back();
    // The folders of the path, made again where they are gone.
    uint32_t parent = 0;
    // Goes down from the top (0), matching names without case. For "a/b/x.txt" it finds or makes
    // "a", then "b" inside it, and `parent` ends as the folder that takes the entry.
    for (const std::string& part : parts) {
      const std::string folded = FoldCase(part);
      uint32_t found = 0;
      // Ordered by id, so the lowest number wins if several names match. id != parent leaves out a
      // folder that is its own parent.
      PgResult c = t.Run("SELECT id, name FROM folders WHERE uin=$1 AND parent=$2 AND id != parent ORDER BY id",
                         {PgInt(uin), PgInt(parent)});
      for (int i = 0; found == 0 && i < c.Rows(); ++i) {
        if (FoldCase(c.Bytes(i, 1)) == folded) found = static_cast<uint32_t>(c.Int(i, 0));
      }
      if (found == 0) found = MakeFolder(t, uin, parent, part, now);
      if (found == 0) return StoreStatus::kFolderLimit;
      parent = found;
    }
    const bool isFile = topFolder == 0;
    if (replaceCurrent && isFile) {
      // The current content becomes a version in its turn.
      const std::string folded = FoldCase(name);
      // Collected in full before BinFile starts deleting rows. Pending replacements, which have a
      // ReplacedKey, are passed over. A file that BinFile declines stays, and the name loop below
      // then decides.
      std::vector<FileRecord> current;
      PgResult s = t.Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND parent=$2",
                         {PgInt(uin), PgInt(parent)});
      for (int i = 0; i < s.Rows(); ++i) {
        FileRecord f = ReadFile(s, i);
        if (ReplacedKey(f).empty() && FoldCase(f.name) == folded) current.push_back(std::move(f));
      }
      for (const FileRecord& f : current) BinFile(t, uin, f, true, now);
    }
    std::string finalName = name;
    // Runs before the entry's rows return, so that they cannot collide with themselves. Suffixes
    // are built from the original name and do not pile up: "a.txt", then "a (1).txt", then "a
    // (2).txt".
    for (int n = 1; NameTaken(t, uin, parent, finalName); ++n) finalName = Suffixed(name, isFile, n);
    // Rows return with their old numbers, so the links between subfolders and files inside a
    // restored folder still hold. Only the top item needs a new parent and name, set by the
    // updates below.
    t.Run("INSERT INTO folders(" KX_PG_BIN_FOLDER_ROW
          ") SELECT uin, id, parent, name, remark, attributes & ~8::bigint, ctime, mtime FROM bin_folders "
          "WHERE entry=$1",
          {PgInt(entry)});
    t.Run("INSERT INTO files(" KX_PG_BIN_FILE_ROW ") SELECT " KX_PG_BIN_FILE_ROW " FROM bin_files WHERE entry=$1",
          {PgInt(entry)});
    if (isFile) {
      t.Run("UPDATE files SET parent=$3, name=$4 WHERE uin=$1 AND key=$2",
            {PgInt(uin), PgText(topFile), PgInt(parent), PgBytes(finalName)});
    } else {
      t.Run("UPDATE folders SET parent=$3, name=$4 WHERE uin=$1 AND id=$2",
            {PgInt(uin), PgInt(topFolder), PgInt(parent), PgBytes(finalName)});
    }
    // The used space is not touched: the content counted while in the bin and counts the same on
    // the disk.
    DropEntryRows(t, entry);
    *stamp = AdvanceStamp(t, uin, now);
    *path = PathOf(t, uin, parent, finalName);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Entry 0 stands for the whole bin and succeeds even when the disk or the entries are missing; a
// given entry must exist and belong to the user.
StoreStatus PgStore::PurgeBin(uint32_t uin, int64_t entry, std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    // The body may run again after a deadlock, so ids from a failed attempt must go.
    blobIds->clear();
    if (!LockDisk(t, uin)) return entry != 0 ? StoreStatus::kNotFound : StoreStatus::kOk;
    // The casts fix the type: from "$2 = 0" alone the server would take an integer, too narrow for
    // a large id.
    PgResult s = t.Run("SELECT id FROM bin WHERE uin=$1 AND ($2::bigint = 0 OR id = $2::bigint)",
                       {PgInt(uin), PgInt(entry)});
    if (entry != 0 && s.Empty()) return StoreStatus::kNotFound;
    for (int i = 0; i < s.Rows(); ++i) PurgeEntry(t, s.Int(i, 0), blobIds);
    // Called after the purge, so that the purged rows no longer count as references to their
    // contents.
    KeepUnreferenced(t, blobIds);
    t.Commit();
    return StoreStatus::kOk;
  });
}

void PgStore::ExpireBin(int64_t before, std::vector<std::string>* blobIds) {
  blobIds->clear();
  std::vector<uint32_t> users;
  {
    // The lease ends with this block. Held any longer, it would make PgTransact below wait forever
    // on a pool of one connection.
    PgPool::Lease c = pool_->Take();
    PgResult u = c->Run("SELECT DISTINCT uin FROM bin WHERE deleted < $1 ORDER BY uin", {PgInt(before)});
    for (int i = 0; i < u.Rows(); ++i) users.push_back(static_cast<uint32_t>(u.Int(i, 0)));
  }
  // One transaction per disk, each under that disk's lock.
  for (uint32_t uin : users) {
    std::vector<std::string> gone = PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
      std::vector<std::string> ids;
      if (!LockDisk(t, uin)) return ids;
      // Asked again under the lock, since an entry may have been restored or purged after the list
      // of users was read. The comparison is strict: an entry deleted exactly at `before` stays.
      PgResult s = t.Run("SELECT id FROM bin WHERE uin=$1 AND deleted < $2", {PgInt(uin), PgInt(before)});
      for (int i = 0; i < s.Rows(); ++i) PurgeEntry(t, s.Int(i, 0), &ids);
      KeepUnreferenced(t, &ids);
      t.Commit();
      return ids;
    });
    blobIds->insert(blobIds->end(), gone.begin(), gone.end());
  }
  std::vector<std::string> orphans = PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    std::vector<std::string> ids;
    // Reading and deleting in one statement gives each parked id to one caller only, even with
    // several nodes on the database. An id that is referenced again is meant to drop out in
    // KeepUnreferenced.
    PgResult o = t.Run("DELETE FROM orphan_blobs RETURNING blob");
    for (int i = 0; i < o.Rows(); ++i) ids.push_back(o.Bytes(i, 0));
    KeepUnreferenced(t, &ids);
    t.Commit();
    return ids;
  });
  for (std::string& id : orphans) {
    // A content may be both parked and freed by the expiry above; it is listed once.
    if (std::find(blobIds->begin(), blobIds->end(), id) == blobIds->end()) blobIds->push_back(std::move(id));
  }
}

void PgStore::PutChecksum(const std::string& blobId, const std::string& sha256) {
  PgPool::Lease c = pool_->Take();
  // A second checksum for the same blob replaces the first.
  c->Run("INSERT INTO blob_sums(blob, sha256) VALUES($1, $2) ON CONFLICT(blob) DO UPDATE SET sha256=excluded.sha256",
         {PgText(blobId), PgText(sha256)});
}

std::optional<std::string> PgStore::Checksum(const std::string& blobId) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT sha256 FROM blob_sums WHERE blob=$1", {PgText(blobId)});
  if (s.Empty()) return std::nullopt;
  return s.Bytes(0, 0);
}

void PgStore::PutLinkRule(const std::vector<uint8_t>& hash, const LinkRule& rule) {
  PgPool::Lease c = pool_->Take();
  // Replacing a rule also overwrites its download count with the one in `rule`, so pass the
  // current count to keep it.
  c->Run("INSERT INTO link_rules(hash, password, max_downloads, downloads) VALUES($1, $2, $3, $4) "
         "ON CONFLICT(hash) DO UPDATE SET password=excluded.password, max_downloads=excluded.max_downloads, "
         "downloads=excluded.downloads",
         {PgBytes(HashBytes(hash)), PgText(rule.passwordHash), PgInt(rule.maxDownloads), PgInt(rule.downloads)});
}

std::optional<LinkRule> PgStore::FindLinkRule(const std::vector<uint8_t>& hash) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT password, max_downloads, downloads FROM link_rules WHERE hash=$1",
                      {PgBytes(HashBytes(hash))});
  if (s.Empty()) return std::nullopt;
  return LinkRule{s.Bytes(0, 0), static_cast<uint32_t>(s.Int(0, 1)), static_cast<uint32_t>(s.Int(0, 2))};
}

// Counts one download if the rule still allows it. With a maximum of 3 and 2 counted, the call
// makes it 3 and returns true; the next returns false. A maximum of 0 sets no limit. False also
// comes back when the hash has no rule, so callers need FindLinkRule to tell the two apart.
bool PgStore::CountLinkDownload(const std::vector<uint8_t>& hash) {
  PgPool::Lease c = pool_->Take();
  // The row's lock makes the check and the count one step on every node.
  return c->Run("UPDATE link_rules SET downloads = downloads + 1 WHERE hash=$1 AND "
                "(max_downloads = 0 OR downloads < max_downloads)",
                {PgBytes(HashBytes(hash))})
             .Changes() == 1;
}

}  // namespace kx::server
