#include "host/win32/screenshot.h"

#include <fstream>
#include <vector>

namespace kx {

bool SaveWindowImage(HWND hwnd, const std::string& path, std::string* error, bool whole) {
  // What the window draws itself: its menu bar and client area. The caption and frame are
  // the window manager's, and a virtual display may have none; a dialog's are Wine's own.
  RECT rc;
  if (!IsWindow(hwnd) || !(whole ? GetWindowRect(hwnd, &rc) : GetClientRect(hwnd, &rc))) {
    *error = "no window";
    return false;
  }
  if (!whole) MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  MENUBARINFO menu{};
  menu.cbSize = sizeof menu;
  if (!whole && GetMenu(hwnd) != nullptr && GetMenuBarInfo(hwnd, OBJID_MENU, 0, &menu) && menu.rcBar.top < rc.top) {
    rc.top = menu.rcBar.top;
  }
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (width <= 0 || height <= 0) {
    *error = "the window has no area";
    return false;
  }
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr && memory != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory, old);
  }
  if (ok) {
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageSize);
    ok = static_cast<bool>(out);
    if (!ok) *error = "cannot write " + path;
  } else {
    *error = "the screen could not be read";
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace kx
