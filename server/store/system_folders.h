// The folders every new disk holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::server {

struct SystemFolder {
  uint32_t id;
  uint32_t parent;
  const char* name;  // UTF-8
};

extern const SystemFolder kSystemFolders[];
extern const size_t kSystemFolderCount;

// Ids 0 to 4 and 17 to 23.
bool IsSystemFolder(uint32_t id);

constexpr uint32_t kRootFolder = 0;
constexpr uint32_t kFavoritesFolder = 18;

}  // namespace kx::server
