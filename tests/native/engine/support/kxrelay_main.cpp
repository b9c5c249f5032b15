// kxrelay LISTEN TO CONTROL READY: the test relay as a program, for tests that run elsewhere
// (kxhost under Wine). Relays LISTEN (ADDR:PORT) to TO, writes READY once bound, and takes
// one-line commands on CONTROL:
//   arm N   cut every relayed connection once the client has sent N more bytes  -> "armed"
//   cuts    how many armed cuts have happened                                  -> "cuts K"
//   bytes   bytes the clients have sent through it so far                       -> "bytes N"
// It runs until SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/native/engine/support/relay.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

bool Split(const std::string& text, std::string* address, uint16_t* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *address = text.substr(0, colon);
  const long p = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (p <= 0 || p > 65535) return false;
  *port = static_cast<uint16_t>(p);
  return true;
}

int Listen(const std::string& address, uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  return s;
}

struct Control {
  int fd;
  std::string in;
};

}  // namespace

int main(int argc, char** argv) {
  std::string listenAt, to, controlAt;
  uint16_t listenPort = 0, toPort = 0, controlPort = 0;
  if (argc != 5 || !Split(argv[1], &listenAt, &listenPort) || !Split(argv[2], &to, &toPort) ||
      !Split(argv[3], &controlAt, &controlPort)) {
    std::fprintf(stderr, "usage: kxrelay LISTEN:PORT TO:PORT CONTROL:PORT READY-FILE\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { stopping = 1; });
  std::signal(SIGPIPE, SIG_IGN);
  kx::enginetest::TcpRelay relay;
  const int control = Listen(controlAt, controlPort);
  if (control < 0 || !relay.Start(listenAt, listenPort, to, toPort)) {
    std::fprintf(stderr, "kxrelay: cannot listen on %s or %s\n", argv[1], argv[3]);
    return 1;
  }
  std::ofstream(argv[4]) << "ready\n";

  std::vector<Control> clients;
  bool armed = false;
  uint64_t cutAt = 0;
  unsigned cuts = 0;
  while (!stopping) {
    if (armed && relay.BytesFromClient() >= cutAt) {
      relay.Cut();
      armed = false;
      ++cuts;
      std::printf("kxrelay: cut at %llu bytes from the client\n", static_cast<unsigned long long>(cutAt));
      std::fflush(stdout);
    }
    std::vector<pollfd> fds{{control, POLLIN, 0}};
    for (const Control& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // Short, so that an armed cut comes within a millisecond or so of its count.
    if (poll(fds.data(), fds.size(), armed ? 1 : 50) < 0) continue;
    if (fds[0].revents & POLLIN) {
      const int c = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) clients.push_back({c, ""});
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      Control& c = clients[i - 1];
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[256];
      const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0 || c.in.size() > 1024) {
        close(c.fd);
        c.fd = -1;
        continue;
      }
      c.in.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = c.in.find('\n')) != std::string::npos;) {
        std::string line = c.in.substr(0, end);
        c.in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string reply = "unknown command\n";
        if (line.rfind("arm ", 0) == 0) {
          cutAt = relay.BytesFromClient() + std::strtoull(line.c_str() + 4, nullptr, 10);
          armed = true;
          reply = "armed\n";
        } else if (line == "cuts") {
          reply = "cuts " + std::to_string(cuts) + "\n";
        } else if (line == "bytes") {
          reply = "bytes " + std::to_string(relay.BytesFromClient()) + "\n";
        }
        if (send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    std::vector<Control> open;
    for (const Control& c : clients)
      if (c.fd >= 0) open.push_back(c);
    clients.swap(open);
  }
  for (const Control& c : clients) close(c.fd);
  close(control);
  relay.Stop();
  return 0;
}
