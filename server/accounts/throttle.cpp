/*
 * Limits how fast passwords can be tried, by counting each admitted check as a failure and taking
 * that back on success. Callers pair Admit, the check itself and, if it was right, Succeeded.
 * Given a shared store, both classes keep their counts there under text keys; otherwise they use
 * maps of their own guarded by a mutex.
 */
#include "server/accounts/throttle.h"

#include <algorithm>

namespace kx::server {
namespace {
// Past this many tracked entries, those whose wait is over are dropped.
constexpr size_t kPruneAt = 10000;

// The key texts keep the kinds of count apart in one store: "login ADDR UIN", "login ADDR" and
// "disk-password UIN".
std::string AccountCount(const std::string& address, uint32_t uin) {
  return "login " + address + " " + std::to_string(uin);
}
std::string AddressCount(const std::string& address) { return "login " + address; }
std::string DiskPasswordCount(uint32_t uin) { return "disk-password " + std::to_string(uin); }
}  // namespace

int64_t LoginThrottle::Admit(const std::string& address, uint32_t uin, int64_t now) {
  if (shared_) {
    return shared_->AdmitAttempt({{AccountCount(address, uin), kFreePerAccount, kMaxDelay},
                                  {AddressCount(address), kFreePerAddress, kMaxDelay}},
                                 now);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs only once the two maps together reach the limit, and may free nothing, so the limit does
  // not cap their size.
  if (accounts_.size() + addresses_.size() >= kPruneAt) Prune(now);
  Entry& account = accounts_[{address, uin}];
  Entry& all = addresses_[address];
  // The longer of the two waits applies. Both are worked out before either count changes, so a
  // refusal adds nothing to either.
  const int64_t wait = std::max(BackoffWait(account.failures, kFreePerAccount, account.last, kMaxDelay, now),
                                BackoffWait(all.failures, kFreePerAddress, all.last, kMaxDelay, now));
  if (wait > 0) return wait;
  ++account.failures;
  account.last = now;
  ++all.failures;
  all.last = now;
  return 0;
}

void LoginThrottle::Succeeded(const std::string& address, uint32_t uin) {
  if (shared_) {
    shared_->TakeBackAttempt(AccountCount(address, uin), true);
    shared_->TakeBackAttempt(AddressCount(address), false);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_.erase({address, uin});
  // Only this check is taken back: a right password of its own must not wipe out an
  // address's failures against other accounts.
  auto it = addresses_.find(address);
  // One success lowers 4 failures to 3 and keeps the entry; at zero it is erased.
  if (it != addresses_.end() && it->second.failures > 0 && --it->second.failures == 0) addresses_.erase(it);
}

// The caller must hold the mutex. An entry last counted at 1000 goes once now reaches 1301, and
// its failure count is forgotten with it.
void LoginThrottle::Prune(int64_t now) {
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    it = it->second.last + kMaxDelay < now ? accounts_.erase(it) : std::next(it);
  }
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    it = it->second.last + kMaxDelay < now ? addresses_.erase(it) : std::next(it);
  }
}

// Keyed by user alone, so all sessions of a user draw on the same free attempts.
int64_t PasswordThrottle::Admit(uint32_t uin, int64_t now) {
  if (shared_) return shared_->AdmitAttempt({{DiskPasswordCount(uin), kFree, kMaxDelay}}, now);
  std::lock_guard<std::mutex> lock(mutex_);
  if (users_.size() >= kPruneAt) {
    for (auto it = users_.begin(); it != users_.end();) {
      it = it->second.last + kMaxDelay < now ? users_.erase(it) : std::next(it);
    }
  }
  Entry& e = users_[uin];
  const int64_t wait = BackoffWait(e.failures, kFree, e.last, kMaxDelay, now);
  if (wait > 0) return wait;
  ++e.failures;
  e.last = now;
  return 0;
}

void PasswordThrottle::Succeeded(uint32_t uin) {
  if (shared_) {
    shared_->TakeBackAttempt(DiskPasswordCount(uin), true);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole count goes, not just this check's share.
  users_.erase(uin);
}

}  // namespace kx::server
