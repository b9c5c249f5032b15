/*
 * Reads where the media player may be from the registry, and finds the user's Temp folder.
 * SystemPlayerLookup hands out functions that do their reading when called, and a failed read
 * gives an empty string.
 */
#include "ui/playerstart.h"

#include <windows.h>

#include "platform/paths.h"

namespace kx {
namespace {

constexpr DWORD kMaxValueBytes = 520;

std::string ReadText(HKEY root, const char* subKey, const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::string();
  char buffer[kMaxValueBytes + 1] = {};
  // The buffer has one zero byte beyond this size, so a value stored without a terminator still
  // ends. A longer value makes the query fail and gives an empty text.
  DWORD size = kMaxValueBytes;
  DWORD type = 0;
  const LONG read = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  std::string text(buffer, strnlen(buffer, size));
  if (type == REG_EXPAND_SZ) {
    char expanded[MAX_PATH * 2] = {};
    const DWORD n = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof expanded);
    // The count includes the terminator; above 520 the result did not fit, and the unexpanded text
    // is kept.
    if (n > 0 && n <= sizeof expanded) text = expanded;
  }
  return text;
}

}  // namespace

std::string& ProcessPlayer() {
  static std::string player;
  return player;
}

PlayerLookup SystemPlayerLookup() {
  PlayerLookup lookup;
  lookup.exists = [](const std::string& path) { return FileExists(path); };
  lookup.registeredServer = [] {
    return ReadText(HKEY_CLASSES_ROOT, "CLSID\\{70c02500-7c6f-11d3-9fb6-00105aa620bb}\\InprocServer32", nullptr);
  };
  lookup.createdLink = [] {
    return ReadText(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Setup\\CreatedLinks", "AppName");
  };
  return lookup;
}

std::string UserTempFolder() {
  char temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof temp, temp);
  // Above MAX_PATH the return value is the size needed, not a length.
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(temp, n);
}

}  // namespace kx
