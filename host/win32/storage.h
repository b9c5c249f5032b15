// The messenger's local storage service on OLE compound files (structured storage).
// A storage file stays open while any object of it lives and is shared by all of them;
// each call opens the elements it needs and releases them before it returns, so that
// several callers (and threads) may work on one file at once.
#pragma once

#include <string>

#include "platform/hostapi.h"

namespace kx {

// Temporary streams go to `tempFolder` (GBK), or to the system's temporary folder when empty.
HRESULT CreateCompoundStorageService(const std::string& tempFolder, IKxStorageService** out);

}  // namespace kx
