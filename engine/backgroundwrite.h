// One block written to a local file on a thread of its own, so that a download goes on
// receiving while the disk takes the block before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/localfile.h"

namespace kx {

class BackgroundWrite {
 public:
  BackgroundWrite() = default;
  ~BackgroundWrite() { Wait(nullptr); }
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;

  bool Busy() const { return busy_; }
  // Writes `n` bytes at the file's position, then flushes it. The file and the bytes belong to
  // the write until Wait; a small block, or one without a thread to be had, is written here and
  // now (a thread per small file of a download cost more than its write).
  void Start(LocalFile* file, const uint8_t* bytes, size_t n);
  // Waits for the write started last: the bytes written, and in `whole` whether all of them
  // were and the flush succeeded. 0 and whole when none was started.
  size_t Wait(bool* whole);

 private:
  void Run(LocalFile* file, const uint8_t* bytes, size_t n);

  static constexpr size_t kSlice = 1 << 20;
  static constexpr size_t kInline = 64 * 1024;

  std::thread thread_;
  bool busy_ = false;
  size_t written_ = 0;
  bool whole_ = true;
};

}  // namespace kx
