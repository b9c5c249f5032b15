/*
 * Picks the storage the server tests run on from environment variables and looks into it from
 * outside the server. NewMetadataSettings creates a database and returns configuration lines in
 * the form that MetadataConnection later parses back out of the data folder's kxdiskd.conf.
 * StoredContents uses that to count in the same backend the server was given. PgExec and PgQuery
 * open and finish a connection per call, so no connection outlives a helper.
 */
#include "tests/native/server/support/pg_backend.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kx::servertest {

std::string PostgresqlAdmin() {
  const char* v = std::getenv("KX_TEST_POSTGRESQL");
  return v ? v : "";
}

bool PgExec(const std::string& conninfo, const std::string& sql, bool wantOneRow) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  // Without this, libpq prints notices to stderr, such as the one DROP DATABASE IF EXISTS raises
  // for a missing database.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    // PQcmdTuples is the row count as text, and empty for statements such as CREATE DATABASE, so
    // wantOneRow would fail those even when they succeed.
    if (ok && wantOneRow) ok = std::string(PQcmdTuples(r)) == "1";
    PQclear(r);
  }
  // A failed PQconnectdb still returns an object to be freed, so this runs on both paths.
  PQfinish(c);
  return ok;
}

std::string PgQuery(const std::string& conninfo, const std::string& sql, bool* ok) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string out;
  *ok = PQstatus(c) == CONNECTION_OK;
  if (*ok) {
    PGresult* r = PQexec(c, sql.c_str());
    *ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    for (int i = 0; *ok && i < PQntuples(r); ++i) {
      for (int j = 0; j < PQnfields(r); ++j) {
        if (j) out += '\t';
        // A NULL field comes back as empty text and cannot be told from an empty string here.
        out += PQgetvalue(r, i, j);
      }
      out += '\n';
    }
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

std::string NewMetadataSettings() {
  const std::string admin = PostgresqlAdmin();
  if (admin.empty()) return "";
  static std::atomic<int> counter{0};
  const std::string name = "kxt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  // DROP and CREATE go in separate calls because several statements in one PQexec share a
  // transaction, and PostgreSQL refuses both commands inside one.
  PgExec(admin, "DROP DATABASE IF EXISTS " + name, false);
  // On failure the settings still select postgresql, since the empty text would mean SQLite.
  if (!PgExec(admin, "CREATE DATABASE " + name, false)) return "metadata = postgresql\npostgresql = unreachable\n";
  // The later dbname wins over the admin string's own.
  return "metadata = postgresql\npostgresql = " + admin + " dbname=" + name + "\n";
}

std::string MetadataConnection(const std::string& dataDir) {
  std::ifstream in(dataDir + "/kxdiskd.conf");
  std::string line, conninfo;
  bool postgresql = false;
  while (std::getline(in, line)) {
    // rfind at position 0 tests for a prefix; 11 and 13 are the prefix lengths. A later line
    // overrides an earlier one.
    if (line.rfind("metadata = ", 0) == 0) postgresql = line.substr(11) == "postgresql";
    if (line.rfind("postgresql = ", 0) == 0) conninfo = line.substr(13);
  }
  return postgresql ? conninfo : "";
}

std::string BlobSettings() {
  const char* path = std::getenv("KX_TEST_S3");
  if (!path || !*path) return "";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t StoredContents(const std::string& dataDir) {
  if (BlobSettings().empty()) {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dataDir + "/blobs")) n += e.is_regular_file();
    return n;
  }
  constexpr char kCount[] = "SELECT COUNT(DISTINCT blob) FROM blob_parts";
  const std::string pg = MetadataConnection(dataDir);
  if (!pg.empty()) {
    bool ok = false;
    const std::string rows = PgQuery(pg, kCount, &ok);
    // stoul stops at the newline PgQuery puts after the row: "12\n" gives 12.
    return ok ? std::stoul(rows) : 0;
  }
  sqlite3* db = nullptr;
  size_t n = 0;
  // Read-only opening does not create a missing database; the count then stays 0.
  if (sqlite3_open_v2((dataDir + "/kxdiskd.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, kCount, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      n = static_cast<size_t>(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace kx::servertest
