// The shared file-icon lists: the system's image lists of file and folder pictures, looked up
// by a name's extension. The lists belong to the system; nobody destroys them.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

namespace kx {

HIMAGELIST SharedFileIcons(bool large);
// The picture of a folder, or of a file with `name`'s extension; 0 when the system has none.
int FileIconIndex(const std::string& name, bool folder);
// The shell's small folder icon, asked for once (the shell is slow to answer); 0 without one.
HICON SmallFolderIcon();

}  // namespace kx
