// The messenger's 24-byte login signature, read from the core each time it is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hostapi.h"
#include "util/wipe.h"

namespace kx {

// Zero-padded when the record holds fewer bytes; all zero when there is none.
void ReadLoginSignature(IKxCore* core, uint8_t out[kSignatureSize]);

}  // namespace kx
