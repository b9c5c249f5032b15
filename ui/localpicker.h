// The system's dialogs that choose what to upload and where downloads go. Paths are GBK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kx {

// Several files, or one folder; false when cancelled.
bool PickUploadFiles(HWND owner, std::vector<std::string>* paths);
bool PickFolder(HWND owner, const std::string& title, std::string* path);

}  // namespace kx
