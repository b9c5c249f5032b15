// The accounts API reached over cpp-httplib.
#pragma once

#include "host/accounts.h"

namespace kx {

HttpClientFactory HttplibClientFactory(const AccountsAddress& address);

}  // namespace kx
