/*
 * Runs one io_context per thread and hands the loops out in rotation; the work guard keeps an idle
 * loop from returning.
 */
#include "server/net/io_pool.h"

#include <asio/post.hpp>

namespace kx::server {

IoPool::IoPool(size_t threads) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) {
    loops_.push_back(std::make_unique<Loop>());
    Loop* loop = loops_.back().get();
    loop->thread = std::thread([loop]() { loop->io.run(); });
  }
}

IoPool::~IoPool() { Join(); }

asio::io_context& IoPool::Next() {
  asio::io_context& io = loops_[next_]->io;
  next_ = (next_ + 1) % loops_.size();
  return io;
}

void IoPool::Join() {
  for (auto& loop : loops_) {
    loop->guard.reset();
    // All loops are told to stop before any is joined, so they wind down side by side.
    asio::post(loop->io, [io = &loop->io]() { io->stop(); });
  }
  for (auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
}

}  // namespace kx::server
