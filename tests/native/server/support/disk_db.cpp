/*
 * Reads and edits a kxdiskd's metadata from outside the server. Both functions take the path of
 * the SQLite file and ask for a PostgreSQL connection by the folder it lies in. When there is one
 * they work on that database, and otherwise they open the file itself.
 */
#include "tests/native/server/support/disk_db.h"

#include <sqlite3.h>

#include <filesystem>

#include "tests/native/server/support/pg_backend.h"

namespace kx::servertest {

bool SetNextFolder(const std::string& db, uint32_t uin, uint32_t next) {
  const std::string pg = MetadataConnection(std::filesystem::path(db).parent_path());
  if (!pg.empty()) {
    return PgExec(pg, "UPDATE disks SET next_folder=" + std::to_string(next) + " WHERE uin=" + std::to_string(uin), true);
  }
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, so it has to be closed here as
    // well.
    sqlite3_close(handle);
    return false;
  }
  // A running server may hold the lock; wait up to 10 seconds for it instead of failing at once.
  sqlite3_busy_timeout(handle, 10000);
  const std::string sql = "UPDATE disks SET next_folder=" + std::to_string(next) + " WHERE uin=" + std::to_string(uin);
  // An UPDATE that matches no row also succeeds, so the count is what shows that the user has a
  // disk.
  const bool ok =
      sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(handle) == 1;
  sqlite3_close(handle);
  return ok;
}

std::string IntegrityCheck(const std::string& path) {
  const std::string pg = MetadataConnection(std::filesystem::path(path).parent_path());
  if (!pg.empty()) {
    // The database keeps its own pages sound; what is left to check is that the tree hangs
    // together: every item's folder exists.
    bool ok = false;
    const std::string orphans = PgQuery(pg,
                                        "SELECT 'file ' || key FROM files f WHERE NOT EXISTS(SELECT 1 FROM folders d "
                                        "WHERE d.uin = f.uin AND d.id = f.parent) UNION ALL SELECT 'folder ' || id "
                                        "FROM folders f WHERE NOT EXISTS(SELECT 1 FROM folders d WHERE d.uin = f.uin "
                                        "AND d.id = f.parent)",
                                        &ok);
    // A failed query also brings no orphans, so it must be told apart before "ok" is answered.
    if (!ok) return "";
    return orphans.empty() ? "ok" : orphans;
  }
  sqlite3* db = nullptr;
  std::string result;
  // Read-only, so a missing file is an error and is not created empty.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace kx::servertest
