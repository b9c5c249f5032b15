// The companion shell extension Tovrel.dll, asked to register itself on every load of the
// module and to unregister when the last process unloads it.
#pragma once

#include <string>

namespace kx {

constexpr wchar_t kShellExtensionFile[] = L"Tovrel.dll";

// Loads the extension from `folder` by its full path (never through the search path, where a
// planted copy in the current folder would run inside the messenger), calls its export
// `exportName` (no arguments) when it has one, and frees it. False when the DLL or the
// export is missing; the export's own result is not used.
bool CallShellExtension(const std::wstring& folder, const char* exportName);

}  // namespace kx
