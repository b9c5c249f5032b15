// passwd: setting, changing and removing the disk password with the engine's password task,
// after the checks that need no service.
#pragma once

#include "cli/operations.h"

namespace kx::cli {

int ChangeDiskPassword(const PasswordRequest& request, DiskAccess& disk, Console& console);

}  // namespace kx::cli
