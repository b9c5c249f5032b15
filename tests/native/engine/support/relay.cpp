#include "tests/native/engine/support/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kx::enginetest {
namespace {

sockaddr_in AddressOf(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

// Writes what the socket takes now; false when it broke.
bool Flush(int fd, std::string* pending) {
  while (!pending->empty()) {
    // The sockets are blocking, so each call asks not to wait; MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, pending->data(), pending->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The rest stays in `pending`, and its being non-empty makes Run ask for POLLOUT.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    pending->erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Appends what the socket has; false at its end or when it broke.
constexpr size_t kHeldAtMost = 256 * 1024;

bool Drain(int fd, std::string* into, std::atomic<uint64_t>* count) {
  char buf[65536];
  // One read per round, so a buffer just below kHeldAtMost can grow past it by up to 64 KB.
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  into->append(buf, static_cast<size_t>(n));
  if (count) *count += static_cast<uint64_t>(n);
  return true;
}

}  // namespace

bool TcpRelay::Start(const std::string& address, uint16_t port, const std::string& toAddress, uint16_t toPort) {
  toAddress_ = toAddress;
  toPort_ = toPort;
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  const int on = 1;
  // Lets the fixed port be bound again while connections of an earlier test linger in TIME_WAIT.
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = AddressOf(address, port);
  if (bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0) return false;
  // Non-blocking on both ends: the loop that empties the pipe stops when nothing is left, and Wake
  // cannot hang on a full one.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TcpRelay::Stop() {
  // Covers a relay that never started its thread and a second call.
  if (!thread_.joinable()) return;
  stop_ = true;
  Wake();
  thread_.join();
  for (Pair& p : pairs_) ClosePair(p);
  pairs_.clear();
  close(listen_);
  close(wake_[0]);
  close(wake_[1]);
  listen_ = wake_[0] = wake_[1] = -1;
}

// Holds back the direction from server to client; what the client sends still reaches the server.
void TcpRelay::Freeze(bool frozen) {
  frozen_ = frozen;
  Wake();
}

// Needs the relay thread running, since that thread clears the flag this waits on. On return the
// old connections are closed and new ones can be accepted.
void TcpRelay::Cut() {
  cut_ = true;
  Wake();
  // The relay thread closes them; wait until it has.
  while (cut_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TcpRelay::Wake() {
  const char b = 1;
  if (write(wake_[1], &b, 1) < 0) {
    // A full pipe wakes the loop as well.
  }
}

void TcpRelay::ClosePair(Pair& p) {
  if (p.client >= 0) close(p.client);
  if (p.server >= 0) close(p.server);
  p.client = p.server = -1;
}

void TcpRelay::Run() {
  while (!stop_) {
    if (cut_) {
      for (Pair& p : pairs_) ClosePair(p);
      pairs_.clear();
      cut_ = false;
    }
    std::vector<pollfd> fds;
    fds.push_back({listen_, POLLIN, 0});
    fds.push_back({wake_[0], POLLIN, 0});
    const bool frozen = frozen_;
    // A side is read only while little of it waits to be passed on, so that what the relay has
    // counted is close to what the other end has had.
    for (Pair& p : pairs_) {
      const short fromClient = p.toServer.size() < kHeldAtMost ? POLLIN : 0;
      const short fromServer = !frozen && p.toClient.size() < kHeldAtMost ? POLLIN : 0;
      fds.push_back({p.client, static_cast<short>(fromClient | (!p.toClient.empty() && !frozen ? POLLOUT : 0)), 0});
      fds.push_back({p.server, static_cast<short>(fromServer | (!p.toServer.empty() ? POLLOUT : 0)), 0});
    }
    const size_t polled = pairs_.size();
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      char b[64];
      while (read(wake_[0], b, sizeof b) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        Pair p;
        p.client = c;
        p.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = AddressOf(toAddress_, toPort_);
        if (p.server < 0 || connect(p.server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
          ClosePair(p);
        } else {
          // Nagle on either leg would hold each small request until the last one was acknowledged.
          const int one = 1;
          setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          pairs_.push_back(p);
        }
      }
    }
    for (size_t i = 0; i < polled; ++i) {
      Pair& p = pairs_[i];
      const pollfd& cf = fds[2 + 2 * i];
      const pollfd& sf = fds[3 + 2 * i];
      bool ok = true;
      if (cf.revents & (POLLIN | POLLHUP | POLLERR)) ok = Drain(p.client, &p.toServer, &fromClient_) && ok;
      if (!frozen && (sf.revents & (POLLIN | POLLHUP | POLLERR))) ok = Drain(p.server, &p.toClient, &fromServer_) && ok;
      if (ok && !frozen) ok = Flush(p.client, &p.toClient);
      if (ok) ok = Flush(p.server, &p.toServer);
      if (!ok) ClosePair(p);
    }
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [](const Pair& p) { return p.client < 0; }),
                 pairs_.end());
  }
}

}  // namespace kx::enginetest
