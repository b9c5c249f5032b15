#include "server/accounts/throttle.h"

namespace kx::server {
namespace {
// Past this many tracked accounts, entries whose wait is over are dropped.
constexpr size_t kPruneAt = 10000;
}  // namespace

int64_t LoginThrottle::Delay(uint32_t failures) {
  if (failures < kFreeFailures) return 0;
  uint32_t steps = failures - kFreeFailures;
  if (steps >= 9) return kMaxDelay;
  int64_t d = int64_t{1} << steps;
  return d < kMaxDelay ? d : kMaxDelay;
}

int64_t LoginThrottle::RetryAfter(uint32_t uin, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(uin);
  if (it == entries_.end()) return 0;
  int64_t ready = it->second.last + Delay(it->second.failures);
  return ready > now ? ready - now : 0;
}

void LoginThrottle::Failed(uint32_t uin, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kPruneAt) Prune(now);
  Entry& e = entries_[uin];
  ++e.failures;
  e.last = now;
}

void LoginThrottle::Succeeded(uint32_t uin) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(uin);
}

void LoginThrottle::Prune(int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.last + kMaxDelay < now) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kx::server
