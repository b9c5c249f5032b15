// Failure counts of the throttles, kept where every node sees them, so that guesses spread over
// several nodes are slowed as they would be on one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::server {

// Seconds until the next attempt after `failures` (the last at `last`), when the first `free`
// cost nothing and each further one doubles the wait up to `cap`.
inline int64_t BackoffWait(uint32_t failures, uint32_t free, int64_t last, int64_t cap, int64_t now) {
  if (failures < free) return 0;
  const uint32_t steps = failures - free;
  const int64_t delay = steps >= 30 ? cap : std::min<int64_t>(int64_t{1} << steps, cap);
  const int64_t ready = last + delay;
  return ready > now ? ready - now : 0;
}

struct ThrottleCount {
  std::string name;   // what is counted, e.g. an address and an account
  uint32_t free = 0;  // failures before waits start
  int64_t cap = 0;    // longest wait, seconds
};

class ThrottleStore {
 public:
  virtual ~ThrottleStore() = default;

  // 0: every count takes one more failure at `now`, all in one step. Otherwise the seconds
  // the longest of their waits has left; nothing is counted.
  virtual int64_t AdmitAttempt(const std::vector<ThrottleCount>& counts, int64_t now) = 0;
  // forget: the count goes; otherwise one failure is taken back.
  virtual void TakeBackAttempt(const std::string& name, bool forget) = 0;
};

}  // namespace kx::server
