// Whole-value readers over any of the host's keyed records (IKxData).
#pragma once

#include <string>

#include "platform/hostapi.h"

namespace kx {

// False when the key is missing or of another type.
bool ReadText(IKxData* data, const char* key, std::string* text);
bool ReadBytes(IKxData* data, const char* key, std::string* bytes);

}  // namespace kx
