// Upload and download of a 256 MiB file over loopback through kxdiskd, against a raw socket
// copy of the same bytes measured in the same run; the ratio is reported per direction.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kUser = 10001;
constexpr size_t kFileSize = 256u << 20;
constexpr size_t kPiece = 4u << 20;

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

bool Drain(int fd, size_t n) {
  static thread_local Bytes buffer(256 * 1024);
  while (n > 0) {
    ssize_t r = recv(fd, buffer.data(), std::min(n, buffer.size()), 0);
    if (r <= 0) return false;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Seconds to move kFileSize bytes over a loopback connection with nothing in between.
double RawCopy(bool toPeer) {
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
    if (toPeer) {
      Drain(fd, kFileSize);
    } else {
      for (size_t sent = 0; sent < kFileSize; sent += kPiece) SendAll(fd, Pattern().data(), kPiece);
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  const auto start = Clock::now();
  if (toPeer) {
    for (size_t sent = 0; sent < kFileSize; sent += kPiece) SendAll(fd, Pattern().data(), kPiece);
    shutdown(fd, SHUT_WR);
    char c;
    recv(fd, &c, 1, 0);  // the peer has read everything when it closes
  } else {
    Drain(fd, kFileSize);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  close(fd);
  close(listener);
  return seconds;
}

struct Fixture {
  KxdiskdProcess server;
  DiskClient client;
  std::string key;
  bool complete = false;

  bool Ready() {
    if (!key.empty()) return true;
    ServerOptions options;
    options.config = "log_level = warning\n";
    if (!server.Start(options) || !server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 2)) return false;
    LoginTokens tokens = server.Tokens(kUser);
    if (!client.Open(server.address, server.port) || client.Login(kUser, tokens.signature) != 0) return false;
    Bytes create;
    PutBE32(create, 0);
    PutBE32(create, 0);
    PutBE32(create, static_cast<uint32_t>(kFileSize));
    PutBE32(create, static_cast<uint32_t>(kFileSize));
    PutShort(create, "bench.bin");
    PutShort(create, "");
    PutShort(create, "");
    Reply r = client.Call(kCreateItem, create);
    if (r.result != 0) return false;
    key.assign(r.body.begin(), r.body.begin() + 30);
    key = key.substr(0, key.find('\0'));
    return true;
  }

  // Seconds for one CMD_UPLOAD_DATA of the whole file, until its reply.
  double Upload() {
    Bytes head = KeyField(key);
    PutBE32(head, 0);
    PutBE32(head, static_cast<uint32_t>(kFileSize));
    const auto start = Clock::now();
    client.Send(Request(kUploadData, head, static_cast<uint32_t>(kFileSize)));
    for (size_t sent = 0; sent < kFileSize; sent += kPiece) client.Send(Pattern());
    Reply r;
    if (!client.Read(&r) || r.result != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Seconds for one CMD_DOWNLOAD_DATA of the whole file, streamed through without keeping it.
  double Download() {
    if (!complete) {
      if (Upload() < 0 || client.Call(kUploadFinish, KeyField(key)).result != 0) return -1;
      complete = true;
    }
    Bytes body;
    PutBE32(body, 0);
    PutField(body, key, 30);
    PutBE32(body, 0);
    PutBE32(body, static_cast<uint32_t>(kFileSize));
    const auto start = Clock::now();
    client.Send(Request(kDownloadData, body));
    Bytes header;
    if (!client.ReadExact(82, &header) || GetBE32(header, 10) != 0) return -1;
    Bytes piece;
    for (size_t got = 0; got < kFileSize; got += kPiece) {
      if (!client.ReadExact(kPiece, &piece)) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Totals over all iterations of both copies, set once after the loop.
void Report(benchmark::State& state, double rawSeconds, double serverSeconds) {
  const double mib = static_cast<double>(kFileSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["raw_MiB_per_s"] = mib / rawSeconds;
  state.counters["server_MiB_per_s"] = mib / serverSeconds;
  // Above 1: the server takes that many times as long as the bare socket copy.
  state.counters["server_vs_raw"] = serverSeconds / rawSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Upload256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.Ready()) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, server = 0;
  for (auto _ : state) {
    raw += RawCopy(true);
    const double seconds = f.Upload();
    if (seconds < 0) return state.SkipWithError("upload failed");
    server += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, raw, server);
}

void BM_Download256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.Ready()) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, server = 0;
  for (auto _ : state) {
    raw += RawCopy(false);
    const double seconds = f.Download();
    if (seconds < 0) return state.SkipWithError("download failed");
    server += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, raw, server);
}

BENCHMARK(BM_Upload256MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx::servertest

BENCHMARK_MAIN();
