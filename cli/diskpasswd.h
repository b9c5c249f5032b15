// passwd: setting, changing and removing the disk password on the connection that opened
// the disk (which verified the current password of a protected disk).
#pragma once

#include "cli/operations.h"

namespace kx::cli {

int ChangeDiskPassword(const PasswordRequest& request, DiskAccess& disk, Console& console);

}  // namespace kx::cli
