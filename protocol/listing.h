// Decoding of listing replies into DiskListing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/disklisting.h"

namespace kx {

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
