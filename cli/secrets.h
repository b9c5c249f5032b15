// Passwords for kxdisk: read from a file the user names, or asked for on the terminal with
// the echo off. Never taken from the command line, never written anywhere.
#pragma once

#include <string>

namespace kx::cli {

// The first line of `path` without its line end. False with a reason (no secret in it) when
// the file cannot be read or the line is empty.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);
// Asks on the controlling terminal with the echo off; false when there is no terminal.
bool PromptPassword(const std::string& prompt, std::string* password, std::string* error);
// From `file` when given, else the prompt.
bool ObtainPassword(const std::string& file, const std::string& prompt, std::string* password, std::string* error);

}  // namespace kx::cli
