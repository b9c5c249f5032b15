// Thin RAII over the SQLite C API: a connection, a prepared statement, a transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::server {

class StatementCache;

class SqliteError : public std::runtime_error {
 public:
  explicit SqliteError(const std::string& what, int code = SQLITE_ERROR) : std::runtime_error(what), code_(code) {}
  // The database or the disk under it is full.
  bool IsFull() const { return (code_ & 0xFF) == SQLITE_FULL; }

 private:
  int code_;
};

class SqliteDb {
 public:
  enum class Use { kWrite, kRead };
  // Opens or creates the file; throws SqliteError. A reader opens an existing file only, and
  // leaves its mode alone: any descriptor of the file that this process closes would drop the
  // locks SQLite holds on it.
  explicit SqliteDb(const std::string& path, Use use = Use::kWrite);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* get() const { return db_; }
  // Runs statements without parameters; throws SqliteError.
  void Exec(const char* sql);
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  StatementCache& statements() { return *statements_; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> statements_;
};

// Parameters are bound, never spliced into the text. The prepared statement comes from the
// connection's cache and goes back to it.
class SqliteStmt {
 public:
  SqliteStmt(SqliteDb& db, const char* sql);
  ~SqliteStmt();
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;

  SqliteStmt& Bind(int index, int64_t value);
  SqliteStmt& Bind(int index, std::string_view bytes);  // as a blob
  SqliteStmt& BindText(int index, std::string_view text);
  SqliteStmt& BindNull(int index);

  // True while a row is available; throws SqliteError on failure.
  bool Step();
  // Steps a statement that returns no rows.
  void Run();

  int64_t Int(int column) const;
  std::string Bytes(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3* db_;
  StatementCache& cache_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Several reads that see one snapshot; in WAL mode they never wait for a writer.
class SqliteReadTransaction {
 public:
  explicit SqliteReadTransaction(SqliteDb& db);
  ~SqliteReadTransaction();
  SqliteReadTransaction(const SqliteReadTransaction&) = delete;
  SqliteReadTransaction& operator=(const SqliteReadTransaction&) = delete;

 private:
  SqliteDb& db_;
};

// BEGIN IMMEDIATE, so that writers of several processes queue instead of failing mid-way.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db);
  ~SqliteTransaction();  // rolls back unless committed
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDb& db_;
  bool done_ = false;
};

// For the scope's commits: the WAL is not synced at commit, only by the next commit outside
// such a scope (or a checkpoint), which makes these durable with its own.
class RelaxedSync {
 public:
  explicit RelaxedSync(SqliteDb& db) : db_(db) { sqlite3_exec(db_.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); }
  ~RelaxedSync() { sqlite3_exec(db_.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  SqliteDb& db_;
};

}  // namespace kx::server
