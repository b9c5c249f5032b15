// Tables of shares, mailboxes and portraits, beside the disk tables.
#pragma once

#include "server/store/sqlite.h"

namespace kx::server {

void CreateShareTables(SqliteDb& db);

}  // namespace kx::server
