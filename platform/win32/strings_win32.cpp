#include <windows.h>

#include "platform/strings.h"

namespace kx {

namespace {

// The string table is linked into the same binary as this code (the DLL or a test program).
HINSTANCE ResourceModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ResourceModule), &module);
  return module;
}

}  // namespace

std::string LoadKxString(uint32_t id) {
  // LoadStringA converts to the system code page (936); a string may be up to 4096 bytes.
  char buf[4096];
  int n = LoadStringA(ResourceModule(), id, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace kx
