#include "cli/diskpasswd.h"

#include "cli/console.h"
#include "cli/diskclient.h"
#include "cli/secrets.h"
#include "model/diskdatamanager.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"
#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

constexpr uint32_t kNoAnswer = 0xFFFFFFFFu;
constexpr int kAnswerWaitMs = 5 * 60 * 1000;

// The new password in GBK, from the file or asked twice on the terminal.
bool NewPassword(const std::string& file, std::string* gbk, std::string* error) {
  std::string first;
  if (!ObtainPassword(file, "New disk password: ", &first, error)) return false;
  if (file.empty()) {
    std::string again;
    const bool read = PromptPassword("Again: ", &again, error);
    const bool same = read && again == first;
    WipeSecret(&again);
    if (!same) {
      WipeSecret(&first);
      if (read) *error = "the two passwords differ";
      return false;
    }
  }
  // This word as a new password is the service's request to remove the protection.
  if (first == kRemovePasswordText) {
    WipeSecret(&first);
    *error =
        std::string("\"") + kRemovePasswordText + "\" cannot be a disk password; use \"passwd remove\" to remove it";
    return false;
  }
  const bool converted = Utf8ToGbk(first, gbk);
  WipeSecret(&first);
  if (!converted) *error = "the new password cannot be written in the disk's character set (GBK)";
  return converted;
}

}  // namespace

int ChangeDiskPassword(const PasswordRequest& request, DiskAccess& disk, Console& console) {
  const bool protectedDisk = disk.Model().AccountInfo().passwordProtected != 0;
  const bool removing = request.action == PasswdAction::kRemove;
  if (request.action == PasswdAction::kSet && protectedDisk) {
    console.Error("passwd: the disk has a password already; \"passwd change\" changes it");
    return kExitFailed;
  }
  if (request.action != PasswdAction::kSet && !protectedDisk) {
    console.Error("passwd: the disk has no password; \"passwd set\" gives it one");
    return kExitFailed;
  }
  DiskPasswordStore& store = disk.Passwords();
  std::string next;
  std::string error;
  if (removing) {
    next = kRemovePasswordText;
  } else if (!NewPassword(request.newPasswordFile, &next, &error)) {
    console.Error("passwd: " + error);
    return kExitFailed;
  }
  store.SetNewPassword(next);
  WipeSecret(&next);

  CPIMProtocolCenter& center = disk.Center();
  uint32_t result = kNoAnswer;
  int marker = 0;
  AliveMarker alive;
  center.PasswordChangeResult.Register(
      &marker, [&result](uint32_t r, int) { result = r; }, alive);
  const bool sent =
      center.ChangePassword() && MessageLoop::Instance().RunUntil([&] { return result != kNoAnswer; }, kAnswerWaitMs);
  center.PasswordChangeResult.Remove(&marker);
  if (!sent || result != 0) {
    console.Error("passwd: " + (sent ? ResultText(result) : std::string("the disk service did not answer")) +
                  "; the password is as it was");
    return kExitFailed;
  }
  store.CommitNewPassword();
  console.Note(removing                               ? "the disk password is removed"
               : request.action == PasswdAction::kSet ? "the disk password is set"
                                                      : "the disk password is changed");
  return kExitOk;
}

}  // namespace kx::cli
