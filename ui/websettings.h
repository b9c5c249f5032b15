// The service's web site, a setting with a built-in default: the pages the disk window opens
// (help, home, the upgrade page) are paths on it.
#pragma once

#include <string>

namespace kx {

// KX_WEB_SITE when set, else the local storage service's HTTP side; no trailing "/".
std::string ServiceWebSite();
// Overrides the above for this process (the host's configuration, tests); "" drops it.
void SetServiceWebSite(const std::string& site);

// The messenger's mail domain of mailbox addresses: KX_MAIL_DOMAIN when set, else the
// service's default.
std::string MailDomain();

}  // namespace kx
