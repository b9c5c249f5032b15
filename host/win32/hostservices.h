// The messenger's services that kxhost offers, registered with its core under their ids.
#pragma once

#include <string>

#include "host/hostcore.h"
#include "host/win32/tcpservice.h"
#include "host/win32/winhttpclient.h"

namespace kx {

struct WinHostOptions {
  TcpSettings tcp;
  AccountsAddress accounts;
  std::string tempFolder;       // empty: the system's temporary folder
  std::string favoritesFolder;  // empty: the shell's Favorites folder
};

// The settings as the environment gives them (KX_PROXY_TYPE, KX_ACCOUNTS).
WinHostOptions WinHostOptionsFromEnvironment();

// TCP connections, local storage, face images, favorites and server commands; the friend
// list follows at sign-in. Call on the UI thread.
HRESULT RegisterWinServices(HostCore* core, const WinHostOptions& options);

}  // namespace kx
