/*
 * Lists the machine's IPv4 addresses as dotted text by looking up its own host name through
 * Winsock. Startup and cleanup are paired within the one call, which fails when no address is
 * found.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/localaddress.h"

namespace kx {

bool LocalHostAddresses(std::vector<std::string>* out) {
  out->clear();
  // Counted by the system: the host has usually started Winsock already.
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  char name[256] = {};
  bool ok = false;
  // One zeroed byte is held back, so the name stays terminated even at full length.
  if (gethostname(name, sizeof name - 1) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) == 0) {
      for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(p->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) out->push_back(text);
      }
      freeaddrinfo(list);
      ok = !out->empty();
    }
  }
  WSACleanup();
  return ok;
}

}  // namespace kx
