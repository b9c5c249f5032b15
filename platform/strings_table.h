// The generated native string table (UTF-8 texts).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

struct StringEntry {
  uint32_t id;
  const char* utf8;
};

extern const StringEntry kStringTable[];
extern const size_t kStringTableSize;

}  // namespace kx
