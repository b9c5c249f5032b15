// Small Win32-only helpers: shell type names, the clipboard, paint pumping, stream reads and
// transparent icon drawing.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objidl.h>

#include <cstdint>
#include <string>

namespace kx {

// The shell's type name for the name's extension; the file itself is not touched.
std::string GetShellTypeName(const std::string& fileName);
// Puts the text on the clipboard as plain text through an OLE data object. Needs OLE initialised.
bool SetClipboardText(const std::string& text);
// The operating system's platform id (2 for the NT family), asked once.
int GetPlatformId();
// Removes and dispatches at most two pending WM_PAINT messages of this thread.
void PumpPaintMessages();
// n when n bytes were read from the current position, 0 when fewer are left or a read fails.
uint32_t ReadStreamFully(IStream* stream, uint32_t n, void* buffer);

enum class IconBlit { Auto, TransparentBlt, Mask };
// Draws a 16x16 icon into `rect`, leaving out the pixels of the transparent colour.
void DrawTransparentIcon(HDC dc, HICON icon, const RECT& rect, COLORREF transparent, IconBlit how = IconBlit::Auto);

}  // namespace kx
