/*
 * Judges an upload's path, name clash and file type from the arguments alone, keeping no state.
 * Paths and clashes are handled in two steps: one function sorts the case into an enum value, a
 * second turns that value into a string id, with 0 where there is no refusal text.
 */
#include "engine/uploadrules.h"

#include "kx_string_ids.h"
#include "util/pathparts.h"

namespace kx {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

UploadPathFault CheckUploadPath(std::string_view path) {
  // Must come first, since the next line reads path[0] and path[1].
  if (path.size() < 2) return UploadPathFault::kTooShort;
  const bool drive = IsDriveLetter(path[0]) && path[1] == ':';
  // "C:" and "C:\" are refused, while "C:\a" goes on to kNone.
  if (drive && (path.size() == 2 || (path.size() == 3 && path[2] == '\\'))) return UploadPathFault::kDriveRoot;
  return UploadPathFault::kNone;
}

uint32_t UploadPathFaultText(UploadPathFault fault) {
  switch (fault) {
    case UploadPathFault::kTooShort:
      return kIdsUploadBadName;
    case UploadPathFault::kDriveRoot:
      return kIdsUploadDriveRoot;
    case UploadPathFault::kNone:
      break;
  }
  return 0;
}

UploadCollision ClassifyCollision(bool localIsFolder, bool itemExists, bool itemIsFolder) {
  if (!itemExists) return UploadCollision::kNone;
  if (localIsFolder) return itemIsFolder ? UploadCollision::kMergeFolders : UploadCollision::kFolderOverFile;
  return itemIsFolder ? UploadCollision::kFileOverFolder : UploadCollision::kFileOverFile;
}

// kMergeFolders and kFileOverFile give 0 just as kNone does, so 0 does not mean that the place is
// free.
uint32_t CollisionText(UploadCollision collision) {
  switch (collision) {
    case UploadCollision::kFileOverFolder:
      return kIdsUploadFileOverFolder;
    case UploadCollision::kFolderOverFile:
      return kIdsUploadFolderOverFile;
    default:
      break;
  }
  return 0;
}

bool IsFavoritesUploadName(std::string_view fileName) {
  const std::string ext = GetExtension(fileName);
  // The length test guards the three index reads.
  return ext.size() == 3 && (ext[0] == 'u' || ext[0] == 'U') && (ext[1] == 'r' || ext[1] == 'R') &&
         (ext[2] == 'l' || ext[2] == 'L');
}

}  // namespace kx
