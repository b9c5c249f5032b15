// What a session may read: its own files, and a friend's files inside the subtrees the friend
// shares with it. Writing always goes to the session's own disk.
#pragma once

#include <cstdint>

#include "protocol/itemid.h"
#include "server/commands/context.h"
#include "server/store/records.h"

namespace kx::server {

struct ReadableFile {
  uint32_t result = 0;  // 0, 1006 (no own file of that key) or 1052 (not readable in that disk)
  uint32_t owner = 0;
  FileRecord file;
};

// owner 0 or the session's own number: an own file; any other owner: a file it shares with us.
ReadableFile FindReadableFile(Services& services, const SessionState& state, uint32_t owner,
                              const uint8_t field[kItemIdSize]);
// The same by key alone, for requests that name no owner.
ReadableFile FindReadableByKey(Services& services, const SessionState& state, const uint8_t field[kItemIdSize]);

}  // namespace kx::server
