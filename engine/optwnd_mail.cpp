// Mailing disk files to friends, and download links of files.
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "protocol/results.h"

namespace kx {
void CKxDiskOptWnd2::QueueMail(const MailRequest& mail) {
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_SEND_MAIL;
  // The task owns its own copy, so the caller's request may go away while the task waits. The raw
  // pointer is taken before the move and stays valid as long as owned holds the copy.
  auto copy = std::make_shared<MailRequest>(mail);
  task->context = copy.get();
  task->owned = std::move(copy);
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::ExecuteMail() {
  const MailRequest* mail = MailFields(*current_).Request();
  if (!mail) {
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  // The files may come from a friend's share: the request names the owner of the first.
  uint32_t owner = 0;
  if (!mail->fileKeys.empty() && data_) {
    if (const DiskItem* first = data_->FindFile(mail->fileKeys.front())) owner = static_cast<uint32_t>(first->ownerUin);
  }
  if (!center_.SendMail(owner, *mail)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnMailResult(uint32_t result) {
  if (!Awaits(kAwaitsMail)) return;
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::QueueDownloadLinks(const std::vector<std::string>& treePaths) {
  if (!data_) return;
  for (const std::string& path : treePaths) {
    DiskItem* item = data_->FindByPath(path);
    if (!item || item->IsDirectory()) continue;
    auto task = std::make_unique<DiskTask>();
    task->type = TASK_DOWNLOAD_LINK;
    task->path = item->name;
    task->target = path;
    LinkFields(*task).Item() = item;
    EnqueueTask(std::move(task), false);
  }
  RunQueue();
}

void CKxDiskOptWnd2::ExecuteDownloadLink() {
  DiskTask& t = *current_;
  // The item is found again: it may have gone from the tree while the task waited.
  const DiskItem* item = data_ ? data_->FindByPath(t.target) : nullptr;
  if (!item || item->IsDirectory()) return;  // nothing is sent; the idle alarm ends the task
  if (!center_.GetDownloadLink(item->serverKey, t.path)) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnDownloadLinkResult(uint32_t result, const std::string& link) {
  if (!Awaits(kAwaitsLink)) return;
  if (result == 0) {
    lastLink_ = link;
    LinkFields(*current_).Link() = link;
  }
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::LinkOutcome(DiskTask* task, Outcome* out) {
  const int32_t code = task->result;
  if (code == kTaskOk) {
    out->link = LinkFields(*task).Link();
  } else if (code == ServiceCode(kResultAdvancedOnly)) {
    out->upgrade = true;
    out->text = LoadKxString(kIdsLinkAdvancedOnly);
  } else {
    out->textId = kIdsLinkFailed;
  }
}

void CKxDiskOptWnd2::MailOutcome(DiskTask* task, Outcome* out) {
  switch (task->result) {
    case kTaskOk:
      out->textId = kIdsMailSent;
      out->icon = BoxIcon::kInformation;
      return;
    case ServiceCode(kResultTooLarge):
      out->upgrade = true;
      out->text = LoadKxString(kIdsMailTooLarge);
      return;
    case ServiceCode(kResultAdvancedOnly):
      out->upgrade = true;  // the general offer
      return;
    case ServiceCode(kResultNoSpace):
      out->textId = kIdsMailNoMailbox;
      return;
    default:
      out->textId = kIdsMailFailed;
      return;
  }
}

}  // namespace kx
