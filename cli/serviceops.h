// kxdisk's commands on the storage service's HTTP side, under the session's value-added
// signature: the recycle bin (trash), versions, restore --version, check, and the checksums
// that get --checksum verifies.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"

namespace kx::cli {

// trash, versions, restore, check, link.
int RunServiceCommand(const Invocation& inv, Console& console);
// Operand and option checks of those commands; false with *error for a usage error.
bool CheckServiceOperands(const Invocation& inv, std::string* error);
bool TakeServiceOption(const std::vector<std::string>& args, size_t* i, Invocation& inv, std::string* error);

// "90", "90s", "15m", "2h30m", "7d", "1w": seconds; false for anything else or 0.
bool ParseDuration(const std::string& text, uint64_t* seconds);

// Hex SHA-256 of a local file; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// After a get: every downloaded file is compared with the service's checksum of its content;
// a file that differs is put back under its temporary name (NAME.kxt) and reported.
int VerifyDownloads(const GlobalOptions& options, const std::vector<std::string>& remotePaths,
                    const std::string& localDir, Console& console);

struct CheckEntry {
  uint64_t size = 0;
  std::string sha256;
};
struct CheckReport {
  std::vector<std::string> changed, missing, extra;  // paths relative to the two folders
};
// A local tree against the disk's files below a folder, both by relative path.
CheckReport CompareTrees(const std::map<std::string, CheckEntry>& local,
                         const std::map<std::string, CheckEntry>& remote);

}  // namespace kx::cli
