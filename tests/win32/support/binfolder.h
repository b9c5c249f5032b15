// The folder of the running test executable, with its trailing backslash: the binaries it
// needs (kxhost.exe, the DLLs) are built beside it.
#pragma once

#include <windows.h>

#include <string>

namespace kx {

inline std::string TestBinFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

}  // namespace kx
