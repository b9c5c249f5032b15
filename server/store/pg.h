// Thin RAII over libpq: a connection whose statements are prepared once, a result, a pool of
// connections, a transaction that retries on a serialization failure or a deadlock.
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kx::server {

class PgError : public std::runtime_error {
 public:
  explicit PgError(const std::string& what, std::string sqlState = std::string())
      : std::runtime_error(what), state_(std::move(sqlState)) {}
  // Another transaction got in the way; the whole transaction may be run again.
  bool IsRetryable() const { return state_ == "40001" || state_ == "40P01"; }
  const std::string& SqlState() const { return state_; }

 private:
  std::string state_;
};

// One parameter: numbers and texts go as text, bytes in binary, so that any byte passes.
struct PgValue {
  enum class Kind { kNull, kText, kBytes };
  Kind kind = Kind::kNull;
  std::string data;
};
inline PgValue PgInt(int64_t v) { return PgValue{PgValue::Kind::kText, std::to_string(v)}; }
inline PgValue PgText(std::string_view s) { return PgValue{PgValue::Kind::kText, std::string(s)}; }
inline PgValue PgBytes(std::string_view s) { return PgValue{PgValue::Kind::kBytes, std::string(s)}; }
inline PgValue PgNull() { return PgValue{}; }

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult& operator=(PgResult&& o) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int Rows() const { return PQntuples(r_); }
  bool Empty() const { return Rows() == 0; }
  // Rows an INSERT, UPDATE or DELETE touched.
  int64_t Changes() const;
  int64_t Int(int row, int column) const;
  // A bytea column decoded to its bytes; any other column as its text.
  std::string Bytes(int row, int column) const;
  bool IsNull(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }

 private:
  const char* Value(int row, int column) const;

  PGresult* r_;
};

class PgConn {
 public:
  // Connects; throws PgError.
  explicit PgConn(const std::string& conninfo);
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  // Runs statements without parameters (schema, transaction control); throws PgError.
  void Exec(const char* sql);
  // Prepares `sql` on first use on this connection, then runs it; throws PgError.
  PgResult Run(const char* sql, std::initializer_list<PgValue> params = {});
  PgResult Run(const char* sql, const std::vector<PgValue>& params);
  bool Broken() const { return PQstatus(conn_) != CONNECTION_OK; }

 private:
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;
};

class PgPool {
 public:
  // Opens one connection at once so that a wrong connection string fails at the start.
  PgPool(std::string conninfo, size_t maxConnections);
  ~PgPool();

  class Lease {
   public:
    Lease(PgPool& owner, std::unique_ptr<PgConn> conn) : owner_(owner), conn_(std::move(conn)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgConn& conn() { return *conn_; }
    PgConn* operator->() { return conn_.get(); }

   private:
    PgPool& owner_;
    std::unique_ptr<PgConn> conn_;
  };
  // Waits while every connection is out; throws PgError when a new one cannot be opened.
  Lease Take();

 private:
  std::string conninfo_;
  size_t max_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgConn>> idle_;
  size_t open_ = 0;
};

enum class PgIsolation { kReadCommitted, kRepeatableReadOnly };

// A transaction on a leased connection; rolled back unless Commit is called.
class PgTx {
 public:
  explicit PgTx(PgConn& c) : c_(c) {}
  PgConn& c() { return c_; }
  PgResult Run(const char* sql, std::initializer_list<PgValue> params = {}) { return c_.Run(sql, params); }
  void Commit() {
    c_.Exec("COMMIT");
    committed_ = true;
  }
  bool Committed() const { return committed_; }

 private:
  PgConn& c_;
  bool committed_ = false;
};

// Runs work(tx) in one transaction, from the start again when the server reports a
// serialization failure or a deadlock. What work returns without committing (a refusal)
// rolls back.
template <typename F>
auto PgTransact(PgPool& pool, PgIsolation isolation, F&& work) -> decltype(work(std::declval<PgTx&>())) {
  for (int attempt = 0;; ++attempt) {
    PgPool::Lease lease = pool.Take();
    PgConn& c = lease.conn();
    c.Exec(isolation == PgIsolation::kReadCommitted ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                                    : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    PgTx tx(c);
    try {
      auto result = work(tx);
      if (!tx.Committed()) c.Exec("ROLLBACK");
      return result;
    } catch (const PgError& e) {
      if (!c.Broken()) c.Exec("ROLLBACK");
      if (!e.IsRetryable() || attempt >= 20) throw;
    } catch (...) {
      if (!c.Broken()) c.Exec("ROLLBACK");
      throw;
    }
  }
}

}  // namespace kx::server
