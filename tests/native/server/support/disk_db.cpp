/*
 * Opens the server's SQLite file over a connection of its own, either to set one user's folder
 * counter or to run SQLite's integrity check. Each call opens and closes its own handle.
 */
#include "tests/native/server/support/disk_db.h"

#include <sqlite3.h>

namespace kx::servertest {

bool SetNextFolder(const std::string& db, uint32_t uin, uint32_t next) {
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
    // sqlite3_open usually yields a handle even when it fails, and that handle still has to be
    // closed.
    sqlite3_close(handle);
    return false;
  }
  // A running server may hold the write lock, so wait up to ten seconds for it.
  sqlite3_busy_timeout(handle, 10000);
  const std::string sql = "UPDATE disks SET next_folder=" + std::to_string(next) + " WHERE uin=" + std::to_string(uin);
  // An UPDATE that matches no row also succeeds, so the change count is what reveals an unknown
  // uin.
  const bool ok =
      sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(handle) == 1;
  sqlite3_close(handle);
  return ok;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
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
