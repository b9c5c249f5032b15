// The custom portrait: publishing the uploaded picture, and activating a portrait file.
#include "engine/kxdiskoptwnd2.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "protocol/results.h"

namespace kx {
namespace {

constexpr uint32_t kPutAdvancedOnlyText = 57713;
constexpr uint32_t kPutNoSpaceText = 57714;
constexpr uint32_t kPutFailedText = 57715;
constexpr uint32_t kActivateAdvancedOnlyText = 57716;
constexpr uint32_t kActivateFailedText = 57717;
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
  task->context = const_cast<DiskItem*>(item);
  task->path = item->name;
  task->text = item->remark;
  task->firstNumber = item->size;
  task->target = data_->GetItemPath(item);
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::ExecutePortrait() {
  DiskTask& t = *current_;
  if (t.type == TASK_PUT_PORTRAIT) {
    if (!center_.PutPortrait()) {
      FinishTask(kTaskSendFailed, true, true);
      return;
    }
    Trace("Exec Put Portrait Task!");
    return;
  }
  // Found again by its path: the item may have gone while the task waited.
  const DiskItem* item = data_ ? data_->FindByPath(t.target) : nullptr;
  if (!item || item->IsDirectory()) return;  // nothing is sent; the idle alarm ends the task
  if (!center_.ActivatePortrait(item->serverKey, t.firstNumber, t.path, t.text))
    FinishTask(kTaskSendFailed, true, true);
}

void CKxDiskOptWnd2::OnPortraitResult(uint32_t code) {
  if (!current_) return;
  const bool activation = (code & kPortraitActivated) != 0;
  const int32_t type = current_->type;
  if (type != (activation ? TASK_ACTIVATE_PORTRAIT : TASK_PUT_PORTRAIT)) return;
  // The answer's flag says which request it answers; the task keeps the service's code.
  FinishTask(static_cast<int32_t>(code & kPortraitCodeMask), false, true);
}

void CKxDiskOptWnd2::PortraitOutcome(DiskTask* task, Outcome* out) {
  const int32_t code = task->result;
  if (code == kTaskOk) return;
  const bool put = task->type == TASK_PUT_PORTRAIT;
  if (code == static_cast<int32_t>(kResultAdvancedOnly)) {
    out->upgrade = true;
    out->text = LoadKxString(put ? kPutAdvancedOnlyText : kActivateAdvancedOnlyText);
  } else if (put && code == static_cast<int32_t>(kResultNoSpace)) {
    out->upgrade = true;
    out->text = LoadKxString(kPutNoSpaceText);
  } else {
    out->textId = put ? kPutFailedText : kActivateFailedText;
  }
}

}  // namespace kx
