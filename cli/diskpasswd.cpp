#include "cli/diskpasswd.h"

#include "cli/console.h"
#include "cli/secrets.h"
#include "cli/taskrun.h"
#include "model/diskdatamanager.h"
#include "platform/textcodec.h"
#include "protocol/diskpassword.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

constexpr size_t kShortestDiskPassword = 6;
constexpr size_t kLongestDiskPassword = 16;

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
  if (!converted) {
    *error = "the new password cannot be written in the disk's character set (GBK)";
    return false;
  }
  // The password dialog's rule, counted in the bytes the digest is taken of.
  if (gbk->size() < kShortestDiskPassword || gbk->size() > kLongestDiskPassword) {
    WipeSecret(gbk);
    gbk->clear();
    *error = "a disk password is 6 to 16 bytes long (a Chinese character takes two)";
    return false;
  }
  return true;
}

}  // namespace

int ChangeDiskPassword(const PasswordRequest& request, DiskAccess& disk, Console& console) {
  const bool protectedDisk = disk.Model().AccountInfo().passwordProtected != 0;
  const bool removing = request.action == PasswdAction::kRemove;
  // Setting needs an unprotected disk, while changing and removing need a protected one.
  if (request.action == PasswdAction::kSet && protectedDisk) {
    console.Error("passwd: the disk has a password already; \"passwd change\" changes it");
    return kExitFailed;
  }
  if (request.action != PasswdAction::kSet && !protectedDisk) {
    console.Error("passwd: the disk has no password; \"passwd set\" gives it one");
    return kExitFailed;
  }
  std::string next;
  std::string error;
  if (removing) {
    // Removing is a change to this special word. It goes round NewPassword, which refuses the word
    // when a user gives it.
    next = kRemovePasswordText;
  } else if (!NewPassword(request.newPasswordFile, &next, &error)) {
    console.Error("passwd: " + error);
    return kExitFailed;
  }
  // The engine logs in with the current password (the one that opened the disk), then sends
  // the new one.
  TaskRun run(disk, console, "passwd", ReplacePolicy::kNo);
  // QueueChangePassword takes no password, so the store must hold it before the task is queued.
  run.Engine().Passwords().SetNewPassword(next);
  WipeSecret(&next);
  run.Engine().QueueChangePassword();
  if (run.Wait() != kExitOk) {
    console.Error("passwd: the password is as it was");
    return kExitFailed;
  }
  console.Note(removing                               ? "the disk password is removed"
               : request.action == PasswdAction::kSet ? "the disk password is set"
                                                      : "the disk password is changed");
  return kExitOk;
}

}  // namespace kx::cli
