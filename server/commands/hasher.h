// Runs the slow hashes on worker threads, so that one check never stalls the other sessions.
// Each user's jobs wait in a queue of their own and the workers take the users in turn, so one
// user's many guesses cannot delay another user's check; the queues together are bounded.
// Results come back on the executor given (the workers).
#pragma once

#include <asio/any_io_executor.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::server {

class SecretHasher {
 public:
  static constexpr size_t kMaxQueued = 256;

  SecretHasher(asio::any_io_executor results, size_t threads);
  ~SecretHasher();

  // False, and `done` is never called, when the queues are full.
  bool Verify(uint32_t user, std::vector<uint8_t> secret, std::string record, std::function<void(bool)> done);
  // `done` gets the record, empty when hashing failed.
  bool Hash(uint32_t user, std::vector<uint8_t> secret, uint32_t iterations, std::function<void(std::string)> done);
  // Jobs not yet started are dropped.
  void Stop();

 private:
  bool Queue(uint32_t user, std::function<void()> job);
  void Work();

  asio::any_io_executor results_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint32_t, std::deque<std::function<void()>>> jobs_;
  std::deque<uint32_t> turns_;  // users with jobs, in the order they are served
  size_t queued_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kx::server
