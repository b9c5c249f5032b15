// COM basics shared by both builds: HRESULT and its codes, GUID, IUnknown.
// The layouts match the Windows ABI so that objects cross into real COM unchanged,
// without pulling Windows headers into portable code.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define KX_STDCALL __stdcall
typedef long HRESULT;  // same type as the system's typedef, so both may be seen together
#else
#define KX_STDCALL
typedef int32_t HRESULT;
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#endif
#ifndef CONNECT_E_NOCONNECTION
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)
#endif
#ifndef STG_E_FILENOTFOUND
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002L)
#define STG_E_PATHNOTFOUND ((HRESULT)0x80030003L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_INVALIDNAME ((HRESULT)0x800300FCL)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050L)
#endif

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

namespace kx {

// Same layout as the system's GUID; a kx::Guid may be copied into one byte for byte.
struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16, "GUID layout");

inline bool IsEqualGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
inline bool operator==(const Guid& a, const Guid& b) { return IsEqualGuid(a, b); }
inline bool operator!=(const Guid& a, const Guid& b) { return !IsEqualGuid(a, b); }

using Iid = Guid;
using Clsid = Guid;

// "{E6D3A26B-38B5-4724-895A-E35BD216F6C5}" form; returns false on any other text.
bool ParseGuid(const char* text, Guid* out);
// Upper-case braced form, as the registry writes it.
void FormatGuid(const Guid& guid, char out[39]);

constexpr Iid kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Iid kIidIClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The COM root interface; no virtual destructor, so the vtable is the system's.
struct IUnknown {
  virtual HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) = 0;
  virtual uint32_t KX_STDCALL AddRef() = 0;
  virtual uint32_t KX_STDCALL Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT KX_STDCALL CreateInstance(IUnknown* outer, const Iid& iid, void** object) = 0;
  virtual HRESULT KX_STDCALL LockServer(int lock) = 0;
};

// Owns one reference; Release on destruction.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopt) : p_(adopt) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    T* t = p_;
    p_ = other.p_;
    other.p_ = t;
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Detach() {
    T* t = p_;
    p_ = nullptr;
    return t;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace kx
