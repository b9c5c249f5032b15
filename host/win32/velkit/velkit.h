// Velkit.dll: the messenger library functions the module calls, over the core it was given.
#pragma once

#include <cstdint>

#include "platform/hostapi.h"

extern "C" {
// The signed-in user's number, 0 without a core or user.
uint32_t GetCurrentUin(kx::IKxCore* core);
// Non-zero and a record with a reference (the caller releases it); zero and null otherwise.
int GetCurrentUserData(kx::IKxCore* core, kx::IKxData** out);
int GetCurrentSysTempData(kx::IKxCore* core, kx::IKxData** out);
int GetFriendKxData(kx::IKxCore* core, uint32_t uin, kx::IKxData** out);
int CreateKxData(kx::IKxData** out);
}
