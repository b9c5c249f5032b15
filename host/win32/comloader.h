// Creating a COM class from a DLL: through its DllGetClassObject without the registry, or
// through CoCreateInstance once its DllRegisterServer has run.
#pragma once

#include <windows.h>

#include <string>

#include "platform/com.h"

namespace kx {

// A DLL loaded by full path; freed on destruction only when it says it can be unloaded.
class LoadedDll {
 public:
  LoadedDll() = default;
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;
  ~LoadedDll();

  // E_INVALIDARG for a relative path: the search order must never pick the DLL.
  HRESULT Load(const std::string& fullPath);
  HMODULE Module() const { return module_; }
  // The export `name` as a function of type F; null when missing.
  template <typename F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(ExportAddress(name));
  }

 private:
  void* ExportAddress(const char* name) const;

  HMODULE module_ = nullptr;
};

// True for "X:\..." and "\\server\..." paths.
bool IsFullPath(const std::string& path);
// The full form of `path` (relative to the current folder); empty on failure.
std::string FullPathOf(const std::string& path);
// The folder of the running program, with its trailing "\\".
std::string ExeFolder();

// The DLL's class object for `clsid`, asked for an instance of `iid`.
HRESULT CreateFromDll(const LoadedDll& dll, const Clsid& clsid, const Iid& iid, void** object);
// Runs the DLL's DllRegisterServer (or DllUnregisterServer).
HRESULT RegisterDll(const LoadedDll& dll, bool unregister = false);
// CoCreateInstance for an in-process server; COM must be initialised on this thread.
HRESULT CreateRegistered(const Clsid& clsid, const Iid& iid, void** object);

}  // namespace kx
