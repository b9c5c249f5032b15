#include "server/store/statement_cache.h"

namespace kx::server {

StatementCache::~StatementCache() {
  for (auto& [sql, stmts] : idle_) {
    for (sqlite3_stmt* s : stmts) sqlite3_finalize(s);
  }
}

sqlite3_stmt* StatementCache::Take(const char* sql) {
  auto it = idle_.find(sql);
  if (it != idle_.end() && !it->second.empty()) {
    sqlite3_stmt* s = it->second.back();
    it->second.pop_back();
    --kept_;
    return s;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  return s;
}

void StatementCache::Give(sqlite3_stmt* stmt) {
  if (!stmt) return;
  // Ends a read that stopped before its last row, so that it holds no snapshot open.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (kept_ >= kMaxKept) {
    sqlite3_finalize(stmt);
    return;
  }
  idle_[sqlite3_sql(stmt)].push_back(stmt);
  ++kept_;
}

}  // namespace kx::server
