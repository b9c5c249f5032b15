// The network favorites folder (18) in the tree: whether it has been listed on its own, how
// its listing is merged, and which addresses may be written back as Internet shortcuts.
#pragma once

#include <string>
#include <string_view>

#include "protocol/disklisting.h"

namespace kx {

class CKxDiskDataManager;

// Folder 18 is in the tree and its own listing has been applied since.
bool FavoritesListed(CKxDiskDataManager& data);

// Merges the listing of folder 18 into the tree: under folder 17 when 18 is missing, else
// in place (new entries added, changed texts taken, entries the service no longer holds
// removed). Entries that claim a parent outside folder 18 are ignored. Marks 18 as listed.
bool ApplyFavoritesListing(CKxDiskDataManager& data, const DiskListing& listing);

// An address that may be written into a shortcut: http or https only, and nothing that could
// start another line or section of the file (control bytes).
bool IsWritableShortcutUrl(std::string_view url);

// The text of the Internet shortcut for `url`: the section and its URL line, nothing else.
std::string ShortcutText(std::string_view url);

}  // namespace kx
