// One decoded listing reply (own disk or a friend's shares), as the tree consumes it and as
// the cache file stores the own tree. Plain records: numbers in host order, texts in GBK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/itemid.h"

namespace kx {

struct DiskDirEntry {
  uint32_t id = 0;
  uint32_t parentId = 0;
  uint32_t createTime = 0;
  uint32_t modifyTime = 0;
  uint32_t attributes = 0;
  std::string name;
};

struct DiskFileEntry {
  ItemId key;
  uint32_t attributes = 0;
  uint32_t parentId = 0;
  uint32_t createTime = 0;
  uint32_t modifyTime = 0;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  std::string name;
  std::string remark;
  std::string description;
};

struct DiskListing {
  int32_t folder = -1;  // the folder asked for; -1 for the whole disk
  std::vector<DiskDirEntry> dirs;
  std::vector<DiskFileEntry> files;
};

}  // namespace kx
