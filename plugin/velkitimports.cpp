// The messenger library's function that the module's own code reaches by its C++ name: an
// empty record, made by Velkit.dll (linked through its import library).
#include "platform/hostapi.h"

extern "C" int CreateKxData(kx::IKxData** out);

namespace kx {

int CreateKxData(IKxData** out) { return ::CreateKxData(out); }

}  // namespace kx
