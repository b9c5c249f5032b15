/*
 * Wraps one SQLite connection and its prepared statements so that failures surface as SqliteError
 * and cleanup happens in destructors. A statement is borrowed from the connection's cache, bound,
 * stepped and read by column, then handed back at the end of its scope, so it must not outlive its
 * SqliteDb. A transaction object also ends with its scope, by rollback for a writer that did not
 * commit.
 */
#include "server/store/sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/store/statement_cache.h"

namespace kx::server {
namespace {

// The database holds password and token hashes: only its owner reads it. SQLite makes its WAL
// and shared-memory files with the database's own mode, so the database is made first.
void MakePrivate(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw SqliteError(path + ": " + std::strerror(errno));
  const bool ok = fchmod(fd, 0600) == 0;
  // close() may overwrite errno, so the reason is kept first.
  const int why = errno;
  close(fd);
  if (!ok) throw SqliteError(path + ": " + std::strerror(why));
  // Left by an earlier run under a wider mode.
  for (const char* suffix : {"-wal", "-shm"}) chmod((path + suffix).c_str(), 0600);
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, Use use) {
  if (use == Use::kWrite && path != ":memory:") MakePrivate(path);
  // Without SQLITE_OPEN_CREATE a missing file makes a reader fail instead of starting an empty
  // database.
  const int flags = use == Use::kWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
  // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep it to one
  // thread at a time.
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still leave a handle, and no destructor runs after a throwing constructor,
    // so it is closed here, once its message is copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(path + ": " + why);
  }
  // Another process on the same data folder may hold the write lock for a moment.
  sqlite3_busy_timeout(db_, 10000);
  statements_ = std::make_unique<StatementCache>(db_);
}

SqliteDb::~SqliteDb() {
  // sqlite3_close refuses while prepared statements are left, so the cache goes first.
  statements_.reset();
  sqlite3_close(db_);
}

void SqliteDb::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SqliteError(why, sqlite3_extended_errcode(db_));
  }
}

SqliteStmt::SqliteStmt(SqliteDb& db, const char* sql) : db_(db.get()), cache_(db.statements()) {
  stmt_ = cache_.Take(sql);
  if (!stmt_) throw SqliteError(std::string("prepare: ") + sqlite3_errmsg(db_));
}

SqliteStmt::~SqliteStmt() { cache_.Give(stmt_); }

SqliteStmt& SqliteStmt::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

SqliteStmt& SqliteStmt::Bind(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer may go away
  // before Step.
  sqlite3_bind_blob(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

SqliteStmt& SqliteStmt::BindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStmt& SqliteStmt::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool SqliteStmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(std::string("step: ") + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void SqliteStmt::Run() {
  while (Step()) {
  }
}

int64_t SqliteStmt::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStmt::Bytes(int column) const {
  // A zero-length blob also comes back as a null pointer, so it and NULL both give an empty
  // string; IsNull tells them apart.
  const void* data = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(n)) : std::string();
}

bool SqliteStmt::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// DEFERRED takes the snapshot at the first read, not here.
SqliteReadTransaction::SqliteReadTransaction(SqliteDb& db) : db_(db) { db_.Exec("BEGIN DEFERRED"); }

SqliteReadTransaction::~SqliteReadTransaction() { sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr); }

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
  if (!done_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  // If COMMIT throws, done_ stays false and the destructor rolls back.
  db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace kx::server
