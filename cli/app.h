// kxdisk's commands over the parsed command line.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/operations.h"

namespace kx::cli {

// Runs one command line (without the program name); the exit status.
int RunKxdisk(const std::vector<std::string>& args, const EnvironmentLookup& env, Console& console,
              DiskOperations& operations);

}  // namespace kx::cli
