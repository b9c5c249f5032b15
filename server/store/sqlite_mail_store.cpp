/*
 * Keeps mail and portraits as rows that refer to blobs by id, so delivering a mail or setting a
 * portrait copies no file content. Each store method holds mutex_ for its whole run, because they
 * share the one connection db_. Those that write open a transaction next, so an early return
 * undoes what was done so far. Those that drop a reference collect its blob id and pass the list
 * through KeepUnreferenced before the commit.
 */
#include "server/store/sqlite.h"
#include "server/store/sqlite_store.h"

namespace kx::server {
namespace {

// The content is still a file's: a file deleted since the caller read it may have lost its blob.
bool BlobOfAFile(SqliteDb& db, const std::string& blobId) {
  SqliteStmt s(db, "SELECT 1 FROM files WHERE blob=?1 AND link=0 LIMIT 1");
  // Blob ids are bound as text here and in the inserts below: SQLite never treats a text and a
  // blob as equal.
  s.BindText(1, blobId);
  return s.Step();
}

}  // namespace

StoreStatus SqliteStore::DeliverMail(const MailDelivery& mail, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  // Every recipient is charged the full sum although the content is shared; 64 bits keep a few
  // 32-bit sizes from wrapping.
  uint64_t total = 0;
  for (const MailFile& f : mail.files) {
    if (!BlobOfAFile(*db_, f.blobId)) return StoreStatus::kNotFound;
    total += f.size;
  }
  for (const MailRecipient& r : mail.recipients) {
    SqliteStmt s(*db_, "SELECT 1 FROM friends WHERE uin=?1 AND friend=?2");
    s.Bind(1, mail.sender).Bind(2, r.uin);
    if (!s.Step()) return StoreStatus::kNotFriend;
  }
  // The token is used up inside the transaction, so a later kNoSpace takes that back along with
  // the mails already inserted.
  if (!ConsumeIdentify(mail.identifyHash, mail.sender, now)) return StoreStatus::kBadToken;
  for (const MailRecipient& r : mail.recipients) {
    SqliteStmt used(*db_, "SELECT IFNULL(SUM(size), 0) FROM mail WHERE recipient=?1");
    used.Bind(1, r.uin);
    used.Step();
    // Filling the mailbox exactly is allowed: with 92 of 100 bytes used, files of 3 and 5 bytes
    // fit, while 93 used gives 101 and kNoSpace. A recipient listed twice is charged twice, since
    // the sum already sees the row inserted the first time.
    if (static_cast<uint64_t>(used.Int(0)) + total > r.mailboxCapacity) return StoreStatus::kNoSpace;
    SqliteStmt m(*db_,
                 "INSERT INTO mail(recipient, sender, sent, subject, message, size) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    m.Bind(1, r.uin).Bind(2, mail.sender).Bind(3, now).Bind(4, mail.subject).Bind(5, mail.message);
    m.Bind(6, static_cast<int64_t>(total)).Run();
    const int64_t id = db_->LastInsertId();
    for (const MailFile& f : mail.files) {
      SqliteStmt i(*db_, "INSERT INTO mail_files(mail, name, size, blob) VALUES(?1, ?2, ?3, ?4)");
      i.Bind(1, id).Bind(2, f.name).Bind(3, f.size).BindText(4, f.blobId).Run();
    }
  }
  t.Commit();
  return StoreStatus::kOk;
}

std::vector<MailRecord> SqliteStore::ListMail(uint32_t uin) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MailRecord> out;
  // Newest is decided by id, not by the sent time.
  SqliteStmt s(*db_, "SELECT id, sender, sent, subject, message FROM mail WHERE recipient=?1 ORDER BY id DESC");
  s.Bind(1, uin);
  while (s.Step()) {
    MailRecord m;
    m.id = s.Int(0);
    m.recipient = uin;
    m.sender = static_cast<uint32_t>(s.Int(1));
    m.sent = s.Int(2);
    m.subject = s.Bytes(3);
    m.message = s.Bytes(4);
    SqliteStmt f(*db_, "SELECT id, name, size, blob FROM mail_files WHERE mail=?1 ORDER BY id");
    f.Bind(1, m.id);
    while (f.Step()) m.files.push_back(MailFile{f.Int(0), f.Bytes(1), static_cast<uint32_t>(f.Int(2)), f.Bytes(3)});
    out.push_back(std::move(m));
  }
  return out;
}

StoreStatus SqliteStore::DeleteMail(uint32_t uin, int64_t id, std::vector<std::string>* blobIds) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobIds->clear();
  SqliteTransaction t(*db_);
  // The deletes below go by mail id alone, so this check is what keeps users to their own mail.
  SqliteStmt e(*db_, "SELECT 1 FROM mail WHERE id=?1 AND recipient=?2");
  e.Bind(1, id).Bind(2, uin);
  if (!e.Step()) return StoreStatus::kNotFound;
  SqliteStmt b(*db_, "SELECT blob FROM mail_files WHERE mail=?1");
  b.Bind(1, id);
  while (b.Step()) blobIds->push_back(b.Bytes(0));
  SqliteStmt df(*db_, "DELETE FROM mail_files WHERE mail=?1");
  df.Bind(1, id).Run();
  SqliteStmt dm(*db_, "DELETE FROM mail WHERE id=?1");
  dm.Bind(1, id).Run();
  // The ids were read before the deletes and are filtered after them, so that this mail's own rows
  // no longer count as references.
  KeepUnreferenced(blobIds);
  t.Commit();
  return StoreStatus::kOk;
}

std::optional<MailFile> SqliteStore::FindMailFile(uint32_t uin, int64_t fileId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The join ties the file to its mail's recipient, so an id from another mailbox finds nothing.
  SqliteStmt s(*db_,
               "SELECT f.id, f.name, f.size, f.blob FROM mail_files f JOIN mail m ON m.id = f.mail "
               "WHERE f.id=?1 AND m.recipient=?2");
  s.Bind(1, fileId).Bind(2, uin);
  if (!s.Step()) return std::nullopt;
  return MailFile{s.Int(0), s.Bytes(1), static_cast<uint32_t>(s.Int(2)), s.Bytes(3)};
}

StoreStatus SqliteStore::SetPortrait(uint32_t uin, const Portrait& portrait, std::vector<std::string>* blobIds) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobIds->clear();
  SqliteTransaction t(*db_);
  if (!BlobOfAFile(*db_, portrait.blobId)) return StoreStatus::kNotFound;
  SqliteStmt old(*db_, "SELECT blob FROM portraits WHERE uin=?1");
  old.Bind(1, uin);
  // Setting the same content again lists nothing, as the new row still needs it.
  if (old.Step() && old.Bytes(0) != portrait.blobId) blobIds->push_back(old.Bytes(0));
  SqliteStmt i(*db_, "INSERT OR REPLACE INTO portraits(uin, blob, name, size, set_time) VALUES(?1, ?2, ?3, ?4, ?5)");
  i.Bind(1, uin).BindText(2, portrait.blobId).Bind(3, portrait.name).Bind(4, portrait.size);
  i.Bind(5, portrait.setTime).Run();
  KeepUnreferenced(blobIds);
  t.Commit();
  return StoreStatus::kOk;
}

std::optional<Portrait> SqliteStore::GetPortrait(uint32_t uin) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStmt s(*db_, "SELECT blob, name, size, set_time FROM portraits WHERE uin=?1");
  s.Bind(1, uin);
  if (!s.Step()) return std::nullopt;
  return Portrait{s.Bytes(0), s.Bytes(1), static_cast<uint32_t>(s.Int(2)), s.Int(3)};
}

}  // namespace kx::server
