// KxNetDisk.dll loaded by full path the way a host loads it, with a host core; the object is
// reached only through its interfaces.
#pragma once

#include <windows.h>

#include <string>

#include "host/hostcore.h"
#include "host/win32/comloader.h"
#include "platform/diskapi.h"
#include "tests/win32/support/binfolder.h"

namespace kx {

template <typename I>
ComPtr<I> QueryAs(IUnknown* object, const Iid& iid) {
  ComPtr<I> out;
  if (object) object->QueryInterface(iid, out.PutVoid());
  return out;
}

// A top-level window of the host that holds the panel.
inline HWND MakeHostWindow(int width = 640, int height = 480) {
  return CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

}  // namespace kx
