// The kind word a delete request carries: what its id field names in the low byte, and the
// favorites flag of an entry of the network favorites in the byte above.
#pragma once

#include <cstdint>

namespace kx {

enum class DeleteTarget : uint32_t { kFile = 0, kOwnFolder = 1, kFriendFolder = 2 };

// The favorites flag of QueueDelete and of a replaced link entry.
constexpr uint32_t kDeleteNoFlag = 0;
constexpr uint32_t kDeleteFavorites = 0x80;

constexpr uint32_t DeleteKindWord(DeleteTarget target, uint32_t favorites) {
  return static_cast<uint32_t>(target) | (favorites << 8);
}

}  // namespace kx
