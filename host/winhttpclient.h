// The accounts API over WinHTTP, for the shared accounts client (platform/accounts.h).
#pragma once

#include <string>

#include "platform/accounts.h"

namespace kx {

struct WinAccountsAddress {
  std::string host = "127.0.0.1";  // a local storage service by default
  int port = 9980;
};

// KX_ACCOUNTS ("host:port") overrides the default.
WinAccountsAddress WinAccountsAddressFromEnvironment();
// "host:port"; false (and `out` unchanged) for anything else.
bool ParseAccountsAddress(const std::string& text, WinAccountsAddress* out);

std::unique_ptr<HttpClient> CreateWinHttpClient(const WinAccountsAddress& address);
HttpClientFactory WinHttpClientFactory(const WinAccountsAddress& address);

}  // namespace kx
