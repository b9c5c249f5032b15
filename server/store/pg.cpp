/*
 * Runs SQL through libpq and turns its failures into exceptions. PgPool::Take lends a connection
 * as a Lease; PgConn prepares and runs statements on it, and Checked wraps each result in a
 * PgResult or throws PgError with the SQLSTATE that PgTransact needs to decide on a retry. When
 * the Lease ends, the connection goes back to the pool, whose idle list and count are guarded by
 * one mutex.
 */
#include "server/store/pg.h"

#include <cstdlib>

namespace kx::server {
namespace {

constexpr unsigned kByteaOid = 17;

std::string ErrorOf(PGconn* c) {
  std::string e = c ? PQerrorMessage(c) : "out of memory";
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return "postgresql: " + e;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Throws unless the result is a success; keeps the server's SQLSTATE for the retry decision.
PgResult Checked(PGconn* c, PGresult* r) {
  // Takes ownership first, so the result is cleared on the throw below too. `state` points into it
  // and stays valid until PgError has copied it.
  PgResult result(r);
  const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = r ? PQresultErrorMessage(r) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw PgError(message.empty() ? ErrorOf(c) : "postgresql: " + message, state ? state : "");
}

}  // namespace

PgResult& PgResult::operator=(PgResult&& o) noexcept {
  if (this != &o) {
    PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

int64_t PgResult::Changes() const {
  // libpq gives an empty string for a command without a row count, which becomes 0.
  const char* n = PQcmdTuples(r_);
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// A row or column the result does not have is a fault of the caller's statement, reported as an
// error instead of read through a null pointer.
const char* PgResult::Value(int row, int column) const {
  if (row < 0 || row >= PQntuples(r_) || column < 0 || column >= PQnfields(r_)) {
    throw PgError("postgresql: no field " + std::to_string(row) + "," + std::to_string(column) + " in the result");
  }
  return PQgetvalue(r_, row, column);
}

// A NULL field reads as empty text and so gives 0; use IsNull where the difference matters.
int64_t PgResult::Int(int row, int column) const {
  const char* v = Value(row, column);
  if (*v == 't') return 1;  // a boolean
  if (*v == 'f') return 0;
  return std::strtoll(v, nullptr, 10);
}

std::string PgResult::Bytes(int row, int column) const {
  const char* v = Value(row, column);
  const int length = PQgetlength(r_, row, column);
  if (PQftype(r_, column) != kByteaOid) return std::string(v, static_cast<size_t>(length));
  // Text output of bytea is "\x" and two hex digits a byte.
  std::string out;
  if (length < 2 || v[0] != '\\' || v[1] != 'x') return out;
  out.reserve(static_cast<size_t>(length - 2) / 2);
  // "\x4142" has length 6: the pairs "41" and "42" give the two bytes "AB". A character that is no
  // hex digit ends the decoding with the bytes so far.
  for (int i = 2; i + 1 < length; i += 2) {
    const int hi = HexDigit(v[i]);
    const int lo = HexDigit(v[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

PgConn::PgConn(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it. A failed
    // connection must still be finished, and the destructor does not run when the constructor
    // throws.
    const std::string e = ErrorOf(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw PgError(e);
  }
  // Notices (an "already exists" of the schema) are not the log's business.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  Exec("SET client_encoding = 'UTF8'");
}

PgConn::~PgConn() { PQfinish(conn_); }

void PgConn::Exec(const char* sql) { Checked(conn_, PQexec(conn_, sql)); }

PgResult PgConn::Run(const char* sql, std::initializer_list<PgValue> params) {
  return Run(sql, std::vector<PgValue>(params));
}

PgResult PgConn::Run(const char* sql, const std::vector<PgValue>& params) {
  // Prepared statements live in the server session, so the map is kept per connection, keyed by
  // the SQL text. A statement is entered only after its prepare succeeded.
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    const std::string name = "k" + std::to_string(prepared_.size() + 1);
    // No parameter types are given, so the server infers them from the SQL; hence casts such as
    // $2::bigint in some statements.
    Checked(conn_, PQprepare(conn_, name.c_str(), sql, static_cast<int>(params.size()), nullptr));
    it = prepared_.emplace(sql, name).first;
  }
  std::vector<const char*> values(params.size());
  std::vector<int> lengths(params.size());
  std::vector<int> formats(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const PgValue& p = params[i];
    values[i] = p.kind == PgValue::Kind::kNull ? nullptr : p.data.c_str();
    lengths[i] = static_cast<int>(p.data.size());
    formats[i] = p.kind == PgValue::Kind::kBytes ? 1 : 0;
  }
  // The final 0 asks for results as text, the form that Int and Bytes parse.
  return Checked(conn_, PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                       lengths.data(), formats.data(), 0));
}

// A maximum of 0 counts as 1, since Take could otherwise never open a connection.
PgPool::PgPool(std::string conninfo, size_t maxConnections)
    : conninfo_(std::move(conninfo)), max_(maxConnections == 0 ? 1 : maxConnections) {
  idle_.push_back(std::make_unique<PgConn>(conninfo_));
  open_ = 1;
}

PgPool::~PgPool() = default;

PgPool::Lease::~Lease() {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  // A connection that broke is dropped; the next lease opens a new one.
  if (conn_ && !conn_->Broken()) {
    owner_.idle_.push_back(std::move(conn_));
  } else {
    // open_ counts idle and lent connections alike, so only a dropped one lowers it. Either way
    // one waiter can go on.
    --owner_.open_;
  }
  owner_.returned_.notify_one();
}

PgPool::Lease PgPool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  returned_.wait(lock, [&]() { return !idle_.empty() || open_ < max_; });
  if (!idle_.empty()) {
    std::unique_ptr<PgConn> c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  // The place is reserved before unlocking, so that others cannot exceed max_ while this thread
  // connects without holding up the pool.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConn>(conninfo_));
  } catch (...) {
    std::lock_guard<std::mutex> relock(mutex_);
    // Gives the reserved place back and wakes a waiter, which may try to connect itself.
    --open_;
    returned_.notify_one();
    throw;
  }
}

}  // namespace kx::server
