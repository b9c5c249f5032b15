/*
 * Works through the queue in a fixed order, the portrait, then uploads, then refreshes, and
 * removes each request once it is handed on. TargetOfKind turns an upload's kind into a folder id
 * or a subfolder name. For a missing system folder the user chooses another, while a missing named
 * subfolder is created, which ends the upload loop until the callback has the site process again.
 * What cannot be done yet stays queued for a later call.
 */
#include "ui/requestprocessing.h"

#include <algorithm>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "util/text.h"

namespace kx {

UploadTarget TargetOfKind(int32_t kind) {
  // Some negative kinds are the folder id negated, others are mapped: -2 gives folder 2, -4 gives
  // 18. Kinds without a case, such as 0 or 4, go to the subfolder named by kIdsOtherFiles.
  switch (kind) {
    case -1:
    case -2:
    case -3:
      return {static_cast<uint32_t>(-kind), 0};
    case -4:
      return {18, 0};
    case -5:
      return {20, 0};
    case -7:
      return {22, 0};
    case 1:
    case 2:
    case 3:
    case 18:
    case 20:
    case 22:
    case 23:
    case 50:
      return {static_cast<uint32_t>(kind), 0};
    case -6:
      return {0, kIdsChatRecords};
    case -8:
      return {0, kIdsDataBackup};
    default:
      return {0, kIdsOtherFiles};
  }
}

std::string PendingUploadLabel(const std::vector<std::string>& paths) {
  std::string label = LoadKxString(kIdsPendingUpload);
  for (const std::string& path : paths) label += path;
  if (label.size() <= kPendingLabelMax) return label;
  size_t end = 0;
  while (end < label.size()) {
    const size_t next = end + GbkCharLength(label, end);
    // A two-byte character starting at 119 would end at 121, so the text is cut at 119; with the
    // dots a label may reach 123 bytes.
    if (next > kPendingLabelMax) break;
    end = next;
  }
  label.resize(end);
  return label + "...";
}

namespace {

DiskItem* SubfolderNamed(DiskItem& parent, const std::string& name) {
  for (auto& dir : parent.subDirs) {
    if (dir->name == name) return dir.get();
  }
  return nullptr;
}

}  // namespace

bool WorkOffRequests(ExternalRequests& requests, CKxDiskDataManager& data, PaneEngines& engines, RequestSite& site) {
  if (requests.Empty()) return false;
  // Not open yet: everything waits for the root listing, which processes again.
  if (data.OwnRoot()->subDirs.empty()) {
    if (!site.OpeningRoot()) site.OpenDisk();
    return true;
  }
  if (requests.PortraitPending()) {
    engines.PublishPortrait();
    requests.ClearPortrait();
  }

  std::vector<UploadRequest>& uploads = requests.Uploads();
  auto handOn = [&](size_t i, uint32_t folderId) {
    engines.UploadInto(uploads[i].paths, folderId, uploads[i].cookie);
    // The next record slides into index i, so callers go on without incrementing it.
    uploads.erase(uploads.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (size_t i = 0; i < uploads.size();) {
    const UploadTarget target = TargetOfKind(uploads[i].kind);
    if (target.nameId == 0) {
      const DiskItem* dir = data.FindDir(target.folderId);
      if (dir && dir->IsDirectory()) {
        handOn(i, dir->DirId());
        continue;
      }
      // The dialog runs a message loop: requests may be appended meanwhile, so the record is
      // found again by its index, never by a reference kept across it.
      uint32_t chosen = 0;
      if (site.ChooseUploadFolder(PendingUploadLabel(uploads[i].paths), &chosen)) {
        handOn(i, chosen);
      } else {
        ++i;
      }
      continue;
    }
    DiskItem* documents = data.FindDir(kDocumentsDirId);
    if (!documents || !documents->IsDirectory()) return false;
    const std::string name = LoadKxString(target.nameId);
    if (const DiskItem* dir = SubfolderNamed(*documents, name)) {
      handOn(i, dir->DirId());
      continue;
    }
    // Asked for but still not there: the record waits, and a failed creation is not repeated.
    if (uploads[i].folderAsked) {
      ++i;
      continue;
    }
    // Asked for once per record; the end of the creation processes again.
    uploads[i].folderAsked = true;
    // The record goes to the end, A B C becoming B C A for i = 0, so the next pass takes the
    // others first. The flag must be set before this, as index i may then name another record.
    std::rotate(uploads.begin() + static_cast<std::ptrdiff_t>(i), uploads.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                uploads.end());
    engines.MakeRequestedDir(data.GetItemPath(documents), name, [&site] { site.ProcessAgain(); });
    break;
  }

  std::vector<uint32_t>& refreshes = requests.Refreshes();
  for (size_t i = 0; i < refreshes.size();) {
    if (site.RefreshFolder(refreshes[i])) {
      refreshes.erase(refreshes.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace kx
