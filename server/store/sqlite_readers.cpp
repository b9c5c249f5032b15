/*
 * Lends out database connections: Take reuses an idle one, opens one below the limit, or waits
 * until a Lease's destructor puts one back.
 */
#include "server/store/sqlite_readers.h"

#include "server/store/sqlite.h"

namespace kx::server {

SqliteReaders::~SqliteReaders() = default;

SqliteReaders::Lease::~Lease() {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.idle_.push_back(std::move(db_));
  owner_.returned_.notify_one();
}

SqliteReaders::Lease SqliteReaders::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  returned_.wait(lock, [this]() { return !idle_.empty() || open_ < kMaxConnections; });
  if (!idle_.empty()) {
    std::unique_ptr<SqliteDb> db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
  }
  // Counted before unlocking, so that others cannot pass the limit during the slow open; a failure
  // gives the place back and wakes a waiter.
  ++open_;
  lock.unlock();
  try {
    auto db = std::make_unique<SqliteDb>(path_, SqliteDb::Use::kRead);
    db->Exec("PRAGMA query_only=1");
    return Lease(*this, std::move(db));
  } catch (...) {
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

}  // namespace kx::server
