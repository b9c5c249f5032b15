// The messenger's TCP connection service on the native MessageLoop: non-blocking
// sockets, every sink call from the loop.
#pragma once

#include "host/tcp_common.h"
#include "platform/hostapi.h"

namespace kx {

HRESULT CreateTcpService(const TcpSettings& settings, IKxTcpService** out);

}  // namespace kx
