// The messenger's TCP connection service on Winsock: connects and channel events arrive on
// the UI thread through hidden windows; no call waits for the network.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hostapi.h"

namespace kx {

struct WinTcpSettings {
  int32_t proxyType = kProxyNone;  // what GetProxyType reports
  // With kProxyHttp and a proxy host, connections are tunnelled through it (CONNECT).
  std::string proxyHost;
  int32_t proxyPort = 0;
};

// Reads KX_PROXY_TYPE and KX_HTTP_PROXY ("host:port") from the environment.
WinTcpSettings WinTcpSettingsFromEnvironment();

HRESULT CreateWinTcpService(const WinTcpSettings& settings, IKxTcpService** out);

}  // namespace kx
