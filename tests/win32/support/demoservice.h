// The kxdiskd that scripts/with-kxdiskd started beside a Win32 test, read from the environment,
// with the demo accounts' passwords.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/accounts.h"

namespace kx {

struct DemoService {
  std::string diskHost;
  AccountsAddress accounts;
  std::map<uint32_t, std::string> passwords;
};

// False when the test does not run beside a service.
inline bool FindDemoService(DemoService* s) {
  const char* host = std::getenv("KX_TEST_DISK_HOST");
  const char* accounts = std::getenv("KX_TEST_ACCOUNTS");
  const char* file = std::getenv("KX_TEST_DEMO_ACCOUNTS");
  if (!host || !accounts || !file || !ParseAccountsAddress(accounts, &s->accounts)) return false;
  s->diskHost = host;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string uin, password;
    if (std::getline(fields, uin, '\t') && std::getline(fields, password, '\t')) {
      s->passwords[static_cast<uint32_t>(std::strtoul(uin.c_str(), nullptr, 10))] = password;
    }
  }
  return true;
}

}  // namespace kx
