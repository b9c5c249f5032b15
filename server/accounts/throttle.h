// Slows password guessing. Each check is counted before the slow hash runs, so parallel
// requests cannot slip past the count: an address gets a few free failures per account and a
// few more across all accounts, then each further attempt waits twice as long, up to a cap.
// Counting per address and account keeps one address's failures from locking the owner out
// from another.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "server/store/throttle_store.h"

namespace kx::server {

class LoginThrottle {
 public:
  static constexpr uint32_t kFreePerAccount = 3;
  static constexpr uint32_t kFreePerAddress = 10;
  static constexpr int64_t kMaxDelay = 300;

  // With `shared`, the counts live there (the metadata several nodes share) instead of here.
  explicit LoginThrottle(ThrottleStore* shared = nullptr) : shared_(shared) {}

  // 0: the check may run now and is counted as a failure until Succeeded. Otherwise the
  // seconds to wait; nothing is counted.
  int64_t Admit(const std::string& address, uint32_t uin, int64_t now);
  void Succeeded(const std::string& address, uint32_t uin);

 private:
  struct Entry {
    uint32_t failures = 0;
    int64_t last = 0;
  };
  void Prune(int64_t now);

  ThrottleStore* shared_;
  std::mutex mutex_;
  std::map<std::pair<std::string, uint32_t>, Entry> accounts_;
  std::map<std::string, Entry> addresses_;
};

// Slows guessing of a user's disk password, from any session of that user: a few free
// failures, then doubling waits up to half a minute. Counted before the hash, like log-ins.
class PasswordThrottle {
 public:
  static constexpr uint32_t kFree = 3;
  static constexpr int64_t kMaxDelay = 30;

  explicit PasswordThrottle(ThrottleStore* shared = nullptr) : shared_(shared) {}

  int64_t Admit(uint32_t uin, int64_t now);
  void Succeeded(uint32_t uin);

 private:
  struct Entry {
    uint32_t failures = 0;
    int64_t last = 0;
  };
  ThrottleStore* shared_;
  std::mutex mutex_;
  std::map<uint32_t, Entry> users_;
};

}  // namespace kx::server
