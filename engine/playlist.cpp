#include "engine/playlist.h"

#include <vector>

#include "platform/localfile.h"
#include "platform/paths.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr char kListPrefix[] = "kxplay-";
constexpr char kListExtension[] = ".asx";

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == kPathSeparator || folder.back() == '/') return folder + name;
  return folder + kPathSeparator + name;
}

bool IsOwnList(const std::string& name) {
  const std::string_view prefix(kListPrefix);
  const std::string_view ext(kListExtension);
  return name.size() > prefix.size() + ext.size() && CompareNoCase(name.substr(0, prefix.size()), prefix) == 0 &&
         CompareNoCase(name.substr(name.size() - ext.size()), ext) == 0;
}

}  // namespace

bool IsPlayableName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  for (const char* playable : {"mp3", "wma", "avi", "wmv"}) {
    if (CompareNoCase(ext, playable) == 0) return true;
  }
  return false;
}

std::string WritePlayList(const std::string& folder, const std::string& text, int64_t now) {
  // A name of its own: another list of this second may still be read by its player.
  for (int n = 0; n < 1000; ++n) {
    const std::string path =
        Joined(folder, kListPrefix + std::to_string(now) + "-" + std::to_string(n) + kListExtension);
    if (FileExists(path)) continue;
    LocalFile file;
    if (!file.Open(path, LocalFile::Mode::kCreate)) return std::string();
    const bool written = file.Write(text.data(), text.size()) == text.size() && file.Flush();
    file.Close();
    if (written) return path;
    RemoveFile(path);
    return std::string();
  }
  return std::string();
}

int RemoveOldPlayLists(const std::string& folder, int64_t now) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return 0;
  int removed = 0;
  for (const FolderEntry& e : entries) {
    if (e.isFolder || !IsOwnList(e.name)) continue;
    const std::string path = Joined(folder, e.name);
    int64_t written = 0;
    if (FileModifiedTime(path, &written) && now - written > kPlayListMaxAgeSeconds && RemoveFile(path)) ++removed;
  }
  return removed;
}

std::string PlayerParameters(const std::string& listPath) { return "\"" + listPath + "\""; }

std::string ResolvePlayer(const std::string& known, const PlayerLookup& lookup) {
  if (!known.empty() && lookup.exists && lookup.exists(known)) return known;
  std::string found = lookup.registeredServer ? lookup.registeredServer() : std::string();
  if (found.empty() && lookup.createdLink) found = lookup.createdLink();
  return found;
}

}  // namespace kx
