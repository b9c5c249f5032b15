// Reference counting for the host's COM objects. A class derives from one interface
// through ComObject<I> and answers QueryInterface for the ids it lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/com.h"

namespace kx {

template <typename I>
class ComObject : public I {
 public:
  uint32_t KX_STDCALL AddRef() override { return ++refs_; }
  uint32_t KX_STDCALL Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Answers IUnknown and `iid`; the caller's own ids go through Answer().
  HRESULT Answer(const Iid& asked, const Iid& own, void** object) {
    if (object == nullptr) return E_POINTER;
    if (asked == kIidIUnknown || asked == own) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// Makes a T and hands it out through `out` with its one reference; E_OUTOFMEMORY (and
// null) when there is no memory for it or its members, so that nothing throws past a COM call.
template <typename T, typename I, typename... Args>
HRESULT NewComObject(I** out, Args&&... args) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  T* object = nullptr;
  try {
    object = new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (object == nullptr) return E_OUTOFMEMORY;
  *out = object;
  return S_OK;
}

// A class factory's CreateInstance: a new T (no aggregation) asked for `iid`, which then
// holds the only reference.
template <typename T>
HRESULT CreateInstanceOf(IUnknown* outer, const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  T* created = nullptr;
  try {
    created = new (std::nothrow) T();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (created == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace kx
