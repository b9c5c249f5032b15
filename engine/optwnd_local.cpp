// What the engine leaves on the user's side beyond the transfers: the notice that the service
// refused the content, and the files that were fetched only to be opened.
#include <algorithm>

#include "engine/downloadfiles.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskkeys.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace kx {
namespace {

bool Holds(const std::vector<std::string>& list, const std::string& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

void CKxDiskOptWnd2::ShowContentRefused() {
  // Modeless: the queue goes on while it shows.
  if (prompts_) prompts_->ShowContentNotice(LoadKxString(kIdsContentRefusedCreate));
}

void CKxDiskOptWnd2::DropOpenOnlyDownload(const DiskTask& task) {
  std::string final;
  if (!FinalPathOf(task.target, &final)) return;
  if (!Holds(openInNotepad_, final) && !Holds(openAfterDownload_, final)) return;
  RemoveFile(task.target);
  if (data_) data_->DeleteResumeRecord(KeyOf(task.path), kResumeDownload);
}

}  // namespace kx
