/*
 * Turns the machine's host name into IPv4 addresses, written to the list as dotted text in the
 * resolver's order.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/localaddress.h"

namespace kx {

bool LocalHostAddresses(std::vector<std::string>* out) {
  out->clear();
  char name[256] = {};
  // One byte is held back, so the zeroed buffer stays terminated even when the name fills it.
  if (gethostname(name, sizeof name - 1) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a fixed socket type the resolver may list one address several times, once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return false;
  for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) out->push_back(text);
  }
  freeaddrinfo(list);
  return !out->empty();
}

}  // namespace kx
