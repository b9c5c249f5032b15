// The kxdiskd program: serving, and the admin commands.
#pragma once

#include <string>
#include <vector>

namespace kx::server {

// args without the program name; returns the exit code.
int RunMain(const std::vector<std::string>& args);

}  // namespace kx::server
