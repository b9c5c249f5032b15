// The system's resolver for the TCP services of both builds.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>
#include <vector>

#include "host/tcp_common.h"
#include "platform/trace.h"

namespace kx {

std::vector<SocketAddress> SystemResolve(const std::string& host, int port, bool numericOnly, bool* ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // With AI_NUMERICHOST a host name fails at once instead of being looked up, so Connect can make
  // this call on the loop. AI_NUMERICSERV spares a service lookup, as the port is already digits.
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  std::vector<SocketAddress> out;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  *ok = rc == 0;
  // A numeric-only failure is not traced, since it merely shows that the host is a name.
  if (rc != 0 && !numericOnly && TraceEnabled()) {
    Trace("TCP resolving " + host + " failed: resolver error " + std::to_string(rc));
  }
  for (addrinfo* a = list; *ok && a != nullptr; a = a->ai_next) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a->ai_addr);
    // The address bytes are copied because freeaddrinfo releases the whole list below.
    out.push_back(SocketAddress{a->ai_family, std::vector<uint8_t>(p, p + a->ai_addrlen)});
  }
  if (list) freeaddrinfo(list);
  return out;
}

}  // namespace kx
