// The class that the loading tests create from kxtestcom.dll.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace kx {

struct IKxTestObject : IUnknown {
  virtual HRESULT KX_STDCALL GetMagic(uint32_t* magic) = 0;  // 3
  // Objects of the class alive in the DLL right now.
  virtual HRESULT KX_STDCALL GetLiveObjects(int32_t* count) = 0;  // 4
};

constexpr Clsid kClsidKxTestObject = {0xF9CE4FDB, 0xDE27, 0x4A8C, {0xB2, 0x5B, 0x39, 0xA7, 0x6D, 0xCF, 0x21, 0xF6}};
constexpr Iid kIidIKxTestObject = {0x8A221C56, 0xD592, 0x4D49, {0xAF, 0xE0, 0x1C, 0x03, 0x1A, 0x49, 0xCB, 0x0B}};
constexpr uint32_t kKxTestMagic = 0x4B585431;
constexpr char kKxTestClsidText[] = "{F9CE4FDB-DE27-4A8C-B25B-39A76DCF21F6}";

}  // namespace kx
