// Advising and unadvising a sink on a connectable object of the host.
#pragma once

#include <cstdint>

#include "platform/hostapi.h"

namespace kx {

constexpr uint32_t kNoCookie = 0xFFFFFFFFu;

// False (and *cookie = kNoCookie) when the source has no such point or refuses the sink.
bool AdviseSink(IUnknown* source, const Iid& sinkIid, IUnknown* sink, uint32_t* cookie);
// Does nothing for kNoCookie; sets *cookie to kNoCookie.
void UnadviseSink(IUnknown* source, const Iid& sinkIid, uint32_t* cookie);

}  // namespace kx
