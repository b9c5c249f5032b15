// Aggregate throughput of 16 clients each uploading, then downloading, a file of its own: over
// raw loopback copies, through one kxdiskd on SQLite, and through 1, 2 and 3 nodes on shared
// PostgreSQL metadata (scripts/cluster), the clients spread over the nodes, in one run.
// up_MiB_per_s counts until every finish is answered (after fsync), down_MiB_per_s until
// every byte is read. The cluster cases are skipped where PostgreSQL cannot run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/server/loopback.h"
#include "tests/native/server/support/cluster.h"

namespace kx::servertest {
namespace {

constexpr int kClients = 16;
constexpr size_t kFileSize = 32u << 20;
constexpr uint32_t kUser = 10001;
const char kClusterSettings[] =
    "log_level = warning\nmax_sessions_per_address = 1000\n"
    "level.2.capacity = 4000000000\nlevel.2.max_file_size = 2000000000\nlevel.2.daily_uploads = 1000000\n";

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs f(i) on kClients threads at once; the seconds until all are done, negative on a failure.
template <typename F>
double AllAtOnce(F&& f) {
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i]() {
      if (!f(i)) ++failed;
    });
  }
  for (std::thread& t : threads) t.join();
  return failed ? -1 : Since(start);
}

void Report(benchmark::State& state, double up, double down) {
  const double mib = static_cast<double>(kFileSize) * kClients / (1 << 20);
  state.counters["up_MiB_per_s"] = mib / up;
  state.counters["down_MiB_per_s"] = mib / down;
}

// Upload of each client's file through its session, then a download of it.
bool Round(BenchServer& helper, std::vector<std::unique_ptr<DiskClient>>& sessions, double* up, double* down) {
  std::vector<std::string> keys(kClients);
  for (int i = 0; i < kClients; ++i) {
    keys[static_cast<size_t>(i)] = helper.Create(*sessions[static_cast<size_t>(i)], kFileSize);
    if (keys[static_cast<size_t>(i)].empty()) return false;
  }
  *up = AllAtOnce([&](int i) {
    DiskClient& c = *sessions[static_cast<size_t>(i)];
    return helper.Upload(c, keys[static_cast<size_t>(i)], kFileSize) && helper.Finish(c, keys[static_cast<size_t>(i)]);
  });
  *down = AllAtOnce([&](int i) {
    return helper.Download(*sessions[static_cast<size_t>(i)], keys[static_cast<size_t>(i)], kFileSize);
  });
  for (int i = 0; i < kClients; ++i) helper.Delete(*sessions[static_cast<size_t>(i)], keys[static_cast<size_t>(i)]);
  return *up > 0 && *down > 0;
}

void BM_RawLoopback(benchmark::State& state) {
  double up = 0, down = 0;
  for (auto _ : state) {
    up += RawCopies(kClients, kFileSize, true);
    down += RawCopies(kClients, kFileSize, false);
  }
  Report(state, up / static_cast<double>(state.iterations()), down / static_cast<double>(state.iterations()));
}

void BM_OneSqliteNode(benchmark::State& state) {
  BenchServer server;
  if (!server.Start()) return state.SkipWithError("kxdiskd did not start");
  std::vector<std::unique_ptr<DiskClient>> sessions;
  for (int i = 0; i < kClients; ++i) {
    sessions.push_back(std::make_unique<DiskClient>());
    if (!server.Open(sessions.back().get())) return state.SkipWithError("a session did not open");
  }
  double up = 0, down = 0;
  for (auto _ : state) {
    double u = 0, d = 0;
    if (!Round(server, sessions, &u, &d)) return state.SkipWithError("a transfer failed");
    up += u;
    down += d;
  }
  Report(state, up / static_cast<double>(state.iterations()), down / static_cast<double>(state.iterations()));
}

// state.range(0) nodes; client i uses node i mod nodes.
void BM_ClusterNodes(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  Cluster cluster;
  if (!cluster.Start(nodes, kClusterSettings)) {
    return state.SkipWithError(cluster.Unavailable() ? "PostgreSQL cannot run on this machine" : "the cluster did not start");
  }
  BenchServer helper;  // only its request helpers; its own kxdiskd never starts
  std::vector<std::unique_ptr<DiskClient>> sessions;
  for (int i = 0; i < kClients; ++i) {
    const size_t node = static_cast<size_t>(i % nodes);
    Bytes signature;
    sessions.push_back(std::make_unique<DiskClient>());
    if (cluster.HttpLogin(node, kUser, cluster.passwords[kUser], &signature) != 200 ||
        !sessions.back()->Open(cluster.nodes[node].address, cluster.nodes[node].port) ||
        sessions.back()->Login(kUser, signature) != 0) {
      return state.SkipWithError("a session did not open");
    }
  }
  double up = 0, down = 0;
  for (auto _ : state) {
    double u = 0, d = 0;
    if (!Round(helper, sessions, &u, &d)) return state.SkipWithError("a transfer failed");
    up += u;
    down += d;
  }
  Report(state, up / static_cast<double>(state.iterations()), down / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_RawLoopback)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSqliteNode)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterNodes)->Arg(1)->Arg(2)->Arg(3)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx::servertest

BENCHMARK_MAIN();
