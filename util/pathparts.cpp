#include "util/pathparts.h"

#include "util/text.h"

namespace kx {
namespace {

// Length of `path` without its trailing "\", " " and "/" characters.
size_t TrimmedLength(std::string_view path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len != 1 || (path[i] != '\\' && path[i] != ' ' && path[i] != '/')) end = i + len;
    i += len;
  }
  return end;
}

}  // namespace

bool IsSeparatorChar(char c) {
#if defined(_WIN32)
  return c == '\\';
#else
  return c == '\\' || c == '/';
#endif
}

size_t FindLastSeparator(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len == 1 && IsSeparatorChar(path[i])) last = i;
    i += len;
  }
  return last;
}

std::string GetFileNamePart(std::string_view path) {
  const std::string_view trimmed = path.substr(0, TrimmedLength(path));
  const size_t sep = FindLastSeparator(trimmed);
  if (sep == std::string_view::npos || sep == 0) return std::string();
  return std::string(trimmed.substr(sep + 1));
}

std::string GetFolderPart(std::string_view path) {
  const std::string_view trimmed = path.substr(0, TrimmedLength(path));
  const size_t sep = FindLastSeparator(trimmed);
  if (sep == std::string_view::npos || sep == 0) return std::string();
  return std::string(trimmed.substr(0, sep + 1));
}

std::string GetParentPath(std::string_view path) {
  const size_t sep = FindLastSeparator(path);
  if (sep == std::string_view::npos || sep == 0) return std::string();
  return std::string(path.substr(0, sep));
}

std::string GetExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  return std::string(name.substr(dot + 1));
}

}  // namespace kx
