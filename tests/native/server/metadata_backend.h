// The metadata backend of the in-process store tests: SQLite in a folder of the test's own,
// or, when KX_TEST_POSTGRESQL names a server (scripts/with-postgresql), a new database there.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/store/metadata_store.h"
#include "server/store/pg.h"
#include "server/store/pg_store.h"
#include "server/store/sqlite_store.h"

namespace kx::server::testing_backend {

inline std::string PostgresqlAdmin() {
  const char* v = std::getenv("KX_TEST_POSTGRESQL");
  return v ? v : "";
}

// A connection string of a new, empty database; empty without a server.
inline std::string NewDatabase() {
  const std::string admin = PostgresqlAdmin();
  if (admin.empty()) return "";
  static std::atomic<int> counter{0};
  const std::string name = "kxu_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  PgConn c(admin);
  c.Exec(("DROP DATABASE IF EXISTS " + name).c_str());
  c.Exec(("CREATE DATABASE " + name).c_str());
  // The later dbname wins over the admin string's own.
  return admin + " dbname=" + name;
}

// Where a store's metadata is, so that it can be opened again.
struct Backend {
  std::string sqlitePath;  // empty for PostgreSQL
  std::string conninfo;

  static Backend Make(const std::string& dir) {
    Backend b;
    b.conninfo = NewDatabase();
    if (b.conninfo.empty()) b.sqlitePath = dir + "/kx.db";
    return b;
  }
  std::unique_ptr<MetadataStore> Open(size_t connections = 4) const {
    if (!conninfo.empty()) return std::make_unique<PgStore>(conninfo, connections);
    return std::make_unique<SqliteStore>(sqlitePath);
  }
};

}  // namespace kx::server::testing_backend
