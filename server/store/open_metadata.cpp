/*
 * Picks the metadata backend from the settings: PostgreSQL, which needs a connection string, or
 * else the SQLite file in the data folder, reached through the same interface.
 */
#include "server/store/open_metadata.h"

#include <stdexcept>

#include "server/store/pg_store.h"
#include "server/store/sqlite_store.h"

namespace kx::server {

std::unique_ptr<MetadataStore> OpenMetadata(const Config& config) {
  if (config.metadata == Config::Metadata::kPostgresql) {
    if (config.postgresql.empty()) throw std::runtime_error("metadata = postgresql needs a postgresql connection string");
    return std::make_unique<PgStore>(config.postgresql, config.postgresqlConnections);
  }
  return std::make_unique<SqliteStore>(config.dataDir + "/kxdiskd.db");
}

}  // namespace kx::server
