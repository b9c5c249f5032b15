// The flag word after an item's id field and the kind word of a create request, as client and
// service both read them.
#pragma once

#include <cstdint>

namespace kx {

// Flag word of an item named in an edit request.
constexpr uint32_t kItemFlagFile = 0;
constexpr uint32_t kItemFlagFolder = 1;
constexpr uint32_t kItemFlagFriendFolder = 0x40;
constexpr uint32_t kItemFlagTemporaryFile = 0x80;  // a key starting with 'F': an unfinished upload

// Kind word of CMD_CREATE_ITEM.
constexpr uint32_t kCreateKindFile = 0;
constexpr uint32_t kCreateKindFolder = 1;
constexpr uint32_t kCreateKindLink = 0x80;  // a ".URL" file with its address as the remark

// The third text of a file's CMD_CREATE_ITEM: this prefix and the key of a complete file of the
// same name in the same folder. The new file then stays out of the listings, and the old one
// in them, until its upload finishes; the finish swaps the two at once.
constexpr char kReplacesPrefix[] = "replaces:";

// Flag word of CMD_LIST_DISK for the favorites folder.
constexpr uint32_t kListFlagFavorites = 128;

}  // namespace kx
