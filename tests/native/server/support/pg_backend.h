// The metadata backend the server tests run on: the data folder's SQLite file by default, a
// fresh PostgreSQL database per server when KX_TEST_POSTGRESQL names a server to make them on
// (scripts/with-postgresql sets it); the contents in the data folder, or in an S3 store.
#pragma once

#include <string>

namespace kx::servertest {

// The connection string with rights to create databases; empty: SQLite.
std::string PostgresqlAdmin();
// Settings lines that put a new server's metadata into a new database of its own; empty for SQLite.
std::string NewMetadataSettings();
// The connection string a data folder's kxdiskd.conf names; empty when it uses SQLite.
std::string MetadataConnection(const std::string& dataDir);
// Runs one statement; false on failure or, with wantOneRow, when it touched no single row.
bool PgExec(const std::string& conninfo, const std::string& sql, bool wantOneRow);
// Settings lines that put file contents into the S3 store named by KX_TEST_S3 (a file of
// settings lines, which scripts/with-s3 writes); empty for the local blob folder.
std::string BlobSettings();
// Contents a server on dataDir holds: the blob folder's files, or the contents with parts in
// the object store.
size_t StoredContents(const std::string& dataDir);
// A query's rows, fields separated by tabs, rows by newlines; `ok` false on failure.
std::string PgQuery(const std::string& conninfo, const std::string& sql, bool* ok);

}  // namespace kx::servertest
