#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

#include "platform/shellopen.h"

namespace kx {

bool HasRiskyExtension(const std::string& name);

bool ShellOpenPath(const std::string& path) {
  const HINSTANCE r = ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

namespace {

// A volume without named streams would take "name:Zone.Identifier" for a file of its own.
bool HasNamedStreams(const std::string& path) {
  char volume[MAX_PATH] = {};
  DWORD flags = 0;
  return GetVolumePathNameA(path.c_str(), volume, MAX_PATH) &&
         GetVolumeInformationA(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

}  // namespace

bool MarkDownloaded(const std::string& path) {
  // Zone 3 is the Internet zone: the shell asks before it runs such a file.
  static const char kMark[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  if (!HasNamedStreams(path)) return false;
  const std::string stream = path + ":Zone.Identifier";
  HANDLE h = CreateFileA(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, kMark, sizeof kMark - 1, &written, nullptr);
  CloseHandle(h);
  return ok && written == sizeof kMark - 1;
}

bool IsRiskyToOpen(const std::string& name) {
  if (HasRiskyExtension(name)) return true;
  const char* dot = PathFindExtensionA(name.c_str());
  if (!dot || !*dot) return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, dot, -1, nullptr, 0);
  if (n <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, dot, -1, wide.data(), n);
  return AssocIsDangerous(wide.data()) != FALSE;
}

}  // namespace kx
