// The folder and file records of a listing reply, and their decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/itemid.h"

namespace kx {

struct ListingFolder {
  uint32_t id = 0;
  uint32_t attributes = 0;
  uint32_t parentId = 0;
  uint32_t createTime = 0;  // seconds since 1970
  uint32_t modifyTime = 0;
  std::string name;  // GBK
};

struct ListingFile {
  ItemId key;
  uint32_t attributes = 0;
  uint32_t size = 0;
  uint32_t auxSize = 0;
  uint32_t parentId = 0;
  uint32_t createTime = 0;
  uint32_t modifyTime = 0;
  std::string name;
  std::string remark;
  std::string description;
};

struct DiskListing {
  std::vector<ListingFolder> folders;
  std::vector<ListingFile> files;
};

// The whole disk, as a listing request names it.
constexpr int32_t kWholeDisk = -1;
constexpr int32_t kFavoritesFolder = 18;

// The display name of a system folder number (GBK), or empty for any other number.
std::string SystemFolderName(uint32_t folder);

// A CMD_LIST_DISK body. Decoding stops at the first field that runs past the body; the
// record it belongs to is dropped. For the whole disk, missing system folders are added.
DiskListing DecodeDiskListing(const uint8_t* body, size_t length, int32_t listingFolder);
// A CMD_LIST_SHARED body: the same records, no folders added, the description dropped.
DiskListing DecodeSharedListing(const uint8_t* body, size_t length);

}  // namespace kx
