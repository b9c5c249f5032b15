#include "util/wipe.h"

#include <cstring>

namespace kx {

// memset at full speed; the empty asm that reads the buffer keeps the compiler from dropping
// the store as dead (the bytes are often freed right after).
void WipeBytes(void* data, size_t n) {
  if (data == nullptr || n == 0) return;
  std::memset(data, 0, n);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace kx
