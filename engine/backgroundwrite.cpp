#include "engine/backgroundwrite.h"

#include <algorithm>
#include <system_error>

namespace kx {

void BackgroundWrite::Start(LocalFile* file, const uint8_t* bytes, size_t n) {
  Wait(nullptr);
  busy_ = true;
  if (n <= kInline) {
    Run(file, bytes, n);
    return;
  }
  try {
    thread_ = std::thread([this, file, bytes, n] { Run(file, bytes, n); });
  } catch (const std::system_error&) {
    Run(file, bytes, n);
  }
}

void BackgroundWrite::Run(LocalFile* file, const uint8_t* bytes, size_t n) {
  // In slices: one write of a whole 10 MiB buffer took the system about three times as long
  // as the same bytes in 1 MiB writes, and the receiving side waited for it.
  written_ = 0;
  while (written_ < n) {
    const size_t want = std::min(n - written_, kSlice);
    const size_t w = file->Write(bytes + written_, want);
    written_ += w;
    if (w < want) break;
  }
  whole_ = written_ == n && file->Flush();
}

size_t BackgroundWrite::Wait(bool* whole) {
  if (thread_.joinable()) thread_.join();
  const size_t written = busy_ ? written_ : 0;
  if (whole) *whole = busy_ ? whole_ : true;
  busy_ = false;
  written_ = 0;
  whole_ = true;
  return written;
}

}  // namespace kx
