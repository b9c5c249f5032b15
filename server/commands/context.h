// What a command handler works with: the session's state, the shared services, and the reply.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/headers.h"
#include "server/store/blobstore.h"

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace kx::server {

struct Config;
class DiskStore;
class AccountStore;
class TokenService;
class SecretHasher;
class LogLimiter;
class PasswordThrottle;
class ShareStore;
class MailStore;
class PortraitStore;
class ContentLinks;
class UploadDigests;

constexpr size_t kSignatureSize = 24;

struct SessionState {
  bool loggedIn = false;
  uint32_t uin = 0;
  uint32_t level = 0;
  int64_t expires = 0;  // when the signature it logged in with expires
  bool protectedDisk = false;
  bool verified = false;
  // The log-in signature keys the password cipher; held in memory for this session only.
  std::array<uint8_t, kSignatureSize> signature{};
  std::string peer;          // for log lines
  std::string address;       // the peer's address without its port
  std::string localAddress;  // dotted address the connection came in on
};

// Files with an upload stream running in this process; used from the worker threads.
class UploadRegistry {
 public:
  bool TryAcquire(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_.insert(key).second;
  }
  void Release(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> active_;
};

struct Services {
  DiskStore& disk;
  AccountStore& accounts;
  BlobStore& blobs;
  const Config& config;
  TokenService& tokens;
  SecretHasher& hasher;
  UploadRegistry& uploads;
  asio::io_context& io;
  std::function<int64_t()> now;
  LogLimiter& peerLog;
  PasswordThrottle& passwordThrottle;
  ShareStore& shares;
  MailStore& mail;
  PortraitStore& portraits;
  ContentLinks& links;
  // Handlers, store calls, blob opening, closing and syncing run here, off the network thread.
  asio::thread_pool& workers;
  UploadDigests& digests;
};

struct Request {
  RequestHeader header{};
  const uint8_t* body = nullptr;
  size_t length = 0;
};

struct Response {
  uint32_t command = 0;
  uint32_t result = 0;
  std::vector<uint8_t> body;
  // Streamed after the body, so that a download never sits in memory whole.
  BlobFile content;
  uint64_t contentOffset = 0;
  uint32_t contentLength = 0;
  // Close the connection once the reply is written.
  bool close = false;
};

inline Response MakeResponse(uint32_t command, uint32_t result) {
  Response r;
  r.command = command;
  r.result = result;
  return r;
}

// Called exactly once per request, on a worker thread; the session takes the reply back to the
// network thread.
using Done = std::function<void(Response)>;

}  // namespace kx::server
