#include "cli/putnames.h"

#include "cli/remotepath.h"
#include "platform/paths.h"
#include "platform/posix/localnames.h"
#include "platform/textcodec.h"
#include "util/pathparts.h"

namespace kx::cli {
namespace {

struct Walk {
  std::vector<RefusedName>* refused;

  void Visit(const std::string& path) {
    const PathKind kind = KindOfPath(path);
    if (kind == PathKind::kMissing) return;
    const bool folder = kind == PathKind::kFolder;
    const std::string reason = RefusalOfLocalName(GetFileNamePart(path));
    if (!reason.empty()) {
      refused->push_back({path, reason, folder});
      return;
    }
    if (!folder) return;
    std::vector<FolderEntry> entries;
    if (!ListFolder(path, &entries)) return;
    // Joined as the upload joins them, so that its filter meets the same paths.
    const std::string prefix = path.empty() || path.back() == kPathSeparator ? path : path + kPathSeparator;
    for (const FolderEntry& e : entries) Visit(prefix + e.name);
  }
};

}  // namespace

std::string RefusalOfLocalName(const std::string& engineName) {
  // The engines' form is the GBK form only when the name has one; else its own bytes.
  std::string gbk;
  if (!Utf8ToGbk(SystemPath(engineName), &gbk) || gbk != engineName) {
    return "the name cannot be written in the disk's character set (GBK)";
  }
  return StoredNameRefusal(gbk);
}

std::vector<RefusedName> FindRefusedNames(const std::vector<std::string>& enginePaths) {
  std::vector<RefusedName> refused;
  Walk walk{&refused};
  for (const std::string& path : enginePaths) walk.Visit(path);
  return refused;
}

}  // namespace kx::cli
