#include "cli/putnames.h"

#include <cstdio>

#include "engine/uploadrules.h"
#include "platform/paths.h"
#include "platform/posix/localnames.h"
#include "platform/textcodec.h"
#include "util/pathparts.h"
#include "util/text.h"

namespace kx::cli {
namespace {

// The first character of `gbk` that is neither printable ASCII nor a double-byte character.
std::string LoneByteReason(const std::string& gbk) {
  for (size_t i = 0; i < gbk.size();) {
    const size_t length = GbkCharLength(gbk, i);
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (length == 1 && (c < 0x20 || c >= 0x7F)) {
      if (c < 0x20 || c == 0x7F) return "the disk takes no control characters in a name";
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      std::string shown;
      if (!GbkToUtf8(gbk.substr(i, 1), &shown)) shown = "?";
      return "the disk takes no \"" + shown + "\" in a name (in GBK the single byte " + hex +
             "; only printable ASCII and double-byte characters)";
    }
    i += length;
  }
  return "the disk does not take this name";
}

struct Walk {
  std::vector<RefusedName>* refused;
  uint32_t files = 0;
  uint32_t folders = 0;

  bool Full() const { return files > kUploadMaxFiles || folders > kUploadMaxFolders; }

  void Visit(const std::string& path) {
    const bool folder = FolderExists(path);
    if (Full() || (!folder && !FileExists(path))) return;
    const std::string reason = RefusalOfLocalName(GetFileNamePart(path));
    if (!reason.empty()) {
      refused->push_back({path, reason});
      return;
    }
    if (!folder) {
      ++files;
      return;
    }
    ++folders;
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
  switch (CheckStoredItemName(gbk)) {
    case StoredNameFault::kNone:
      return std::string();
    case StoredNameFault::kEmpty:
    case StoredNameFault::kDotsOrSpaces:
      return "the disk takes no name of only spaces or dots";
    case StoredNameFault::kTooLong:
      return "the name is longer than the disk takes (" + std::to_string(kMaxItemNameBytes) + " bytes in GBK)";
    case StoredNameFault::kReserved:
      return "the disk takes no name holding any of \\ / : * ? \" < > |";
    case StoredNameFault::kLoneByte:
      break;
  }
  return LoneByteReason(gbk);
}

std::vector<RefusedName> FindRefusedNames(const std::vector<std::string>& enginePaths) {
  std::vector<RefusedName> refused;
  Walk walk{&refused};
  for (const std::string& path : enginePaths) walk.Visit(path);
  return refused;
}

}  // namespace kx::cli
