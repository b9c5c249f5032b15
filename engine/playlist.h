// Online play outside the engine: which names play, the play list handed to the player as a
// file of its own (never as command-line text), and which program plays it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kx {

// Play lists older than this are removed before a new one is written.
constexpr int64_t kPlayListMaxAgeSeconds = 24 * 60 * 60;

// "mp3", "wma", "avi" or "wmv" as the extension, in any case.
bool IsPlayableName(std::string_view name);

// Writes `text` into a new ".asx" file of this module in `folder`; its path, or empty when it
// cannot be written (nothing is left behind then).
std::string WritePlayList(const std::string& folder, const std::string& text, int64_t now);
// Removes this module's play lists in `folder` written more than a day before `now`; other
// files are never touched. Returns how many went.
int RemoveOldPlayLists(const std::string& folder, int64_t now);
// The player's parameters: the list's path, quoted.
std::string PlayerParameters(const std::string& listPath);

struct PlayerLookup {
  std::function<bool(const std::string&)> exists;
  // The registered player's server, then the player's own link record; empty when unread.
  std::function<std::string()> registeredServer;
  std::function<std::string()> createdLink;
};
// `known` while it names an existing file; else the first lookup that gives a text (empty: no
// player).
std::string ResolvePlayer(const std::string& known, const PlayerLookup& lookup);

}  // namespace kx
