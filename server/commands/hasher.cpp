/*
 * Queues hash jobs per user and runs them on a fixed set of threads. Verify and Hash wrap their
 * arguments in a job, Queue files it, Work runs it outside the lock, and the job posts its result
 * to results_. One mutex guards the queues, the turn list, the count and the stop flag.
 */
#include "server/commands/hasher.h"

#include <asio/post.hpp>
#include <exception>

#include "server/security/secrets.h"

namespace kx::server {

SecretHasher::SecretHasher(asio::any_io_executor results, size_t threads) : results_(std::move(results)) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this]() { Work(); });
}

SecretHasher::~SecretHasher() { Stop(); }

bool SecretHasher::Verify(uint32_t user, std::vector<uint8_t> secret, std::string record,
                          std::function<void(bool)> done) {
  return Queue(user, [this, secret = std::move(secret), record = std::move(record), done = std::move(done)]() {
    // Stays false if VerifySecret throws, so an error counts as a failed check and done still
    // runs.
    bool ok = false;
    try {
      ok = VerifySecret(secret.data(), secret.size(), record);
    } catch (const std::exception&) {
    }
    asio::post(results_, [done, ok]() { done(ok); });
  });
}

bool SecretHasher::Hash(uint32_t user, std::vector<uint8_t> secret, uint32_t iterations,
                        std::function<void(std::string)> done) {
  return Queue(user, [this, secret = std::move(secret), iterations, done = std::move(done)]() {
    std::string record;
    try {
      record = HashSecret(secret.data(), secret.size(), iterations);
    } catch (const std::exception&) {
    }
    asio::post(results_, [done, record]() { done(record); });
  });
}

bool SecretHasher::Queue(uint32_t user, std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queued_ >= kMaxQueued) return false;
  std::deque<std::function<void()>>& mine = jobs_[user];
  // A user stands in turns_ once for as long as it has waiting jobs, which is why Work may call
  // front() unchecked. With a1 and a2 queued for A, then b1 for B, the order is a1, b1, a2.
  if (mine.empty()) turns_.push_back(user);
  mine.push_back(std::move(job));
  ++queued_;
  wake_.notify_one();
  return true;
}

void SecretHasher::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this]() { return stopping_ || !turns_.empty(); });
      if (stopping_) return;
      const uint32_t user = turns_.front();
      turns_.pop_front();
      auto it = jobs_.find(user);
      job = std::move(it->second.front());
      it->second.pop_front();
      --queued_;
      // The user's next job waits for every other user's turn.
      if (it->second.empty()) {
        jobs_.erase(it);
      } else {
        turns_.push_back(user);
      }
    }
    job();
  }
}

// A job already running is finished before join returns. The joinable test lets the destructor
// call this again after an explicit Stop.
void SecretHasher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace kx::server
