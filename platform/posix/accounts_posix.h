// The accounts API reached over cpp-httplib.
#pragma once

#include "platform/accounts.h"

namespace kx {

HttpClientFactory HttplibClientFactory(const AccountsAddress& address);

}  // namespace kx
