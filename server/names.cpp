#include "server/names.h"

#include "util/text.h"

namespace kx::server {

// The client's own rule (GBK-aware), plus what a stored name must also be: whole GBK
// characters or printable ASCII, and not a name that reads as no name or as a folder step.
bool IsAcceptableItemName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || !IsValidItemName(name)) return false;
  if (name == "." || name == ".." || name.find_first_not_of(' ') == std::string_view::npos) return false;
  for (size_t i = 0; i < name.size();) {
    const size_t length = GbkCharLength(name, i);
    const uint8_t c = static_cast<uint8_t>(name[i]);
    // A byte of its own is printable ASCII: no control character, no lone lead byte.
    if (length == 1 && (c < 0x20 || c >= 0x7F)) return false;
    i += length;
  }
  return true;
}

}  // namespace kx::server
