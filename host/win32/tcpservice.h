// The messenger's TCP connection service on Winsock: connects and channel events arrive on
// the UI thread through hidden windows; no call waits for the network.
#pragma once

#include "host/tcp_common.h"
#include "platform/hostapi.h"

namespace kx {

// The Win32 tests' name for the portable settings.
using WinTcpSettings = TcpSettings;

HRESULT CreateWinTcpService(const TcpSettings& settings, IKxTcpService** out);

}  // namespace kx
