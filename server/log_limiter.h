// Keeps one peer address from flooding the log: each address may write a burst of lines, then
// about one a second; what is held back is counted and reported with the next line let through.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kx::server {

class LogLimiter {
 public:
  static constexpr uint32_t kBurst = 20;

  // True when a line about `address` may be written at `now` (seconds); *held gets the number
  // of its lines held back since the last one let through.
  bool Allow(const std::string& address, int64_t now, uint64_t* held);

 private:
  struct Bucket {
    double tokens = kBurst;
    int64_t last = 0;
    uint64_t held = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace kx::server
