#include "util/files.h"

#include "platform/paths.h"
#include "util/pathparts.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr size_t kMaxModulePath = 260;

bool IsLocalSeparator(char c) { return c == kPathSeparator; }

}  // namespace

bool CreateFolderChain(std::string_view path) {
  size_t end = 0;  // without the trailing separators
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len != 1 || (path[i] != '\\' && path[i] != '/')) end = i + len;
    i += len;
  }
  const std::string_view trimmed = path.substr(0, end);
  if (trimmed.empty()) return false;
  // Most calls (one per resume record written) find the chain made: one look, not one a level.
  if (FolderExists(std::string(trimmed))) return true;
  auto make = [](std::string_view folder) {
    if (folder.empty() || folder.back() == ':') return true;
    const std::string f(folder);
    return FolderExists(f) || MakeFolder(f);
  };
  for (size_t i = 0; i < trimmed.size();) {
    const size_t len = GbkCharLength(trimmed, i);
    if (i > 0 && len == 1 && IsLocalSeparator(trimmed[i])) make(trimmed.substr(0, i));
    i += len;
  }
  return make(trimmed) && FolderExists(std::string(trimmed));
}

bool EnsureFileExists(std::string_view path) {
  const std::string file(path);
  if (FileExists(file)) return true;
  const std::string folder = GetParentPath(path);
  if (!folder.empty()) CreateFolderChain(folder);
  return CreateFileIfMissing(file);
}

int64_t GetFileLength(const std::string& path) {
  const int64_t size = FileSizeOf(path);
  // A negative size signals failure, so callers cannot tell it from an empty file.
  return size < 0 ? 0 : size;
}

std::string GetModuleFolder() {
  std::string file = ModuleFilePath();
  if (file.size() > kMaxModulePath) file.resize(kMaxModulePath);
  size_t sep = std::string::npos;
  for (size_t i = 0; i < file.size();) {
    const size_t len = GbkCharLength(file, i);
    if (len == 1 && IsLocalSeparator(file[i])) sep = i;
    i += len;
  }
  return sep == std::string::npos ? std::string() : file.substr(0, sep);
}

std::string GetBaseFolder(bool oneLevelUp) {
  const std::string folder = GetModuleFolder();
  return oneLevelUp ? GetParentPath(folder) : folder;
}

std::string GetUserTempFolder(const std::string& baseFolder, uint32_t uin) {
  const std::string userFolder = baseFolder + kPathSeparator + std::to_string(uin);
  const std::string temp = userFolder + kPathSeparator + "Temp";
  // The result is not checked: the path is returned even if creation failed.
  if (!HasSubfolder(userFolder, "Temp")) CreateFolderChain(temp);
  return temp;
}

}  // namespace kx
