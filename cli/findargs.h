// The command line of kxdisk find: its options, operands and help.
#pragma once

#include <string>

#include "cli/args.h"

namespace kx::cli {

// --json, --shared, --all; false when `arg` is none of them.
bool TakeFindOption(const std::string& arg, Invocation& inv, std::string* error);
// PATTERN with a GBK form, and REMOTE only for a search of the own disk.
bool CheckFindOperands(const Invocation& inv, std::string* error);
std::string FindHelp();

}  // namespace kx::cli
