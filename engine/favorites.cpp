/*
 * Brings a listing of the network favorites into the disk model and builds the text of link
 * shortcuts. The first listing goes to the model whole; once the favorites folder exists, later
 * ones are merged into it, so entries still listed keep their items. Either way the folder is then
 * flagged as listed, which is what the query for a loaded listing reads. The shortcut functions
 * are independent of the model.
 */
#include "engine/favorites.h"

#include <cctype>
#include <unordered_set>
#include <vector>

#include "model/diskdatamanager.h"
#include "engine/taskkeys.h"
#include "model/diskitem.h"

namespace kx {
namespace {

bool UnderFavorites(const DiskItem* dir) {
  for (const DiskItem* at = dir; at != nullptr; at = at->parent) {
    // The folder id counts only directly below the assistant folder; the walk starts at dir
    // itself, so the favorites folder is under itself.
    if (at->IsDirectory() && at->DirId() == kFavoritesDirId && at->parent && at->parent->DirId() == kAssistantDirId)
      return true;
  }
  return false;
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

void MergeInPlace(CKxDiskDataManager& data, DiskItem* favorites, const DiskListing& listing) {
  std::unordered_set<uint32_t> dirIds;
  std::unordered_set<std::string> fileKeys;
  for (const DiskDirEntry& d : listing.dirs) dirIds.insert(d.id);
  for (const DiskFileEntry& f : listing.files) fileKeys.insert(KeyText(f.key));

  // What the service no longer holds goes; collected first, as removing frees the items.
  std::vector<ItemId> goneFiles;
  std::vector<ItemId> goneDirs;
  // A folder that is gone is not descended into, so the files collected all lie in folders that
  // stay.
  std::vector<DiskItem*> walk{favorites};
  while (!walk.empty()) {
    DiskItem* dir = walk.back();
    walk.pop_back();
    for (auto& f : dir->files) {
      if (!fileKeys.count(KeyText(f->serverKey))) goneFiles.push_back(f->localKey);
    }
    for (auto& d : dir->subDirs) {
      if (!dirIds.count(d->DirId())) {
        goneDirs.push_back(d->localKey);
      } else {
        walk.push_back(d.get());
      }
    }
  }
  for (const ItemId& key : goneFiles) data.RemoveItem(key, true);
  for (const ItemId& key : goneDirs) data.RemoveItem(key, false);

  // Folders whose parent is known by now, until a round adds none (any order, no cycles).
  std::vector<bool> placed(listing.dirs.size());
  // If a child is listed before its parent, round one places the parent and round two the child.
  // Folders whose parents never turn up are left out, and the round without progress ends the
  // loop.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < listing.dirs.size(); ++i) {
      const DiskDirEntry& d = listing.dirs[i];
      if (placed[i] || d.id == kFavoritesDirId) continue;
      DiskItem* parent = data.FindDir(d.parentId);
      if (!parent || !UnderFavorites(parent)) continue;
      placed[i] = true;
      progress = true;
      if (DiskItem* existing = data.FindDir(d.id)) {
        if (existing->name != d.name) data.UpdateName(existing->localKey, false, d.name);
        continue;
      }
      data.AddDir(d.id, d.name, d.parentId, d.modifyTime, 0);
    }
  }
  for (const DiskFileEntry& f : listing.files) {
    DiskItem* parent = data.FindDir(f.parentId);
    if (!parent || !UnderFavorites(parent)) continue;
    DiskItem* item = data.FindFile(f.key);
    // A key already held by a file outside the favorites leaves that file untouched.
    if (item && !UnderFavorites(item->parent)) continue;
    if (!item) item = data.AddFile(f.key, f.name, f.size, f.auxSize, f.parentId, f.modifyTime, f.attributes, 0);
    if (!item) continue;
    if (item->name != f.name) data.UpdateName(item->localKey, true, f.name);
    if (item->remark != f.remark) data.UpdateRemark(item->localKey, true, f.remark);
    item->description = f.description;
  }
}

}  // namespace

bool FavoritesListed(CKxDiskDataManager& data) {
  const DiskItem* favorites = data.FindDir(kFavoritesDirId);
  return favorites && (favorites->kindFlags & KIND_LISTED) != 0;
}

bool ApplyFavoritesListing(CKxDiskDataManager& data, const DiskListing& listing) {
  DiskItem* favorites = data.FindDir(kFavoritesDirId);
  if (!favorites) {
    if (!data.ApplyAssistantListing(listing)) return false;
    favorites = data.FindDir(kFavoritesDirId);
    if (!favorites) return false;
  } else {
    MergeInPlace(data, favorites, listing);
  }
  favorites->kindFlags |= KIND_LISTED;
  return true;
}

bool IsWritableShortcutUrl(std::string_view url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  for (char c : url) {
    // Unsigned, so bytes from 0x80 up pass; as signed chars they would compare below 0x20. Control
    // bytes are refused because a line break in the address would start a new line in the
    // shortcut.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// The address goes in unchanged, so it has to pass IsWritableShortcutUrl beforehand.
std::string ShortcutText(std::string_view url) {
  std::string text = "[InternetShortcut]\n";
  text += "URL=";
  text += url;
  text += "\n";
  return text;
}

}  // namespace kx
