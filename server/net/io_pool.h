// Network threads for the disk sessions: one loop per thread, each session on one of them for
// its whole life, so that its handlers never run at once and need no lock.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace kx::server {

class IoPool {
 public:
  // At least one thread.
  explicit IoPool(size_t threads);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // The loops in turn.
  asio::io_context& Next();
  // Ends each loop after the handlers already posted to it, and waits for that.
  void Join();

 private:
  struct Loop {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Loop>> loops_;
  size_t next_ = 0;
};

}  // namespace kx::server
