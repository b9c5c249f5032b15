// A change of the friends a folder is shared with, as the share page asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

struct ShareRequest {
  uint32_t folder = 0;            // the folder's id in the tree
  std::vector<uint32_t> newList;  // every friend the folder is shared with afterwards
  std::vector<uint32_t> added;
  std::vector<uint32_t> removed;
  std::string signature;  // the identify text for exactly the added friends
};

}  // namespace kx
