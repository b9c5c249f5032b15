// The native messenger stand-in: a core with the TCP, storage and server-command
// services registered, signed in through the accounts API. Used by the CLI and tests.
#pragma once

#include <string>

#include "host/accounts.h"
#include "host/hostcore.h"
#include "host/posix/accounts_posix.h"
#include "host/posix/tcpservice_posix.h"

namespace kx {

struct NativeHostOptions {
  TcpSettings tcp;
  AccountsAddress accounts;
  std::string tempFolder;  // empty: $TMPDIR or /tmp
};

// The settings as the environment gives them (KX_PROXY_TYPE, KX_HTTP_PROXY, KX_ACCOUNTS).
NativeHostOptions NativeHostOptionsFromEnvironment();

class NativeHost {
 public:
  explicit NativeHost(const NativeHostOptions& options);
  ~NativeHost();
  NativeHost(const NativeHost&) = delete;
  NativeHost& operator=(const NativeHost&) = delete;

  // Fills the core's records; `error` never holds the password or a signature. Blocks:
  // call it before the UI loop runs.
  SignInResult SignIn(uint32_t uin, const std::string& password, std::string* error);

  IKxCore* Core() const { return core_.Get(); }
  HostCore* Host() const { return core_.Get(); }

 private:
  NativeHostOptions options_;
  ComPtr<HostCore> core_;
};

}  // namespace kx
