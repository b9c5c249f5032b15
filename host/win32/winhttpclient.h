// The accounts API over WinHTTP, for the shared accounts client (host/accounts.h).
#pragma once

#include <memory>

#include "host/accounts.h"

namespace kx {

// The Win32 tests' name for the portable address.
using WinAccountsAddress = AccountsAddress;

std::unique_ptr<HttpClient> CreateWinHttpClient(const AccountsAddress& address);
HttpClientFactory WinHttpClientFactory(const AccountsAddress& address);

}  // namespace kx
