// Runs the slow hashes on worker threads, so that one log-in never stalls the other sessions.
// Results come back on the network thread.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "server/security/secrets.h"

namespace kx::server {

class SecretHasher {
 public:
  SecretHasher(asio::io_context& io, size_t threads) : io_(io), pool_(threads) {}
  ~SecretHasher() { pool_.join(); }

  void Verify(std::vector<uint8_t> secret, std::string record, std::function<void(bool)> done) {
    asio::post(pool_, [this, secret = std::move(secret), record = std::move(record), done = std::move(done)]() {
      bool ok = false;
      try {
        ok = VerifySecret(secret.data(), secret.size(), record);
      } catch (const std::exception&) {
      }
      asio::post(io_, [done, ok]() { done(ok); });
    });
  }

  void Hash(std::vector<uint8_t> secret, uint32_t iterations, std::function<void(std::string)> done) {
    asio::post(pool_, [this, secret = std::move(secret), iterations, done = std::move(done)]() {
      std::string record;  // empty when hashing failed
      try {
        record = HashSecret(secret.data(), secret.size(), iterations);
      } catch (const std::exception&) {
      }
      asio::post(io_, [done, record]() { done(record); });
    });
  }

  void Stop() { pool_.join(); }

 private:
  asio::io_context& io_;
  asio::thread_pool pool_;
};

}  // namespace kx::server
