#include "util/wipe.h"

namespace kx {

void WipeBytes(void* data, size_t n) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) p[i] = 0;
}

}  // namespace kx
