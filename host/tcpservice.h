// The messenger's TCP connection service on Winsock: connects and channel events arrive on
// the UI thread through hidden windows; no call waits for the network.
#pragma once

#include <cstdint>

#include "platform/hostapi.h"

namespace kx {

struct WinTcpSettings {
  int32_t proxyType = kProxyNone;  // what GetProxyType reports
};

// Reads KX_PROXY_TYPE from the environment.
WinTcpSettings WinTcpSettingsFromEnvironment();

HRESULT CreateWinTcpService(const WinTcpSettings& settings, IKxTcpService** out);

}  // namespace kx
