// The media player of online play: found once per process (and again when its file went),
// started with the quoted path of a play-list file in the user's Temp folder.
#pragma once

#include <functional>
#include <string>

#include "engine/playlist.h"

namespace kx {

// The player found for this process; empty until the first play.
std::string& ProcessPlayer();
// The system's records of the player: the registered player object's server, then the
// player's own link record (each at most 520 bytes).
PlayerLookup SystemPlayerLookup();
// The user's Temp folder, with a trailing separator; empty when unknown.
std::string UserTempFolder();

}  // namespace kx
