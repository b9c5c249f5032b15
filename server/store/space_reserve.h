// A file that holds a little disk space back, given up when the disk is full so that deleting
// (and signing in) still works and frees space again. Safe to use from several threads.
#pragma once

#include <mutex>
#include <string>

namespace kx::server {

class SpaceReserve {
 public:
  static constexpr long kBytes = 1 << 20;

  explicit SpaceReserve(std::string path) : path_(std::move(path)) {}

  // Makes the file when it is missing and there is room; no error when there is none.
  void Ensure();
  // Gives the space up; false when there was none to give.
  bool Release();

 private:
  std::string path_;
  std::mutex mutex_;
  bool present_ = false;
};

}  // namespace kx::server
