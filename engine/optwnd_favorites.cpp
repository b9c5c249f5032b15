// The network favorites: the listing of folder 18 and its follow-up, the upload of the local
// Favorites folder's shortcuts and their download back as shortcut files.
#include "engine/favorites.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/trace.h"

namespace kx {
namespace {

std::string JoinFolder(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
  return path + name;
}

}  // namespace

void CKxDiskOptWnd2::UploadFavorites(const std::string& localFolder, uint32_t uin) {
  StartFavorites(kFavoritesUpload, localFolder, uin);
}

void CKxDiskOptWnd2::DownloadFavorites(const std::string& localFolder, uint32_t uin) {
  StartFavorites(kFavoritesDownload, localFolder, uin);
}

void CKxDiskOptWnd2::QueueListFavorites(uint32_t uin) {
  Trace("Add List Favorites Task!");
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_LIST_FAVORITES;
  FavoritesListFields(*task).User() = uin;
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::StartFavorites(int action, const std::string& localFolder, uint32_t uin) {
  if (!data_) return;
  if (!FavoritesListed(*data_)) {
    favoritesFollowUp_ = action;
    favoritesFolder_ = localFolder;
    QueueListFavorites(uin);
    return;
  }
  RunFavoritesAction(action, localFolder);
}

void CKxDiskOptWnd2::ShowFavoritesBox(uint32_t textId, uint32_t titleId) {
  if (prompts_)
    prompts_->ShowMessage(LoadKxString(textId), LoadKxString(titleId), BoxIcon::kError, BoxButtons::kOk);
}

void CKxDiskOptWnd2::RunFavoritesAction(int action, const std::string& localFolder) {
  if (action == kFavoritesNone || !data_) return;
  std::vector<FolderEntry> entries;
  if (localFolder.empty() || !FolderExists(localFolder) || !ListFolder(localFolder, &entries)) {
    ShowFavoritesBox(kIdsFavoritesNoLocalFolder, kIdsFavoritesUploadFailedTitle);
    return;
  }
  if (action == kFavoritesUpload) {
    // Everything directly in the folder; the upload keeps only the .url files for folder 18.
    std::vector<std::string> paths;
    for (const FolderEntry& e : entries) paths.push_back(JoinFolder(localFolder, e.name));
    if (!paths.empty()) UploadPaths(paths, kFavoritesDirId, 0);
    return;
  }
  const DiskItem* favorites = data_->FindDir(kFavoritesDirId);
  if (!favorites || (favorites->subDirs.empty() && favorites->files.empty())) {
    ShowFavoritesBox(kIdsFavoritesEmpty, kIdsDownloadFailedTitle);
    return;
  }
  std::vector<std::string> treePaths;
  for (const auto& d : favorites->subDirs) treePaths.push_back(data_->GetItemPath(d.get()));
  for (const auto& f : favorites->files) treePaths.push_back(data_->GetItemPath(f.get()));
  DownloadPaths(treePaths, localFolder);
}

void CKxDiskOptWnd2::ExecuteListFavorites() {
  if (!center_.ListDisk(static_cast<int32_t>(kFavoritesDirId), FavoritesListFields(*current_).User()))
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnFavoritesListing(uint32_t result, const DiskListing& listing) {
  // Marked as folder 18's listing even when it failed, so that no listener takes it for the
  // whole disk's.
  DiskListing own = listing;
  own.folder = static_cast<int32_t>(kFavoritesDirId);
  ListingArrived.Fire(ServiceCode(result), own);
  if (result == 0 && data_) data_->SaveLocalList();
  FinishTask(result == 0 ? kTaskOk : kTaskNetworkFault, Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::FavoritesListOutcome(DiskTask* task, Outcome* /*out*/) {
  if (task->result != kTaskOk) {
    // A failed listing drops the action: the next command lists again.
    favoritesFollowUp_ = kFavoritesNone;
    favoritesFolder_.clear();
    return;
  }
  // Runs after the completion, once the task is gone from the queue.
  if (favoritesFollowUp_ != kFavoritesNone) Post(WM_OPT_FAVORITES_NEXT);
}

void CKxDiskOptWnd2::RunFavoritesFollowUp() {
  const int action = favoritesFollowUp_;
  const std::string folder = std::move(favoritesFolder_);
  favoritesFollowUp_ = kFavoritesNone;
  favoritesFolder_.clear();
  RunFavoritesAction(action, folder);
}

}  // namespace kx
