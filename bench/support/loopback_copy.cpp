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

// Reads n bytes; with a file, writes them to it as they come and syncs it at the end.
void Drain(int fd, size_t n, size_t piece, int file = -1) {
  std::vector<uint8_t> buffer(piece);
  while (n > 0) {
    const ssize_t r = recv(fd, buffer.data(), std::min(n, buffer.size()), 0);
    if (r <= 0) return;
    if (file >= 0 && write(file, buffer.data(), static_cast<size_t>(r)) != r) return;
    n -= static_cast<size_t>(r);
  }
  if (file >= 0) fsync(file);
}

}  // namespace

double RawLoopbackCopy(size_t total, size_t writePiece, size_t readPiece, bool toPeer, bool peerToFile) {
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
    if (toPeer && peerToFile) {
      char path[] = "/tmp/kx_rawcopyXXXXXX";
      const int file = mkstemp(path);
      unlink(path);
      Drain(fd, total, readPiece, file);
      close(file);
    } else if (toPeer) {
      Drain(fd, total, readPiece);
    } else {
      Send(fd, total, writePiece);
    }
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  const auto start = std::chrono::steady_clock::now();
  if (toPeer) {
    Send(fd, total, writePiece);
    shutdown(fd, SHUT_WR);
    char c;
    recv(fd, &c, 1, 0);  // the peer has read everything when it closes
  } else {
    Drain(fd, total, readPiece);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peer.join();
  close(fd);
  close(listener);
  return seconds;
}

}  // namespace kx::bench
