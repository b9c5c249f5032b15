// Face images of the messenger: image lists the host draws itself. A face has three
// images in a row (online, status 20, status 30).
#pragma once

#include <cstdint>

#include "platform/hostapi.h"

namespace kx {

constexpr int32_t kFaceKindSmall = 1;
constexpr int32_t kFaceKindFriend = 2;
constexpr int32_t kFaceCount = 100;  // face indices the accounts service hands out
constexpr int32_t kImagesPerFace = 3;

// Must be used on the UI thread, which owns the image lists.
HRESULT CreateFaceImages(IKxFaceImages** out);

}  // namespace kx
