// A token bucket for the bytes of one direction of transfers: a transfer asks for its data in
// slices, and each slice waits until the bucket holds it, so that over any stretch of time the
// bytes moved stay within the rate plus one slice.
#pragma once

#include <cstdint>

namespace kx {

class RateLimit {
 public:
  // Bytes per second, above 0.
  explicit RateLimit(uint64_t bytesPerSecond);

  uint64_t rate() const { return rate_; }
  // The bytes asked for at once: an eighth of a second's worth, from 4 KiB to 4 MiB.
  uint32_t Slice() const { return slice_; }
  // Milliseconds to wait at `nowMs` (a tick count that may wrap) before more bytes may go.
  uint32_t WaitMs(uint32_t nowMs);
  // Counts bytes that go at `nowMs`; the bucket may run into debt, which the next waits repay.
  void Spend(uint64_t bytes, uint32_t nowMs);

 private:
  void Refill(uint32_t nowMs);

  uint64_t rate_;
  uint32_t slice_;
  int64_t tokens_;  // bytes; negative: owed, never ahead
  uint32_t last_ = 0;
  bool started_ = false;
  uint64_t carry_ = 0;  // rate * ms not yet a whole byte
};

// "0" or "off": none; a number of KiB/s, or with a suffix B, K, M, G (powers of 1024) as rclone
// writes it ("512k", "10M", "1.5M"). False for anything else.
bool ParseRate(const char* text, uint64_t* bytesPerSecond);

}  // namespace kx
