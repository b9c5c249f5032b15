#include "server/names.h"

#include "util/text.h"

namespace kx::server {

// The client's own rule (GBK-aware), plus what a stored name must also be.
bool IsAcceptableItemName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.find('\0') == std::string_view::npos &&
         IsValidItemName(name);
}

}  // namespace kx::server
