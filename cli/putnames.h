// The names a put would give the disk, checked before anything is queued: the engines hold a
// local name without a GBK form as its UTF-8 bytes, which the disk would show as other
// characters, and the service refuses some GBK names outright.
#pragma once

#include <string>
#include <vector>

namespace kx::cli {

struct RefusedName {
  std::string enginePath;  // as the upload's folder walk holds it
  std::string reason;      // UTF-8
  bool folder = false;     // left out with all it holds
};

// Why the disk cannot take the local name `engineName` (one name, as ListFolder gives it);
// empty when it can.
std::string RefusalOfLocalName(const std::string& engineName);

// Walks each source (the engines' form) as the upload walks it: files and folders, a refused
// folder not entered. The whole of it: a put beyond the engine's limits runs in batches.
std::vector<RefusedName> FindRefusedNames(const std::vector<std::string>& enginePaths);

}  // namespace kx::cli
