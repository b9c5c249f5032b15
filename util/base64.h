// Standard Base64 with "=" padding and no line breaks.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

std::string Base64Encode(const void* data, size_t n);

}  // namespace kx
