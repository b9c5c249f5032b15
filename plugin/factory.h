// The class factory of CKxNetDiskApplication and the registry entries that name it.
#pragma once

#include <string>

#include "platform/diskapi.h"

namespace kx {

// The module's one class object (static; its references lock the module).
IClassFactory* ApplicationFactory();

// CLSID with its in-process server path and ProgID, and the ProgID's CLSID.
HRESULT RegisterApplicationClass(const std::wstring& modulePath);
// Removes what RegisterApplicationClass wrote; a ProgID that now names another class stays.
HRESULT UnregisterApplicationClass();

}  // namespace kx
