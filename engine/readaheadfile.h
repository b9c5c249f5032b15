// A local file read in large blocks and handed out in the small pieces the upload stream
// pulls, so that a piece costs a copy instead of a system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/localfile.h"

namespace kx {

class ReadAheadFile {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  bool Open(const std::string& path) {
    Drop();
    return file_.Open(path, LocalFile::Mode::kRead);
  }
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  int64_t Length() const { return file_.Length(); }
  // Forgets the block read ahead.
  bool SeekTo(uint64_t position) {
    Drop();
    return file_.SeekTo(position);
  }
  // Bytes put into `buffer` (at most n), continuing where the last read ended; 0 at the end
  // of the file or on failure.
  size_t Read(void* buffer, size_t n);

 private:
  void Drop() { used_ = filled_ = 0; }

  LocalFile file_;
  std::vector<uint8_t> block_;  // allocated on the first read, freed on Close
  size_t used_ = 0;
  size_t filled_ = 0;
};

}  // namespace kx
