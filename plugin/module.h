// Module-wide state of KxNetDisk.dll: its instance, the count of live objects and locks,
// the application name, the main window, and start-up and shutdown.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/eventsource.h"

namespace kx {

class DiskFrame;

void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
// The folder this module was loaded from, with its trailing "\"; UTF-16 so that no code
// page can lose a character of it.
std::wstring ModuleFolder();

// Live objects, class-object references and server locks; DllCanUnloadNow answers S_OK at 0.
void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();

// The application name ("网络硬盘"), the caption of the module's message boxes.
const char* ModuleAppName();

// The clipboard format of drags inside the disk tree (0 before start-up).
UINT ModuleDragFormat();

// The frame that Create made the module's main window; null when none or freed.
void SetModuleMainWindow(DiskFrame* frame);
DiskFrame* ModuleMainWindow();

// Start-up runs once, on the first call into the module from its host (never under the
// loader lock); false when loading must fail. Shutdown runs when the module is unloaded.
bool EnsureModuleStarted();
bool ModuleStarted();
void ModuleShutdown(bool processEnding = false);

}  // namespace kx
