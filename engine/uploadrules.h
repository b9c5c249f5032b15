// The checks an upload makes before it queues anything: the path given, the limits of one
// operation, what meets an item of the same name, and the favorites folder's file type.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

constexpr uint32_t kUploadMaxFiles = 1000;
constexpr uint32_t kUploadMaxFolders = 1000;

enum class UploadPathFault { kNone, kTooShort, kDriveRoot };

// Shorter than 2 characters (`kIdsUploadBadName`), or a drive root "X:" / "X:\"
// (`kIdsUploadDriveRoot`).
UploadPathFault CheckUploadPath(std::string_view path);
// The string id of the refusal's text; 0 for kNone.
uint32_t UploadPathFaultText(UploadPathFault fault);

// Files and folders counted over one whole upload operation; the 1001st of either stops it
// with 23960.
class UploadLimits {
 public:
  bool AddFolder() { return ++folders_ <= kUploadMaxFolders; }
  bool AddFile() { return ++files_ <= kUploadMaxFiles; }
  uint32_t Folders() const { return folders_; }
  uint32_t Files() const { return files_; }

 private:
  uint32_t folders_ = 0;
  uint32_t files_ = 0;
};

// What a local entry meets at its place in the tree.
enum class UploadCollision {
  kNone,            // nothing there: queue it
  kMergeFolders,    // a folder over a folder: nothing to queue for the folder itself
  kFileOverFolder,  // refused with `kIdsUploadFileOverFolder`
  kFolderOverFile,  // refused with `kIdsUploadFolderOverFile`
  kFileOverFile,    // a replacement: ask, unless replace-all is set
};
UploadCollision ClassifyCollision(bool localIsFolder, bool itemExists, bool itemIsFolder);
// The string id of a refusal; 0 for the others.
uint32_t CollisionText(UploadCollision collision);

// The favorites folder takes only ".url" files (any case).
bool IsFavoritesUploadName(std::string_view fileName);

}  // namespace kx
