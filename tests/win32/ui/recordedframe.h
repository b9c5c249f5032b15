// The disk frame in a host window of its own, with the real pane and the engines' calls
// recorded instead of run, for the frame and pane tests.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/netdiskframe.h"
#include "tests/win32/ui/recordedengines.h"

namespace kx {

inline HWND NewFrameHost(int cx, int cy) {
  return CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, cx, cy, nullptr, nullptr, nullptr, nullptr);
}

// Null when the frame cannot be made; the host window owns it once made.
inline CKxNetDiskFrame* NewRecordedFrame(HWND host) {
  auto* frame = new CKxNetDiskFrame(nullptr);
  if (!frame->CreateIn(host, 1001)) {
    delete frame;
    return nullptr;
  }
  frame->paneDialog().container().SetEngines(std::make_unique<RecordedEngines>());
  frame->openPage = [](const std::string&) {};
  return frame;
}

}  // namespace kx
