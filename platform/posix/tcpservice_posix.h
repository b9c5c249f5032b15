// The messenger's TCP connection service on the native MessageLoop: non-blocking
// sockets, every sink call from the loop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hostapi.h"

namespace kx {

struct TcpSettings {
  int32_t proxyType = kProxyNone;  // what GetProxyType reports
  // With kProxyHttp and a proxy host, connections are tunnelled through it (CONNECT).
  std::string proxyHost;
  int32_t proxyPort = 0;
};

// Reads KX_PROXY_TYPE and KX_HTTP_PROXY ("host:port") from the environment.
TcpSettings TcpSettingsFromEnvironment();

HRESULT CreateTcpService(const TcpSettings& settings, IKxTcpService** out);

}  // namespace kx
