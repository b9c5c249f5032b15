// The custom portrait: publishing the uploaded picture, and activating a portrait file.
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "protocol/results.h"

namespace kx {
namespace {

constexpr uint32_t kPortraitCodeMask = 0x7FFF;

}  // namespace

void CKxDiskOptWnd2::QueuePublishPortrait() {
  Trace("Add Put Portrait Task!");
  QueueBare(TASK_PUT_PORTRAIT);
}

void CKxDiskOptWnd2::QueueActivatePortrait(const DiskItem* item) {
  if (!item || item->IsDirectory() || !data_) return;
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_ACTIVATE_PORTRAIT;
  PortraitFields fields(*task);
  fields.Item() = const_cast<DiskItem*>(item);
  task->path = item->name;
  fields.Remark() = item->remark;
  fields.Size() = item->size;
  task->target = data_->GetItemPath(item);
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::ExecutePutPortrait() {
  if (!center_.PutPortrait()) {
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
    return;
  }
  Trace("Exec Put Portrait Task!");
}

void CKxDiskOptWnd2::ExecuteActivatePortrait() {
  DiskTask& t = *current_;
  // Found again by its path: the item may have gone while the task waited.
  const DiskItem* item = data_ ? data_->FindByPath(t.target) : nullptr;
  if (!item || item->IsDirectory()) return;  // nothing is sent; the idle alarm ends the task
  const PortraitFields fields(t);
  if (!center_.ActivatePortrait(item->serverKey, fields.Size(), t.path, fields.Remark()))
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnPortraitResult(uint32_t code) {
  // The answer's flag says which request it answers; the task keeps the service's code.
  const bool activation = (code & kPortraitActivated) != 0;
  if (!Awaits(activation ? kAwaitsPortraitActivate : kAwaitsPortraitPut)) return;
  FinishTask(ServiceCode(code & kPortraitCodeMask), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::PutPortraitOutcome(DiskTask* task, Outcome* out) {
  const int32_t code = task->result;
  if (code == kTaskOk) return;
  if (code == ServiceCode(kResultAdvancedOnly)) {
    out->upgrade = true;
    out->text = LoadKxString(kIdsPortraitPutAdvancedOnly);
  } else if (code == ServiceCode(kResultNoSpace)) {
    out->upgrade = true;
    out->text = LoadKxString(kIdsNoSpaceUpgrade);
  } else {
    out->textId = kIdsPortraitPutFailed;
  }
}

void CKxDiskOptWnd2::ActivatePortraitOutcome(DiskTask* task, Outcome* out) {
  const int32_t code = task->result;
  if (code == kTaskOk) return;
  if (code == ServiceCode(kResultAdvancedOnly)) {
    out->upgrade = true;
    out->text = LoadKxString(kIdsPortraitActivateAdvancedOnly);
  } else {
    out->textId = kIdsPortraitActivateFailed;
  }
}

}  // namespace kx
