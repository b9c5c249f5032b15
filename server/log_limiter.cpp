/*
 * Runs a token bucket for each address: a line costs one token, and one token returns per second
 * up to kBurst. Refusals are counted until a line passes.
 */
#include "server/log_limiter.h"

#include <algorithm>

namespace kx::server {
namespace {
constexpr size_t kPruneAt = 10000;
}  // namespace

bool LogLimiter::Allow(const std::string& address, int64_t now, uint64_t* held) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_.size() >= kPruneAt) {
    // Buckets full again and with nothing held back carry no state worth keeping.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const bool idle = now - it->second.last >= kBurst && it->second.held == 0;
      it = idle ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = buckets_.try_emplace(address);
  Bucket& b = it->second;
  if (fresh) b.last = now;
  // An address that spends its 20 tokens at second 100 has 3 again at second 103.
  b.tokens = std::min<double>(kBurst, b.tokens + static_cast<double>(now - b.last));
  b.last = now;
  // On refusal *held is not written.
  if (b.tokens < 1) {
    ++b.held;
    return false;
  }
  b.tokens -= 1;
  *held = b.held;
  b.held = 0;
  return true;
}

}  // namespace kx::server
