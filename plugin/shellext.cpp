#include "plugin/shellext.h"

#include <windows.h>

namespace kx {

bool CallShellExtension(const std::wstring& folder, const char* exportName) {
  if (folder.empty()) return false;
  std::wstring path = folder + kShellExtensionFile;
  // Its own dependencies are looked for beside it, not in the current folder.
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) return false;
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, exportName)));
  if (fn) fn();
  FreeLibrary(dll);
  return fn != nullptr;
}

}  // namespace kx
