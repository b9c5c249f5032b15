// kxdisk's commands over the parsed command line.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/diskclient.h"
#include "cli/operations.h"

namespace kx::cli {

// Runs one command line (without the program name); the exit status.
int RunKxdisk(const std::vector<std::string>& args, const EnvironmentLookup& env, Console& console,
              DiskOperations& operations);

// For commands of their own files: the disk password as the global options say, and signing in
// with the kept session, opening the disk and listing it (errors printed).
DiskPasswordSource DiskPasswordFrom(const GlobalOptions& options);
int OpenDisk(DiskClient& client, const GlobalOptions& options, Console& console, const DiskPasswordSource& diskPassword);

}  // namespace kx::cli
