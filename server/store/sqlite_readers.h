// Read-only work on connections of its own: in WAL mode a reader sees the last commit and
// never waits for the writer, and readers do not wait for one another either.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx::server {

class SqliteDb;

class SqliteReaders {
 public:
  static constexpr size_t kMaxConnections = 8;

  explicit SqliteReaders(std::string path) : path_(std::move(path)) {}
  ~SqliteReaders();

  // A connection held until the lease ends; a new one is opened while fewer than the maximum
  // exist, else the lease waits for one to come back.
  class Lease {
   public:
    Lease(SqliteReaders& owner, std::unique_ptr<SqliteDb> db) : owner_(owner), db_(std::move(db)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteDb& db() { return *db_; }

   private:
    SqliteReaders& owner_;
    std::unique_ptr<SqliteDb> db_;
  };
  // Throws SqliteError when a connection cannot be opened.
  Lease Take();

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<SqliteDb>> idle_;
  size_t open_ = 0;
};

}  // namespace kx::server
