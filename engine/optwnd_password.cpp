// Setting, changing and removing the disk password on the operation engine.
#include <algorithm>

#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "platform/strings.h"
#include "protocol/results.h"

namespace kx {
namespace {

// What a successful change did; the first password has its own message.
constexpr uint32_t kFirstPasswordSet = 11;

}  // namespace

void CKxDiskOptWnd2::QueueChangePassword() { QueueBare(TASK_DISK_PASSWORD); }

void CKxDiskOptWnd2::ExecuteChangePassword() {
  // Known before the reply, so that a failure that never reaches the service still names it.
  uint8_t cipher[kPasswordCipherCapacity];
  const size_t n = passwords_.GetNewCipher(cipher);
  std::fill(std::begin(cipher), std::end(cipher), uint8_t{0});
  PasswordFields(*current_).Operation() = n > 0 ? kPasswordChange : kPasswordRemove;
  if (!center_.ChangePassword()) FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnPasswordChanged(uint32_t result, int operation) {
  if (!Awaits(kAwaitsPassword)) return;
  uint32_t& done = PasswordFields(*current_).Operation();
  done = static_cast<uint32_t>(operation);
  if (result == 0) {
    if (operation == kPasswordChange && passwords_.IsPasswordEmpty()) done = kFirstPasswordSet;
    passwords_.CommitNewPassword();
  }
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::PasswordOutcome(DiskTask* task, Outcome* out) {
  const uint32_t operation = PasswordFields(*task).Operation();
  const bool removal = operation == static_cast<uint32_t>(kPasswordRemove);
  if (task->result == kTaskOk) {
    out->icon = BoxIcon::kInformation;
    out->textId = removal                          ? kIdsPasswordRemoved
                  : operation == kFirstPasswordSet ? kIdsPasswordFirstSet
                                                   : kIdsPasswordChanged;
    return;
  }
  if (task->result == ServiceCode(kResultAdvancedOnly)) {
    out->upgrade = true;
    out->text = LoadKxString(kIdsPasswordAdvancedOnly);
    return;
  }
  out->textId = removal ? kIdsPasswordRemoveFailed : kIdsPasswordChangeFailed;
}

}  // namespace kx
