// The texts a requester's sink hears at the end of an upload task.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// String id of the result text for an upload result code.
uint32_t UploadResultStringId(int32_t code);
// That text in GBK.
std::string UploadResultText(int32_t code);

}  // namespace kx
