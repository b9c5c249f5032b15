// A picture of a top-level window's menu bar and client area as they are on the screen (or of
// the whole window, frame and caption included), saved as a 24-bit BMP file.
#pragma once

#include <windows.h>

#include <string>

namespace kx {

// False with the reason when the window cannot be read or the file not written.
bool SaveWindowImage(HWND hwnd, const std::string& path, std::string* error, bool whole = false);

}  // namespace kx
