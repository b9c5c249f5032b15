/*
 * Runs folder shares between friends, copies of files, mail with attachments and portraits.
 * Several rows may name one content, so whatever drops a reference collects the blob ids and
 * passes them through KeepUnreferenced, which leaves the caller those that none of its tables
 * names any more. Each change is one transaction that counts only from Commit on: an early return
 * with a failure status undoes everything before it, a consumed token included. Changes to shares
 * and files take the disk's row lock first and advance its stamp before the commit; mail and
 * portraits lock user rows instead.
 */
#include <algorithm>
#include <set>

#include "server/store/pg.h"
#include "server/store/pg_rows.h"
#include "server/store/pg_store.h"
#include "server/store/system_folders.h"

namespace kx::server {
namespace {

using namespace pgrows;

// Shares count only while the two are friends.
#define KX_PG_LIVE_SHARE "EXISTS(SELECT 1 FROM friends fr WHERE fr.uin = shares.uin AND fr.friend = shares.friend)"

// The content is still a file's: a file deleted since the caller read it may have lost its blob.
// The row stays locked against deleting until the transaction ends, so that the new reference
// and a removal on another node cannot cross.
bool BlobOfAFile(PgTx& t, const std::string& blobId) {
  // One locked row is enough however many copies share the blob: while it stands, KeepUnreferenced
  // finds the content in use. FOR SHARE lets several transactions hold the same row at once.
  return !t.Run("SELECT 1 FROM files WHERE blob=$1 AND link=0 LIMIT 1 FOR SHARE", {PgText(blobId)}).Empty();
}

}  // namespace

// Narrows the list to contents without any reference left. It must run after the caller's own
// deletes and inserts in the same transaction, because it judges by the rows as they stand now.
// For {a, b, a} with b still attached to a mail, {a} comes back.
void PgStore::KeepUnreferenced(PgTx& t, std::vector<std::string>* blobIds) {
  std::vector<std::string> keep;
  for (const std::string& id : *blobIds) {
    PgResult s = t.Run(
        "SELECT EXISTS(SELECT 1 FROM files WHERE blob=$1) OR EXISTS(SELECT 1 FROM mail_files WHERE blob=$1) "
        "OR EXISTS(SELECT 1 FROM portraits WHERE blob=$1) OR EXISTS(SELECT 1 FROM bin_files WHERE blob=$1)",
        {PgText(id)});
    // The search through `keep` drops repeats: one delete can collect the same blob from several
    // copies.
    if (s.Int(0, 0) == 0 && std::find(keep.begin(), keep.end(), id) == keep.end()) keep.push_back(id);
  }
  // The checksum goes in the same commit as the last reference, so no sum outlives its content's
  // rows.
  for (const std::string& id : keep) t.Run("DELETE FROM blob_sums WHERE blob=$1", {PgText(id)});
  blobIds->swap(keep);
}

// Derives the flag of each of the user's folders anew from the share rows, so it has to follow the
// change to `shares`. The other attribute bits stay as they are.
void PgStore::RefreshSharedFlags(PgTx& t, uint32_t uin) {
  t.Run("UPDATE folders SET attributes = CASE WHEN EXISTS(SELECT 1 FROM shares s WHERE s.uin = folders.uin "
        "AND s.folder = folders.id) THEN attributes | $2::bigint ELSE attributes & ~$2::bigint END WHERE uin=$1",
        {PgInt(uin), PgInt(ATTR_SHARED)});
}

// Check and use are one DELETE, so a token works once: of two requests with the same token the
// second waits for the first, then changes no row and gets false. If the caller's transaction does
// not commit, the token is still there. A token whose expiry equals `now` is already dead.
bool PgStore::ConsumeIdentify(PgTx& t, const std::vector<uint8_t>& hash, uint32_t uin, int64_t now) {
  return t.Run("DELETE FROM tokens WHERE hash=$1 AND kind=$2 AND uin=$3 AND expires > $4",
               {PgBytes(HashBytes(hash)), PgInt(static_cast<int64_t>(TokenKind::kIdentify)), PgInt(uin), PgInt(now)})
             .Changes() == 1;
}

// Applies cancel, then removals, then additions, and checks the limit on the outcome. A friend
// named in both `removed` and `added` therefore ends up with the share.
StoreStatus PgStore::ChangeShare(uint32_t uin, const ShareChange& change, int64_t now, uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    if (!LockDisk(t, uin)) return StoreStatus::kNoDisk;
    // The root lists itself as its own parent, which a friend's client drops.
    if (change.folder == kRootFolder) return StoreStatus::kSystemItem;
    if (!FolderIn(t.c(), uin, change.folder)) return StoreStatus::kNotFound;
    if (!change.added.empty()) {
      // Ending a share and adding friends to it in one request contradict each other, so nothing
      // is done.
      if (change.cancel) return StoreStatus::kWrongParent;
      for (uint32_t f : change.added) {
        if (t.Run("SELECT 1 FROM friends WHERE uin=$1 AND friend=$2", {PgInt(uin), PgInt(f)}).Empty()) {
          return StoreStatus::kNotFriend;
        }
      }
      // Only widening a share costs a token; cancelling and removing need none. It comes after the
      // friend checks, so a wrong friend is reported before the token is looked at.
      if (!ConsumeIdentify(t, change.identifyHash, uin, now)) return StoreStatus::kBadToken;
    }
    if (change.cancel) {
      t.Run("DELETE FROM shares WHERE uin=$1 AND folder=$2", {PgInt(uin), PgInt(change.folder)});
    }
    for (uint32_t f : change.removed) {
      t.Run("DELETE FROM shares WHERE uin=$1 AND folder=$2 AND friend=$3",
            {PgInt(uin), PgInt(change.folder), PgInt(f)});
    }
    for (uint32_t f : change.added) {
      // A friend who already has the folder keeps the old row and its time, and a number listed
      // twice does no harm.
      t.Run("INSERT INTO shares(uin, folder, friend, added) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
            {PgInt(uin), PgInt(change.folder), PgInt(f), PgInt(now)});
    }
    // Counting after the changes lets an exchange pass at the limit: with 3 allowed and 3 present,
    // one removed and one added gives 3. Two added without a removal gives 5, and the whole change
    // is undone.
    PgResult c = t.Run("SELECT COUNT(*) FROM shares WHERE uin=$1 AND folder=$2", {PgInt(uin), PgInt(change.folder)});
    if (static_cast<uint64_t>(c.Int(0, 0)) > change.maxFriends) return StoreStatus::kTooManyFriends;
    RefreshSharedFlags(t, uin);
    *stamp = AdvanceStamp(t, uin, now);
    // The folder takes the new stamp, not `now`, as its time; the stamp runs ahead when changes
    // come quickly. With stamp 1000 and now 990 both become 1001.
    t.Run("UPDATE folders SET mtime=$3 WHERE uin=$1 AND id=$2", {PgInt(uin), PgInt(change.folder), PgInt(*stamp)});
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Lists the rows as stored, without the friendship test that Sharers and CanRead apply.
StoreStatus PgStore::ShareUsers(uint32_t uin, uint32_t folder, std::vector<uint32_t>* friends) {
  friends->clear();
  PgPool::Lease c = pool_->Take();
  if (!FolderIn(c.conn(), uin, folder)) return StoreStatus::kNotFound;
  PgResult s = c->Run("SELECT friend FROM shares WHERE uin=$1 AND folder=$2 ORDER BY friend", {PgInt(uin), PgInt(folder)});
  for (int i = 0; i < s.Rows(); ++i) friends->push_back(static_cast<uint32_t>(s.Int(i, 0)));
  return StoreStatus::kOk;
}

// The friendship is looked up in the sharer's list, not the viewer's. Share rows whose folder is
// gone do not count, so a user with nothing but those is left out.
std::vector<uint32_t> PgStore::Sharers(uint32_t viewer) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT DISTINCT uin FROM shares WHERE friend=$1 AND " KX_PG_LIVE_SHARE
                      " AND EXISTS(SELECT 1 FROM folders f WHERE f.uin = shares.uin AND f.id = shares.folder) "
                      "ORDER BY uin",
                      {PgInt(viewer)});
  std::vector<uint32_t> out;
  for (int i = 0; i < s.Rows(); ++i) out.push_back(static_cast<uint32_t>(s.Int(i, 0)));
  return out;
}

// Gives the viewer each folder shared with them and everything beneath, read from one snapshot so
// that files and folders fit together. With no live share both lists come back empty.
void PgStore::ListShared(uint32_t owner, uint32_t viewer, std::vector<FolderRecord>* folders,
                         std::vector<FileRecord>* files) {
// The folders shared directly; $1 is the owner and $2 the viewer in both macros, so the queries
// below take the same parameters.
#define KX_PG_SHARED_ROOTS "SELECT folder FROM shares WHERE uin=$1 AND friend=$2 AND " KX_PG_LIVE_SHARE
// UNION drops ids already found: if 20 and its child 21 are both shared, 21 is listed once, and a
// loop among parents would still end. The root, its own parent, is kept from being its own child.
#define KX_PG_SHARED_SUBTREE                                                                                 \
  "WITH RECURSIVE sub(id) AS (" KX_PG_SHARED_ROOTS                                                          \
  " UNION SELECT f.id FROM folders f JOIN sub ON f.parent = sub.id WHERE f.uin=$1 AND f.id != f.parent) "
  PgTransact(*pool_, PgIsolation::kRepeatableReadOnly, [&](PgTx& t) {
    folders->clear();
    files->clear();
    std::set<uint32_t> sharedWithViewer;
    PgResult r = t.Run(KX_PG_SHARED_ROOTS, {PgInt(owner), PgInt(viewer)});
    for (int i = 0; i < r.Rows(); ++i) sharedWithViewer.insert(static_cast<uint32_t>(r.Int(i, 0)));
    PgResult f = t.Run(KX_PG_SHARED_SUBTREE "SELECT " KX_PG_FOLDER_COLUMNS
                                            " FROM folders WHERE uin=$1 AND id IN (SELECT id FROM sub) ORDER BY id",
                       {PgInt(owner), PgInt(viewer)});
    for (int i = 0; i < f.Rows(); ++i) {
      FolderRecord folder = ReadFolder(f, i);
      // Whom else the owner shares with is none of the viewer's business.
      folder.attributes &= ~ATTR_SHARED;
      // The flag is put back only on folders shared with this viewer directly. A subfolder that is
      // visible through its parent shows without it, even if the owner shares it with someone
      // else.
      if (sharedWithViewer.count(folder.id)) folder.attributes |= ATTR_SHARED;
      folders->push_back(folder);
    }
    PgResult g = t.Run(KX_PG_SHARED_SUBTREE "SELECT " KX_PG_FILE_COLUMNS
                                            " FROM files WHERE uin=$1 AND parent IN (SELECT id FROM sub) ORDER BY id",
                       {PgInt(owner), PgInt(viewer)});
    for (int i = 0; i < g.Rows(); ++i) {
      FileRecord file = ReadFile(g, i);
      // An unfinished replacement stays out of the list while it still names the file it replaces.
      if (ReplacedKey(file).empty()) files->push_back(std::move(file));
    }
    return 0;
  });
}

// Climbs from the folder to the root and looks for a live share on the way. For 21 inside 20
// inside root 1 the set is 21, 20, 1, so a share of 20 opens 21 as well. This is ListShared's rule
// seen from below, and the two must agree.
bool PgStore::CanRead(uint32_t owner, uint32_t viewer, uint32_t folder) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run(
      "WITH RECURSIVE up(id) AS (SELECT $3::bigint UNION SELECT f.parent FROM folders f JOIN up "
      "ON f.id = up.id WHERE f.uin=$1 AND f.parent != f.id) "
      "SELECT 1 FROM shares WHERE uin=$1 AND friend=$2 AND folder IN (SELECT id FROM up) AND " KX_PG_LIVE_SHARE
      " LIMIT 1",
      {PgInt(owner), PgInt(viewer), PgInt(folder)});
  // The climb starts from the number as given, whether or not the owner has such a folder, so a
  // share row left without its folder would match; this check refuses it.
  return !s.Empty() && FolderIn(c.conn(), owner, folder).has_value();
}

void PgStore::LeaveShares(uint32_t owner, uint32_t viewer, int64_t now) {
  PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    // The same lock as in ChangeShare, so that the flags are not recomputed from share rows
    // another change is about to alter.
    LockDisk(t, owner);
    // Nothing to leave: the stamp stays, and the owner's client sees no change.
    if (t.Run("DELETE FROM shares WHERE uin=$1 AND friend=$2", {PgInt(owner), PgInt(viewer)}).Changes() == 0) return 0;
    RefreshSharedFlags(t, owner);
    AdvanceStamp(t, owner, now);
    t.Commit();
    return 0;
  });
}

// Finds a file by its key across all disks and reports whose it is. No right to read is checked
// here. `*owner` is written once the key is found, even if the second query then comes back empty.
std::optional<FileRecord> PgStore::FindAnyFile(const std::string& key, uint32_t* owner) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT uin, " KX_PG_FILE_COLUMNS " FROM files WHERE key=$1", {PgText(key)});
  if (s.Empty()) return std::nullopt;
  *owner = static_cast<uint32_t>(s.Int(0, 0));
  // The columns after the owner read as a file row.
  PgResult r = c->Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND key=$2", {PgInt(*owner), PgText(key)});
  // The two queries share no transaction, so the file may be deleted or leave the disk between
  // them.
  if (r.Empty()) return std::nullopt;
  return ReadFile(r, 0);
}

// Makes a second file row on the same blob; no content is copied. The lock is on the receiver's
// disk only, and the source row, which may be on another disk, is held by its own lock.
StoreStatus PgStore::CopyFile(uint32_t uin, const CopyRequest& request, const FileLimits& limits, int64_t now,
                              FileRecord* created, uint32_t* stamp) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    if (!LockDisk(t, uin)) return StoreStatus::kNoDisk;
    // Locked against deleting until the copy is in, so that its content cannot go meanwhile.
    PgResult s = t.Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND key=$2 FOR SHARE",
                       {PgInt(request.owner), PgText(request.key)});
    if (s.Empty()) return StoreStatus::kNotFound;
    const FileRecord source = ReadFile(s, 0);
    if (source.attributes & ATTR_PARTIAL) return StoreStatus::kIncomplete;
    // A link has no content; its copy would be an empty file outside the favorites.
    if (source.link) return StoreStatus::kSystemItem;
    if (!FolderIn(t.c(), uin, request.target)) return StoreStatus::kNotFound;
    // The copy counts in full against the receiver's room and daily uploads, although the content
    // is shared.
    if (StoreStatus charged = ChargeNewFile(t, uin, source.size, limits, now, nullptr); charged != StoreStatus::kOk) {
      return charged;
    }
    // Size, description and blob carry over from the source; place, name, remark and times are the
    // copy's own, and InsertFile gives it a new key.
    FileRecord f = source;
    f.parent = request.target;
    f.attributes = 0;
    f.name = request.name;
    f.remark = request.remark;
    f.createTime = f.modifyTime = now;
    InsertFile(t, uin, &f);
    *stamp = AdvanceStamp(t, uin, now);
    t.Commit();
    *created = f;
    return StoreStatus::kOk;
  });
}

// All or nothing: one recipient who is no friend or has too little room refuses the mail for
// everyone, and the token stays usable.
StoreStatus PgStore::DeliverMail(const MailDelivery& mail, int64_t now) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    uint64_t total = 0;
    for (const MailFile& f : mail.files) {
      // Only the content of a file still on some disk can be attached. The row lock this takes
      // lasts until the attachment rows are committed.
      if (!BlobOfAFile(t, f.blobId)) return StoreStatus::kNotFound;
      total += f.size;
    }
    for (const MailRecipient& r : mail.recipients) {
      if (t.Run("SELECT 1 FROM friends WHERE uin=$1 AND friend=$2", {PgInt(mail.sender), PgInt(r.uin)}).Empty()) {
        return StoreStatus::kNotFriend;
      }
    }
    if (!ConsumeIdentify(t, mail.identifyHash, mail.sender, now)) return StoreStatus::kBadToken;
    // Each mailbox's room is summed under its owner's row lock, taken in one order.
    std::vector<uint32_t> order;
    for (const MailRecipient& r : mail.recipients) order.push_back(r.uin);
    std::sort(order.begin(), order.end());
    // Ascending order keeps two mails with overlapping recipients from each waiting for the other.
    for (uint32_t u : order) t.Run("SELECT 1 FROM users WHERE uin=$1 FOR UPDATE", {PgInt(u)});
    for (const MailRecipient& r : mail.recipients) {
      // Summed after the lock, so mail committed by another sender counts. With room for 100 and
      // 70 used, attachments of 30 fit and 31 do not. A recipient listed twice is charged twice,
      // as the second sum already includes the first row.
      PgResult used = t.Run("SELECT COALESCE(SUM(size), 0) FROM mail WHERE recipient=$1", {PgInt(r.uin)});
      if (static_cast<uint64_t>(used.Int(0, 0)) + total > r.mailboxCapacity) return StoreStatus::kNoSpace;
      PgResult m = t.Run(
          "INSERT INTO mail(recipient, sender, sent, subject, message, size) VALUES($1, $2, $3, $4, $5, $6) RETURNING id",
          {PgInt(r.uin), PgInt(mail.sender), PgInt(now), PgBytes(mail.subject), PgBytes(mail.message),
           PgInt(static_cast<int64_t>(total))});
      const int64_t id = m.Int(0, 0);
      for (const MailFile& f : mail.files) {
        t.Run("INSERT INTO mail_files(mail, name, size, blob) VALUES($1, $2, $3, $4)",
              {PgInt(id), PgBytes(f.name), PgInt(f.size), PgText(f.blobId)});
      }
    }
    t.Commit();
    return StoreStatus::kOk;
  });
}

// Newest first. The snapshot covers the query per mail as well, so a mail deleted meanwhile still
// shows with all its files.
std::vector<MailRecord> PgStore::ListMail(uint32_t uin) {
  return PgTransact(*pool_, PgIsolation::kRepeatableReadOnly, [&](PgTx& t) {
    std::vector<MailRecord> out;
    PgResult s = t.Run("SELECT id, sender, sent, subject, message FROM mail WHERE recipient=$1 ORDER BY id DESC",
                       {PgInt(uin)});
    for (int i = 0; i < s.Rows(); ++i) {
      MailRecord m;
      m.id = s.Int(i, 0);
      m.recipient = uin;
      m.sender = static_cast<uint32_t>(s.Int(i, 1));
      m.sent = s.Int(i, 2);
      m.subject = s.Bytes(i, 3);
      m.message = s.Bytes(i, 4);
      PgResult f = t.Run("SELECT id, name, size, blob FROM mail_files WHERE mail=$1 ORDER BY id", {PgInt(m.id)});
      for (int j = 0; j < f.Rows(); ++j) {
        m.files.push_back(MailFile{f.Int(j, 0), f.Bytes(j, 1), static_cast<uint32_t>(f.Int(j, 2)), f.Bytes(j, 3)});
      }
      out.push_back(std::move(m));
    }
    return out;
  });
}

StoreStatus PgStore::DeleteMail(uint32_t uin, int64_t id, std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    blobIds->clear();
    // The recipient is part of the condition, so another user's mail looks the same as one that
    // does not exist.
    if (t.Run("DELETE FROM mail WHERE id=$1 AND recipient=$2", {PgInt(id), PgInt(uin)}).Changes() == 0) {
      return StoreStatus::kNotFound;
    }
    // No foreign key ties the attachments to the mail, so they are deleted by hand, before
    // KeepUnreferenced counts references. While another recipient still has the mail, its rows
    // keep the blobs off the list.
    PgResult b = t.Run("DELETE FROM mail_files WHERE mail=$1 RETURNING blob", {PgInt(id)});
    for (int i = 0; i < b.Rows(); ++i) blobIds->push_back(b.Bytes(i, 0));
    KeepUnreferenced(t, blobIds);
    t.Commit();
    return StoreStatus::kOk;
  });
}

// The join lets only the recipient of the mail reach the file by its number.
std::optional<MailFile> PgStore::FindMailFile(uint32_t uin, int64_t fileId) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run(
      "SELECT f.id, f.name, f.size, f.blob FROM mail_files f JOIN mail m ON m.id = f.mail "
      "WHERE f.id=$1 AND m.recipient=$2",
      {PgInt(fileId), PgInt(uin)});
  if (s.Empty()) return std::nullopt;
  return MailFile{s.Int(0, 0), s.Bytes(0, 1), static_cast<uint32_t>(s.Int(0, 2)), s.Bytes(0, 3)};
}

StoreStatus PgStore::SetPortrait(uint32_t uin, const Portrait& portrait, std::vector<std::string>* blobIds) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    blobIds->clear();
    if (!BlobOfAFile(t, portrait.blobId)) return StoreStatus::kNotFound;
    // Two changes of one portrait take turns here; otherwise both could read the same old blob,
    // and the one set in between would never be offered for removal.
    t.Run("SELECT 1 FROM users WHERE uin=$1 FOR UPDATE", {PgInt(uin)});
    PgResult old = t.Run("SELECT blob FROM portraits WHERE uin=$1", {PgInt(uin)});
    // Setting the same content again must not offer it for removal.
    if (!old.Empty() && old.Bytes(0, 0) != portrait.blobId) blobIds->push_back(old.Bytes(0, 0));
    t.Run("INSERT INTO portraits(uin, blob, name, size, set_time) VALUES($1, $2, $3, $4, $5) "
          "ON CONFLICT(uin) DO UPDATE SET blob=excluded.blob, name=excluded.name, size=excluded.size, "
          "set_time=excluded.set_time",
          {PgInt(uin), PgText(portrait.blobId), PgBytes(portrait.name), PgInt(portrait.size), PgInt(portrait.setTime)});
    // Only after the upsert: before it the old portrait row would still count as a reference.
    KeepUnreferenced(t, blobIds);
    t.Commit();
    return StoreStatus::kOk;
  });
}

std::optional<Portrait> PgStore::GetPortrait(uint32_t uin) {
  PgPool::Lease c = pool_->Take();
  PgResult s = c->Run("SELECT blob, name, size, set_time FROM portraits WHERE uin=$1", {PgInt(uin)});
  if (s.Empty()) return std::nullopt;
  return Portrait{s.Bytes(0, 0), s.Bytes(0, 1), static_cast<uint32_t>(s.Int(0, 2)), s.Int(0, 3)};
}

}  // namespace kx::server
