// The entry points of KxNetDisk.dll.
#include <olectl.h>
#include <windows.h>

#include <cstring>

#include "platform/msgwnd.h"
#include "platform/diskapi.h"
#include "plugin/factory.h"
#include "plugin/module.h"
#include "plugin/moduleapp.h"
#include "ui/window.h"

namespace {

kx::Guid FromSystem(REFGUID g) {
  kx::Guid out;
  static_assert(sizeof out == sizeof(GUID), "GUID layout");
  std::memcpy(&out, &g, sizeof out);
  return out;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(kx::ModuleInstance(), &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return path.substr(0, n);
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    kx::SetModuleInstance(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    // reserved is set when the process is ending without FreeLibrary: the process still
    // counts out, but the host's objects may already be gone and are not called.
    kx::ModuleShutdown(reserved != nullptr);
    // A class left registered would point at code that is about to go; at process end the
    // classes go with the process.
    if (reserved == nullptr) {
      kx::Window::UnregisterWindowClasses();
      kx::MessageWindow::ReleaseClass();
    }
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!kx::EnsureModuleStarted()) return E_FAIL;
  if (FromSystem(clsid) != kx::kClsidKxNetDiskApplication) return CLASS_E_CLASSNOTAVAILABLE;
  return kx::ApplicationFactory()->QueryInterface(FromSystem(iid), object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return kx::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  std::wstring path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  HRESULT hr = kx::RegisterApplicationClass(path);
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return kx::UnregisterApplicationClass(); }

extern "C" HRESULT STDAPICALLTYPE RegisterDLLSink(kx::IUnknown* source) {
  if (kx::EnsureModuleStarted()) kx::ConnectModuleSink(source);
  return S_OK;
}
