// Prepared statements kept for reuse, keyed by their text: preparing costs more than most of
// the queries themselves. A statement is taken out while in use, so the same text can run
// twice at once (each gets its own), and put back reset and unbound.
#pragma once

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace kx::server {

class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement ready to bind, or null with the connection's error set.
  sqlite3_stmt* Take(const char* sql);
  void Give(sqlite3_stmt* stmt);

 private:
  // Bounds what a stream of distinct texts can hold on to.
  static constexpr size_t kMaxKept = 256;

  sqlite3* db_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  size_t kept_ = 0;
};

}  // namespace kx::server
