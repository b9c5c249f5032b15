/*
 * Creates COM objects in two ways: from a DLL loaded by full path, through its own class factory,
 * or from the system's registration. The path helpers produce the absolute paths that
 * LoadedDll::Load insists on. CreateFromDll and RegisterDll look up exports in a loaded DLL and
 * answer with an error code when one is missing.
 */
#include "host/win32/comloader.h"

#include <objbase.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace kx {

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using RegisterFn = HRESULT(STDAPICALLTYPE*)();

// Copies the bytes unchanged, so both types must have the same field order; the assertion checks
// only the size.
GUID ToSystem(const Guid& g) {
  GUID out;
  static_assert(sizeof out == sizeof g, "GUID layout");
  std::memcpy(&out, &g, sizeof out);
  return out;
}

}  // namespace

// "C:\x" and "\\server" pass. "C:x" depends on the drive's current folder and "\x" has no drive,
// so both are refused.
bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

std::string FullPathOf(const std::string& path) {
  if (path.empty()) return std::string();
  // The first call returns the size with the terminating null, the second the length without it: 9
  // and then 8 for "C:\a.dll". The result can outgrow the buffer if the current folder changes in
  // between.
  DWORD need = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return std::string();
  std::vector<char> buffer(need + 1);
  DWORD got = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (got == 0 || got >= buffer.size()) return std::string();
  return std::string(buffer.data(), got);
}

std::string ExeFolder() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A result as long as the buffer means the path was cut off, so the buffer doubles from 260
    // until the path fits or 32768 is passed.
    if (n < buffer.size()) {
      std::string path(buffer.data(), n);
      // Keeps the final backslash: "C:\kx\app.exe" gives "C:\kx\".
      return path.substr(0, path.find_last_of('\\') + 1);
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

LoadedDll::~LoadedDll() {
  if (module_ == nullptr) return;
  // A DLL without this export is freed regardless.
  auto canUnload = Export<CanUnloadNowFn>("DllCanUnloadNow");
  // Objects of the DLL may still be alive somewhere: then it stays loaded.
  if (canUnload == nullptr || canUnload() == S_OK) FreeLibrary(module_);
}

HRESULT LoadedDll::Load(const std::string& fullPath) {
  if (module_ != nullptr) return E_UNEXPECTED;
  // The altered search path is only defined for a full path.
  if (!IsFullPath(fullPath)) return E_INVALIDARG;
  // Its own dependencies are looked for beside it first.
  module_ = LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module_ == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

void* LoadedDll::ExportAddress(const char* name) const {
  // Through void*: the exports have their own types, not FARPROC's.
  return module_ != nullptr ? reinterpret_cast<void*>(GetProcAddress(module_, name)) : nullptr;
}

HRESULT CreateFromDll(const LoadedDll& dll, const Clsid& clsid, const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto getClassObject = dll.Export<GetClassObjectFn>("DllGetClassObject");
  if (getClassObject == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  GUID sysClsid = ToSystem(clsid);
  GUID factoryIid = ToSystem(kIidIClassFactory);
  void* raw = nullptr;
  HRESULT hr = getClassObject(sysClsid, factoryIid, &raw);
  if (FAILED(hr)) return hr;
  if (raw == nullptr) return E_UNEXPECTED;
  // Takes over the reference from DllGetClassObject and releases the factory on return.
  ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(raw));
  return factory->CreateInstance(nullptr, iid, object);
}

HRESULT RegisterDll(const LoadedDll& dll, bool unregister) {
  auto fn = dll.Export<RegisterFn>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  if (fn == nullptr) return E_NOTIMPL;
  return fn();
}

// Considers only in-process servers; the calling thread must have initialised COM.
HRESULT CreateRegistered(const Clsid& clsid, const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  GUID sysClsid = ToSystem(clsid);
  GUID sysIid = ToSystem(iid);
  return CoCreateInstance(sysClsid, nullptr, CLSCTX_INPROC_SERVER, sysIid, object);
}

}  // namespace kx
