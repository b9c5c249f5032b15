#include "bench/support/loopback_copy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kx::bench {
namespace {

void SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void Send(int fd, size_t total, size_t piece) {
  std::vector<uint8_t> bytes(piece);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  for (size_t sent = 0; sent < total; sent += piece) SendAll(fd, bytes.data(), std::min(piece, total - sent));
}

// A new file that is gone once closed; not open for kDrop. Closed only after the clock has
// stopped, since dropping its cached pages is no part of the copy.
struct ScratchFile {
  explicit ScratchFile(RawReceiver receiver) {
    if (receiver == RawReceiver::kDrop) return;
    char path[] = "/tmp/kx_rawcopyXXXXXX";
    fd = mkstemp(path);
    if (fd >= 0) unlink(path);
  }
  ~ScratchFile() {
    if (fd >= 0) close(fd);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int fd = -1;
};

// Reads n bytes in pieces of at most `piece`; with a file, gathers them and writes them to it
// a block at a time (and syncs it at the end).
void Drain(int fd, size_t n, size_t piece, RawReceiver receiver, int file) {
  constexpr size_t kBlock = 1 << 20;
  std::vector<uint8_t> buffer(file >= 0 ? std::max(piece, kBlock) : piece);
  size_t held = 0;
  while (n > 0) {
    const size_t want = std::min({n, piece, buffer.size() - held});
    const ssize_t r = recv(fd, buffer.data() + held, want, 0);
    if (r <= 0) return;
    n -= static_cast<size_t>(r);
    if (file < 0) continue;
    held += static_cast<size_t>(r);
    if (held < buffer.size() && n > 0) continue;
    if (write(file, buffer.data(), held) != static_cast<ssize_t>(held)) return;
    held = 0;
  }
  if (file >= 0 && receiver == RawReceiver::kSyncedFile) fsync(file);
}

}  // namespace

double RawLoopbackCopy(size_t total, size_t writePiece, size_t readPiece, bool toPeer, RawReceiver receiver) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread peer([&] {
    const int fd = accept(listener, nullptr, nullptr);
    if (toPeer) {
      ScratchFile file(receiver);
      Drain(fd, total, readPiece, receiver, file.fd);
      close(fd);  // stops the clock before the file goes
      return;
    }
    Send(fd, total, writePiece);
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  ScratchFile file(toPeer ? RawReceiver::kDrop : receiver);
  const auto start = std::chrono::steady_clock::now();
  if (toPeer) {
    Send(fd, total, writePiece);
    shutdown(fd, SHUT_WR);
    char c;
    recv(fd, &c, 1, 0);  // the peer has read everything when it closes
  } else {
    Drain(fd, total, readPiece, receiver, file.fd);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peer.join();
  close(fd);
  close(listener);
  return seconds;
}

}  // namespace kx::bench
