// The server's check of item names and the caps on stored texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace kx::server {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxRemarkBytes = 255;
// Favorites links keep their target (up to 2084 characters) here.
constexpr size_t kMaxDescriptionBytes = 4096;
constexpr size_t kMaxExtraTextBytes = 255;

// Not empty, within the cap, passing IsValidItemName (none of the nine characters outside a
// GBK double-byte character), whole GBK characters or printable ASCII (no control character,
// no lone lead byte), and neither ".", ".." nor only spaces.
bool IsAcceptableItemName(std::string_view name);

}  // namespace kx::server
