// The custom portrait of each user: a copy of one of its image files, content shared.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

struct Portrait {
  std::string blobId;
  std::string name;  // GBK
  uint32_t size = 0;
  int64_t setTime = 0;
};

class PortraitStore {
 public:
  virtual ~PortraitStore() = default;

  // *blobIds gets the earlier portrait's content when nothing else references it.
  virtual StoreStatus SetPortrait(uint32_t uin, const Portrait& portrait, std::vector<std::string>* blobIds) = 0;
  virtual std::optional<Portrait> GetPortrait(uint32_t uin) = 0;
};

}  // namespace kx::server
