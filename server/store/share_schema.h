// Tables of shares, mailboxes and portraits, beside the disk tables.
#pragma once

#include "server/store/sqlite.h"

namespace kx::server {

void CreateShareTables(SqliteDb& db);
// The recycle bin and the checksums of contents (sqlite_bin.cpp).
void CreateBinTables(SqliteDb& db);

}  // namespace kx::server
