// Online play: the service's play list for disk files, handed to the media player.
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "engine/taskkeys.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "protocol/results.h"

namespace kx {
void CKxDiskOptWnd2::QueuePlayOnline(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_PLAY_ONLINE;
  PlayFields(*task).Keys() = keys;
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::ExecutePlayOnline() {
  std::vector<PlayFile> files;
  uint32_t owner = 0;
  for (const std::string& key : PlayFields(*current_).Keys()) {
    // A file that left the tree while the task waited is left out.
    const DiskItem* item = data_ ? data_->FindFile(KeyOf(key)) : nullptr;
    if (!item || item->IsDirectory()) continue;
    if (files.empty()) owner = static_cast<uint32_t>(item->ownerUin);
    files.push_back(PlayFile{item->serverKey, static_cast<uint32_t>(item->size), item->name});
  }
  if (files.empty()) {
    FinishTask(kTaskSendFailed, Session::kKeep, Next::kStart);
    return;
  }
  if (!center_.PlayOnline(owner, files)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnPlayListResult(uint32_t result, const std::string& list) {
  if (!Awaits(kAwaitsPlayList)) return;
  if (result == 0) PlayFields(*current_).List() = list;
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::PlayOutcome(DiskTask* task, Outcome* out) {
  switch (task->result) {
    case kTaskOk:
      out->playList = PlayFields(*task).List();
      if (out->playList.empty()) out->textId = kIdsPlayFailed;  // nothing to play is no success
      return;
    case ServiceCode(kResultAdvancedOnly):
      out->upgrade = true;  // the general offer
      return;
    case ServiceCode(kResultTooLarge):
      out->textId = kIdsPlayFileTooLarge;
      return;
    case ServiceCode(kResultTooManyFiles):
      out->textId = kIdsPlayTooManyFiles;
      return;
    default:
      out->textId = kIdsPlayFailed;
      return;
  }
}

}  // namespace kx
