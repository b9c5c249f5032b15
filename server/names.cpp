#include "server/names.h"

#include "util/text.h"

namespace kx::server {

// The rule lives with the client's name checks, so that kxdisk refuses what is refused here
// before it sends anything.
bool IsAcceptableItemName(std::string_view name) { return name.size() <= kMaxNameBytes && IsStorableItemName(name); }

}  // namespace kx::server
