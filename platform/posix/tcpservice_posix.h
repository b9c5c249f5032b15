// The messenger's TCP connection service on the native MessageLoop: non-blocking
// sockets, every sink call from the loop.
#pragma once

#include "platform/hostapi.h"
#include "platform/tcp_common.h"

namespace kx {

HRESULT CreateTcpService(const TcpSettings& settings, IKxTcpService** out);

}  // namespace kx
