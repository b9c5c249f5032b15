#include "host/win32/velkit/velkit.h"

// The core's own answers, under the names and forms the module links against.

extern "C" uint32_t GetCurrentUin(kx::IKxCore* core) { return kx::GetCurrentUin(core); }

extern "C" int GetCurrentUserData(kx::IKxCore* core, kx::IKxData** out) { return kx::GetCurrentUserData(core, out); }

extern "C" int GetCurrentSysTempData(kx::IKxCore* core, kx::IKxData** out) {
  return kx::GetCurrentSysTempData(core, out);
}

extern "C" int GetFriendKxData(kx::IKxCore* core, uint32_t uin, kx::IKxData** out) {
  return kx::GetFriendKxData(core, uin, out);
}

extern "C" int CreateKxData(kx::IKxData** out) { return kx::CreateKxData(out); }
