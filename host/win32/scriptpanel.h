// The script commands that read the disk window back and drive it from outside (see
// host/win32/hostscript.h for the list).
#pragma once

#include <string>

#include "host/win32/hostscript.h"

namespace kx {

class HostWindow;

// True when `command` is one of them.
bool IsPanelCommand(const std::string& name);
// Runs one; false with a reason when it could not be run at all.
bool RunPanelCommand(const ScriptCommand& command, HostWindow* host, std::string* answer, std::string* error);

}  // namespace kx
