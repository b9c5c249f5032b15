/*
 * Finds the module this code is linked into by the address of its own function, once, adding no
 * reference.
 */
#include "ui/uimodule.h"

namespace kx {

HINSTANCE UiModule() {
  static HINSTANCE module = [] {
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&UiModule), &m);
    return m;
  }();
  return module;
}

}  // namespace kx
