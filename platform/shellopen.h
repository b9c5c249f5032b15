// Opening a downloaded file with the system's shell, and the marks that let the shell's own
// checks apply before anything runs.
#pragma once

#include <string>

namespace kx {

// The shell's "open" verb on a file or a folder; false when it failed (or there is no shell).
bool ShellOpenPath(const std::string& path);
// Marks a downloaded file as content from the Internet (the Zone.Identifier stream on Win32;
// nothing natively or on a volume without named streams); false when no mark was written.
bool MarkDownloaded(const std::string& path);
// Whether opening a file of this name may run code: exe, com, reg, rgs, bat or asp in any
// case, and on Win32 every type the system calls dangerous.
bool IsRiskyToOpen(const std::string& name);

}  // namespace kx
