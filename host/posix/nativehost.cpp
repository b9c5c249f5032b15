/*
 * Wires a core to its TCP, storage and server-command services and signs a user in. A service that
 * cannot be created is simply not registered, and lookups for it then give S_FALSE.
 */
#include "host/posix/nativehost.h"

#include "host/posix/storage_posix.h"

namespace kx {

NativeHostOptions NativeHostOptionsFromEnvironment() {
  NativeHostOptions o;
  o.tcp = TcpSettingsFromEnvironment();
  o.accounts = AccountsAddressFromEnvironment();
  return o;
}

NativeHost::NativeHost(const NativeHostOptions& options) : options_(options), core_(new HostCore()) {
  ComPtr<IKxTcpService> tcp;
  // The registry takes its own reference, so the local pointer may go at the end of the
  // constructor.
  if (SUCCEEDED(CreateTcpService(options_.tcp, tcp.Put()))) core_->RegisterService(kIidIKxTcpService, tcp.Get());
  ComPtr<IKxStorageService> storage;
  if (SUCCEEDED(CreateFolderStorageService(options_.tempFolder, storage.Put()))) {
    core_->RegisterService(kIidIKxStorageService, storage.Get());
  }
  ComPtr<IKxCsCmdService> commands;
  if (SUCCEEDED(CreateCsCmdService(HttplibClientFactory(options_.accounts), core_.Get(), commands.Put()))) {
    core_->RegisterService(kIidIKxCsCmdService, commands.Get());
  }
}

NativeHost::~NativeHost() {
  // The user's data goes first, then the services. Shutdown has to run while `core_` still holds
  // the core, since services that refer back to it could otherwise keep it alive.
  core_->SignOut();
  core_->Shutdown();
}

SignInResult NativeHost::SignIn(uint32_t uin, const std::string& password, std::string* error) {
  std::unique_ptr<HttpClient> http = HttplibClientFactory(options_.accounts)();
  return kx::SignIn(*http, uin, password, core_.Get(), error);
}

}  // namespace kx
