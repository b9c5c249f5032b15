/*
 * Serves small sequential reads from one block, which is refilled once used_ reaches filled_. The
 * file's own position runs ahead of the caller's by filled_ - used_ bytes, so every seek or open
 * must drop the block first.
 */
#include "engine/readaheadfile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kx {

void ReadAheadFile::Close() {
  file_.Close();
  Drop();
  std::vector<uint8_t>().swap(block_);
}

size_t ReadAheadFile::Read(void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (used_ == filled_) {
      Drop();
      // A request as large as a block gains nothing from the copy.
      if (n - done >= kBlockSize) return done + file_.Read(out + done, n - done);
      if (block_.empty()) {
        try {
          block_.resize(kBlockSize);
        } catch (const std::bad_alloc&) {
          // Without memory for the block the read still works, straight from the file.
          return done + file_.Read(out + done, n - done);
        }
      }
      filled_ = file_.Read(block_.data(), block_.size());
      if (filled_ == 0) break;
    }
    const size_t piece = std::min(n - done, filled_ - used_);
    std::memcpy(out + done, block_.data() + used_, piece);
    used_ += piece;
    done += piece;
  }
  return done;
}

}  // namespace kx
