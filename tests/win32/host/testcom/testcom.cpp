// A minimal in-process COM server: one class, its factory, its registration.
#include "tests/win32/host/testcom/testcom.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/comobject.h"

namespace {

HINSTANCE g_module = nullptr;
// Counts live TestObject instances: the constructor raises it and the destructor lowers it.
// Atomic, because objects may be created and released on different threads.
std::atomic<long> g_objects{0};
// Holds factory references and LockServer locks together. With one reference and one lock it
// stands at 2, and both must be given back before DllCanUnloadNow can return S_OK.
std::atomic<long> g_locks{0};

class TestObject final : public kx::ComObject<kx::IKxTestObject> {
 public:
  TestObject() { ++g_objects; }
  HRESULT KX_STDCALL QueryInterface(const kx::Iid& iid, void** object) override {
    return Answer(iid, kx::kIidIKxTestObject, object);
  }
  HRESULT KX_STDCALL GetMagic(uint32_t* magic) override {
    if (magic == nullptr) return E_POINTER;
    *magic = kx::kKxTestMagic;
    return S_OK;
  }
  // The object that is asked counts itself, so a caller holding the sole instance reads 1.
  HRESULT KX_STDCALL GetLiveObjects(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(g_objects.load());
    return S_OK;
  }

 private:
  // Private, so code outside the class can neither delete an object directly nor make one as a
  // local variable.
  ~TestObject() override { --g_objects; }
};

class Factory final : public kx::IClassFactory {
 public:
  HRESULT KX_STDCALL QueryInterface(const kx::Iid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == kx::kIidIUnknown || iid == kx::kIidIClassFactory) {
      *object = static_cast<kx::IClassFactory*>(this);
      // The pointer handed out carries a reference, which here raises g_locks. The caller's
      // Release has to balance it or the DLL stays loaded.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: its references keep the DLL loaded through the lock count.
  uint32_t KX_STDCALL AddRef() override { return static_cast<uint32_t>(++g_locks); }
  // Reaching zero deletes nothing, since g_factory has static storage.
  uint32_t KX_STDCALL Release() override { return static_cast<uint32_t>(--g_locks); }
  HRESULT KX_STDCALL CreateInstance(kx::IUnknown* outer, const kx::Iid& iid, void** object) override {
    return kx::CreateInstanceOf<TestObject>(outer, iid, object);
  }
  HRESULT KX_STDCALL LockServer(int lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }
};

Factory g_factory;

// HKEY_CLASSES_ROOT itself: Wine does not merge HKCU\Software\Classes into what
// CoCreateInstance reads.
std::string ClassKey() { return std::string("CLSID\\") + kx::kKxTestClsidText; }

// A null name writes the key's default value. The size includes the closing zero, as REG_SZ data
// requires: "Apartment" has 9 characters and is stored as 10 bytes.
bool SetValue(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // DllRegisterServer needs this handle to find the DLL's own path; a null handle would give the
    // path of the executable that loaded it.
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  kx::Guid asked;
  // The Windows GUID and kx::Guid are separate types, so the bytes are copied across before
  // comparing.
  std::memcpy(&asked, &clsid, sizeof asked);
  if (asked != kx::kClsidKxTestObject) return CLASS_E_CLASSNOTAVAILABLE;
  kx::Iid wanted;
  std::memcpy(&wanted, &iid, sizeof wanted);
  return g_factory.QueryInterface(wanted, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(g_module, path, MAX_PATH);
  // A path that does not fit is cut off and the return value equals the buffer size, so that case
  // must not reach the registry.
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  HKEY key = nullptr;
  std::string name = ClassKey() + "\\InprocServer32";
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return E_ACCESSDENIED;
  // The default value names the DLL that COM loads. If writing it fails, ThreadingModel is not
  // written and the result is E_FAIL.
  bool ok = SetValue(key, nullptr, std::string(path, n)) && SetValue(key, "ThreadingModel", "Apartment");
  RegCloseKey(key);
  return ok ? S_OK : E_FAIL;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  LSTATUS rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey().c_str());
  // The tree includes InprocServer32. A key that is already gone counts as success, so
  // unregistering twice works.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}
