#include "bench/server/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

const Bytes& Pattern() {
  static const Bytes pattern = [] {
    Bytes b(kPiece);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return b;
  }();
  return pattern;
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool SendPattern(int fd, size_t bytes) {
  for (size_t sent = 0; sent < bytes; sent += kPiece) {
    if (!SendAll(fd, Pattern().data(), std::min(kPiece, bytes - sent))) return false;
  }
  return true;
}

// Reads n bytes; with a file, writes them to it as they come and syncs it at the end.
bool Drain(int fd, size_t n, int file) {
  Bytes buffer(256 * 1024);
  while (n > 0) {
    ssize_t r = recv(fd, buffer.data(), std::min(n, buffer.size()), 0);
    if (r <= 0) return false;
    if (file >= 0 && write(file, buffer.data(), static_cast<size_t>(r)) != r) return false;
    n -= static_cast<size_t>(r);
  }
  return file < 0 || fsync(file) == 0;
}

// One copy: the far side sends, or receives (into a file) and closes when it has everything.
void OneCopy(size_t bytes, bool toFile, double* seconds) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread peer([&] {
    int fd = accept(listener, nullptr, nullptr);
    if (toFile) {
      char path[] = "/tmp/kx_rawcopyXXXXXX";
      int file = mkstemp(path);
      unlink(path);
      Drain(fd, bytes, file);
      close(file);
    } else {
      SendPattern(fd, bytes);
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  const auto start = Clock::now();
  if (toFile) {
    SendPattern(fd, bytes);
    shutdown(fd, SHUT_WR);
    char c;
    recv(fd, &c, 1, 0);  // the peer has written and synced everything when it closes
  } else {
    Drain(fd, bytes, -1);
  }
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  close(fd);
  close(listener);
}

}  // namespace

double RawCopies(int copies, size_t bytes, bool toFile) {
  std::vector<double> seconds(static_cast<size_t>(copies));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < copies; ++i) threads.emplace_back(OneCopy, bytes, toFile, &seconds[static_cast<size_t>(i)]);
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool BenchServer::Start() {
  ServerOptions options;
  options.config =
      "log_level = warning\nmax_sessions_per_address = 1000\n"
      "level.2.capacity = 4000000000\nlevel.2.max_file_size = 2000000000\nlevel.2.daily_uploads = 1000000\n";
  if (!process.Start(options) || !process.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 2)) return false;
  tokens_ = process.Tokens(kUser);
  return !tokens_.signature.empty();
}

bool BenchServer::Open(DiskClient* client) {
  if (client->Open(process.address, process.port) && client->Login(kUser, tokens_.signature) == 0) return true;
  client->Close();
  return false;
}

std::string BenchServer::Create(DiskClient& client, size_t size) {
  Bytes create;
  PutBE32(create, 0);
  PutBE32(create, 0);
  PutBE32(create, static_cast<uint32_t>(size));
  PutBE32(create, static_cast<uint32_t>(size));
  PutShort(create, "bench-" + std::to_string(++serial_) + ".bin");
  PutShort(create, "");
  PutShort(create, "");
  Reply r = client.Call(kCreateItem, create);
  return r.result == 0 ? KeyOf(r) : std::string();
}

bool BenchServer::Upload(DiskClient& client, const std::string& key, size_t size) {
  Bytes head = KeyField(key);
  PutBE32(head, 0);
  PutBE32(head, static_cast<uint32_t>(size));
  if (!client.Send(Request(kUploadData, head, static_cast<uint32_t>(size)))) return false;
  for (size_t sent = 0; sent < size; sent += kPiece) {
    const size_t n = std::min(kPiece, size - sent);
    const bool ok = n == kPiece ? client.Send(Pattern())
                                : client.Send(Bytes(Pattern().begin(), Pattern().begin() + static_cast<long>(n)));
    if (!ok) return false;
  }
  Reply r;
  return client.Read(&r) && r.result == 0;
}

bool BenchServer::Finish(DiskClient& client, const std::string& key) {
  return client.Call(kUploadFinish, KeyField(key)).result == 0;
}

bool BenchServer::Download(DiskClient& client, const std::string& key, size_t size) {
  Bytes body;
  PutBE32(body, 0);
  PutField(body, key, 30);
  PutBE32(body, 0);
  PutBE32(body, static_cast<uint32_t>(size));
  if (!client.Send(Request(kDownloadData, body))) return false;
  Bytes header;
  if (!client.ReadExact(82, &header) || GetBE32(header, 10) != 0) return false;
  Bytes piece;
  for (size_t got = 0; got < size; got += kPiece) {
    if (!client.ReadExact(std::min(kPiece, size - got), &piece)) return false;
  }
  return true;
}

bool BenchServer::Delete(DiskClient& client, const std::string& key) {
  Bytes body = KeyField(key);
  PutBE32(body, 0);
  return client.Call(kDeleteItem, body).result == 0;
}

}  // namespace kx::servertest
