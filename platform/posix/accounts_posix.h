// The accounts API reached over cpp-httplib.
#pragma once

#include <string>

#include "platform/accounts.h"

namespace kx {

struct AccountsAddress {
  std::string host = "127.0.0.1";  // a local storage service by default
  int port = 9980;
};

// KX_ACCOUNTS ("host:port") overrides the default.
AccountsAddress AccountsAddressFromEnvironment();

HttpClientFactory HttplibClientFactory(const AccountsAddress& address);

}  // namespace kx
