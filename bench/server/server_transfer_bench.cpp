// Upload and download of a 256 MiB file over loopback through kxdiskd, against raw socket
// copies of the same bytes measured in the same run: one client each way, then 1 to 64 clients
// downloading at once against as many parallel raw copies. server_vs_raw is the server's
// throughput as a share of the raw copy's (1 = as fast). An upload counts until its finish is
// answered (after fsync); its raw copy writes to a file and syncs it too.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/server/loopback.h"

namespace kx::servertest {
namespace {

constexpr size_t kFileSize = 256u << 20;

struct Fixture {
  BenchServer server;
  DiskClient client;
  std::string downloadKey;  // a complete file
  bool ok = false;

  Fixture() {
    ok = server.Start() && server.Open(&client);
    downloadKey = ok ? server.Create(client, kFileSize) : "";
    ok = ok && !downloadKey.empty() && server.Upload(client, downloadKey, kFileSize) &&
         server.Finish(client, downloadKey);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Totals over all iterations, set once after the loop.
void Report(benchmark::State& state, size_t bytesPerIteration, double rawSeconds, double serverSeconds) {
  const double mib = static_cast<double>(bytesPerIteration) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["raw_MiB_per_s"] = mib / rawSeconds;
  state.counters["server_MiB_per_s"] = mib / serverSeconds;
  state.counters["server_vs_raw"] = rawSeconds / serverSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

void BM_Upload256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, server = 0;
  for (auto _ : state) {
    raw += RawCopies(1, kFileSize, true);
    const std::string key = f.server.Create(f.client, kFileSize);
    const auto start = std::chrono::steady_clock::now();
    if (key.empty() || !f.server.Upload(f.client, key, kFileSize) || !f.server.Finish(f.client, key)) {
      return state.SkipWithError("upload failed");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.server.Delete(f.client, key);
    server += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, kFileSize, raw, server);
}

void BM_Download256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, server = 0;
  for (auto _ : state) {
    raw += RawCopies(1, kFileSize, false);
    const auto start = std::chrono::steady_clock::now();
    if (!f.server.Download(f.client, f.downloadKey, kFileSize)) return state.SkipWithError("download failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, kFileSize, raw, server);
}

// state.range(0) sessions download the same file at once.
void BM_ConcurrentDownloads256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("kxdiskd did not start");
  const int clients = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<DiskClient>> sessions;
  for (int i = 0; i < clients; ++i) {
    sessions.push_back(std::make_unique<DiskClient>());
    if (!f.server.Open(sessions.back().get())) return state.SkipWithError("a session did not open");
  }
  double raw = 0, server = 0;
  for (auto _ : state) {
    raw += RawCopies(clients, kFileSize, false);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (auto& s : sessions) {
      threads.emplace_back([&, c = s.get()]() {
        if (!f.server.Download(*c, f.downloadKey, kFileSize)) ++failed;
      });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) return state.SkipWithError("a download failed");
    server += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, kFileSize * static_cast<size_t>(clients), raw, server);
}

BENCHMARK(BM_Upload256MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcurrentDownloads256MiB)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx::servertest

BENCHMARK_MAIN();
