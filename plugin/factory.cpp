/*
 * Gives COM a way to find and create CKxNetDiskApplication: one static class factory makes the
 * objects, and a pair of functions writes and deletes the registry entries that name the class.
 * References on the factory and server locks both go to the module's lock count, which
 * DllCanUnloadNow reads. Registration fills two key trees, one under the CLSID and one under the
 * ProgID; removal deletes the first and touches the second after checking whose it is.
 */
#include "plugin/factory.h"

#include <windows.h>
// After windows.h, which it needs.
#include <olectl.h>

#include <new>
#include <string>

#include "platform/comobject.h"
#include "plugin/application.h"
#include "plugin/module.h"

namespace kx {

namespace {

class ApplicationClassFactory final : public IClassFactory {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == kIidIUnknown || iid == kIidIClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object is static and has no count of its own, so the results are constants: 2 here and 1
  // from Release, never the 0 that would mean destroyed.
  uint32_t KX_STDCALL AddRef() override {
    ModuleLock();
    return 2;
  }
  uint32_t KX_STDCALL Release() override {
    ModuleUnlock();
    return 1;
  }
  // Each call makes a new object.
  HRESULT KX_STDCALL CreateInstance(IUnknown* outer, const Iid& iid, void** object) override {
    return CreateInstanceOf<CKxNetDiskApplication>(outer, iid, object);
  }
  // Each lock needs its own unlock; the count is shared with the references, so an extra unlock
  // would cancel somebody else's hold on the module.
  HRESULT KX_STDCALL LockServer(int lock) override {
    if (lock) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return S_OK;
  }
};

ApplicationClassFactory g_factory;

const wchar_t kClassDescription[] = L"KxNetDisk Application";

// Widens byte by byte, which is right for ASCII only; both callers' inputs are ASCII constants.
std::wstring Widen(const char* ascii) {
  std::wstring out;
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<wchar_t>(*p));
  return out;
}

std::wstring ClsidKey() { return L"CLSID\\" + Widen(kClsidKxNetDiskApplicationText); }

// HKEY_CLASSES_ROOT itself: Wine does not merge HKCU\Software\Classes into what
// CoCreateInstance reads.
LSTATUS SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // REG_SZ data is sized in bytes with its terminating zero: a value of 20 characters is stored as
  // 42 bytes. A null name sets the key's default value.
  status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return status;
}

// A CLSID text is 38 characters, so it fits with its zero. A missing, longer or non-string value
// makes the read fail and gives an empty string, which equals no CLSID.
std::wstring ReadDefault(const std::wstring& key) {
  wchar_t buffer[64];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::wstring();
  return buffer;
}

}  // namespace

IClassFactory* ApplicationFactory() { return &g_factory; }

HRESULT RegisterApplicationClass(const std::wstring& modulePath) {
  const std::wstring clsid = Widen(kClsidKxNetDiskApplicationText);
  const std::wstring progId = Widen(kProgIdKxNetDiskApplication);
  const std::wstring key = ClsidKey();
  // The writes run in the order listed, all of them before any status is checked. A failure
  // therefore leaves the other entries in place, and the first failing status is the one returned.
  LSTATUS writes[] = {
      SetValue(key, nullptr, kClassDescription),
      SetValue(key + L"\\InprocServer32", nullptr, modulePath),
      SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
      SetValue(key + L"\\ProgID", nullptr, progId),
      SetValue(progId, nullptr, kClassDescription),
      SetValue(progId + L"\\CLSID", nullptr, clsid),
  };
  for (LSTATUS status : writes) {
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

HRESULT UnregisterApplicationClass() {
  const std::wstring clsid = Widen(kClsidKxNetDiskApplicationText);
  const std::wstring progId = Widen(kProgIdKxNetDiskApplication);
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey().c_str());
  // A key that is already gone counts as removed, so unregistering twice still succeeds. A real
  // failure is remembered while the ProgID is still dealt with.
  bool failed = status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND;
  if (ReadDefault(progId + L"\\CLSID") == clsid) {
    status = RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
    failed = failed || (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND);
  }
  return failed ? SELFREG_E_CLASS : S_OK;
}

}  // namespace kx
