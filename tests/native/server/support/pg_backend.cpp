#include "tests/native/server/support/pg_backend.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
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
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok && wantOneRow) ok = std::string(PQcmdTuples(r)) == "1";
    PQclear(r);
  }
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
  PgExec(admin, "DROP DATABASE IF EXISTS " + name, false);
  if (!PgExec(admin, "CREATE DATABASE " + name, false)) return "metadata = postgresql\npostgresql = unreachable\n";
  // The later dbname wins over the admin string's own.
  return "metadata = postgresql\npostgresql = " + admin + " dbname=" + name + "\n";
}

std::string MetadataConnection(const std::string& dataDir) {
  std::ifstream in(dataDir + "/kxdiskd.conf");
  std::string line, conninfo;
  bool postgresql = false;
  while (std::getline(in, line)) {
    if (line.rfind("metadata = ", 0) == 0) postgresql = line.substr(11) == "postgresql";
    if (line.rfind("postgresql = ", 0) == 0) conninfo = line.substr(13);
  }
  return postgresql ? conninfo : "";
}

}  // namespace kx::servertest
