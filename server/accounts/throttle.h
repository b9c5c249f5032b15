// Slows repeated failed log-ins of one account: after a few failures each further attempt
// must wait, twice as long after every new failure, up to a cap.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace kx::server {

class LoginThrottle {
 public:
  static constexpr uint32_t kFreeFailures = 3;
  static constexpr int64_t kMaxDelay = 300;

  // Seconds until the next attempt is checked; 0 when it may be checked now.
  int64_t RetryAfter(uint32_t uin, int64_t now);
  void Failed(uint32_t uin, int64_t now);
  void Succeeded(uint32_t uin);

 private:
  struct Entry {
    uint32_t failures = 0;
    int64_t last = 0;
  };
  static int64_t Delay(uint32_t failures);
  void Prune(int64_t now);

  std::mutex mutex_;
  std::map<uint32_t, Entry> entries_;
};

}  // namespace kx::server
