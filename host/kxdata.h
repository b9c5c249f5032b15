// The messenger's keyed record (IKxData), its arrays and a record enumerator, usable by
// both builds. Objects are not locked: one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/hostapi.h"
#include "platform/records.h"

namespace kx {

// A record that also answers `kind` (e.g. kIidKxUserDynamicData) in QueryInterface.
HRESULT CreateKxDataOfKind(const Iid& kind, IKxData** out);

// An enumerator over `items`, each handed out with its own reference.
HRESULT CreateKxDataEnum(const std::vector<ComPtr<IKxData>>& items, IKxDataEnum** out);

}  // namespace kx
