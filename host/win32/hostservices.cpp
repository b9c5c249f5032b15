/*
 * Creates the host's five services in a fixed order and registers each with the core through
 * Offer, stopping at the first failure and returning its code. Services registered before a
 * failure are not taken back here, so the caller still has to shut the core down.
 */
#include "host/win32/hostservices.h"

#include "host/accounts.h"
#include "host/win32/faces.h"
#include "host/win32/favorites.h"
#include "host/win32/storage.h"

namespace kx {

namespace {

// The service comes by reference because the call that fills it is another argument of the same
// call: it is read only in the body, once every argument has been evaluated.
template <typename I>
HRESULT Offer(HostCore* core, const Iid& iid, HRESULT made, ComPtr<I>& service) {
  if (FAILED(made)) return made;
  return core->RegisterService(iid, service.Get());
}

}  // namespace

WinHostOptions WinHostOptionsFromEnvironment() {
  WinHostOptions o;
  o.tcp = TcpSettingsFromEnvironment();
  o.accounts = AccountsAddressFromEnvironment();
  return o;
}

HRESULT RegisterWinServices(HostCore* core, const WinHostOptions& options) {
  if (core == nullptr) return E_POINTER;
  ComPtr<IKxTcpService> tcp;
  HRESULT hr = Offer(core, kIidIKxTcpService, CreateWinTcpService(options.tcp, tcp.Put()), tcp);
  ComPtr<IKxStorageService> storage;
  if (SUCCEEDED(hr))
    hr = Offer(core, kIidIKxStorageService, CreateCompoundStorageService(options.tempFolder, storage.Put()), storage);
  ComPtr<IKxFaceImages> faces;
  if (SUCCEEDED(hr)) hr = Offer(core, kIidIKxFaceImages, CreateFaceImages(faces.Put()), faces);
  ComPtr<IHostFavorites> favorites;
  if (SUCCEEDED(hr))
    hr = Offer(core, kIidIHostFavorites, CreateHostFavorites(options.favoritesFolder, favorites.Put()), favorites);
  ComPtr<IKxCsCmdService> commands;
  if (SUCCEEDED(hr)) {
    // The core is not owned by the service: kxhost shuts the core down before releasing it.
    hr = Offer(core, kIidIKxCsCmdService,
               CreateCsCmdService(WinHttpClientFactory(options.accounts), core, commands.Put()), commands);
  }
  return hr;
}

}  // namespace kx
