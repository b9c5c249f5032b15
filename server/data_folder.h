// The data folder: made private to this user (it holds password and token hashes).
#pragma once

#include <string>

namespace kx::server {

// Makes DIR (mode 0700) or checks that it is a folder; false with a reason naming it.
bool PrepareDataFolder(const std::string& dir, std::string* error);

}  // namespace kx::server
