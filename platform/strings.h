// The module's string table by id. Texts come back in the system code page (GBK).
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// Empty when the id is unknown.
std::string LoadKxString(uint32_t id);

}  // namespace kx
