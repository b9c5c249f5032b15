// Listing latency through kxdiskd: with 100 sessions listing at once, and for one session
// while another uploads 1 GiB and waits for its finish, against the same session when idle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/server/loopback.h"

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

// Both benchmarks share one server, started on the first call. A failed start is not reported
// here; it shows when a session does not open.
BenchServer& TheServer() {
  static BenchServer server;
  static const bool started = server.Start();
  (void)started;
  return server;
}

// Milliseconds of one whole-disk listing; negative when it failed.
double ListOnce(DiskClient& c) {
  const auto start = Clock::now();
  const bool ok = c.Call(kListDisk, ListBody(BenchServer::kUser, -1)).result == 0;
  // No real duration is negative, so failures can sit among the samples until they are checked.
  return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

// Takes a copy so that sorting leaves the caller's samples alone. The index is p times the count,
// held to the last element: of 5000 samples, 0.50 picks index 2500, 0.99 picks 4950, and 1.0 gives
// 5000, cut to 4999, the maximum. No samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_ListingWith100Sessions(benchmark::State& state) {
  BenchServer& server = TheServer();
  constexpr int kSessions = 100;
  constexpr int kListings = 50;
  std::vector<std::unique_ptr<DiskClient>> sessions;
  // The sessions are opened before the loop, so connecting and logging in are not measured.
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(std::make_unique<DiskClient>());
    if (!server.Open(sessions.back().get())) return state.SkipWithError("a session did not open");
  }
  std::vector<double> all;
  for (auto _ : state) {
    // One vector per thread lets the samples be added without a lock; they are merged only after
    // the joins.
    std::vector<std::vector<double>> each(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
      // i is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, i]() {
        for (int n = 0; n < kListings; ++n) each[static_cast<size_t>(i)].push_back(ListOnce(*sessions[i]));
      });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& e : each) all.insert(all.end(), e.begin(), e.end());
  }
  // Checked after the loop, since a failure's -1 would pull the percentiles down.
  if (std::any_of(all.begin(), all.end(), [](double ms) { return ms < 0; })) state.SkipWithError("a listing failed");
  state.counters["p50_ms"] = Percentile(all, 0.50);
  state.counters["p99_ms"] = Percentile(all, 0.99);
  state.counters["max_ms"] = Percentile(all, 1.0);
}

void BM_ListingWhileAnother1GiBUploadFinishes(benchmark::State& state) {
  BenchServer& server = TheServer();
  constexpr size_t kUploadSize = 1u << 30;
  DiskClient lister, uploader;
  if (!server.Open(&lister) || !server.Open(&uploader)) return state.SkipWithError("a session did not open");
  std::vector<double> idle, busy;
  for (auto _ : state) {
    // Idle samples come first in each iteration, before the upload starts, so both sets are taken
    // under the same conditions.
    for (int n = 0; n < 200; ++n) idle.push_back(ListOnce(lister));
    const std::string key = server.Create(uploader, kUploadSize);
    std::atomic<bool> done{false};
    bool uploaded = false;
    // This thread uses only uploader while the main thread uses only lister, so neither connection
    // is shared. An empty key skips the upload.
    std::thread upload([&]() {
      uploaded = !key.empty() && server.Upload(uploader, key, kUploadSize) && server.Finish(uploader, key);
      // Set after a failure too, or the listing loop would never end.
      done = true;
    });
    while (!done) busy.push_back(ListOnce(lister));
    // The join makes uploaded readable here and frees uploader for the delete.
    upload.join();
    // Comes before the check so that a failed upload's file is also asked to be removed.
    server.Delete(uploader, key);
    if (!uploaded) return state.SkipWithError("the upload failed");
  }
  state.counters["idle_p50_ms"] = Percentile(idle, 0.50);
  state.counters["idle_max_ms"] = Percentile(idle, 1.0);
  state.counters["busy_max_ms"] = Percentile(busy, 1.0);
  state.counters["busy_listings"] = static_cast<double>(busy.size());
  // The measure: the slowest listing during the upload against the idle one.
  state.counters["busy_max_vs_idle_max"] = Percentile(busy, 1.0) / Percentile(idle, 1.0);
  // One slow idle sample can set the idle maximum but hardly moves the median. With an idle median
  // of 1 ms, an idle maximum of 4 and a busy maximum of 8, the ratios are 8 and 2.
  state.counters["busy_max_vs_idle_p50"] = Percentile(busy, 1.0) / Percentile(idle, 0.50);
}

// One iteration already gives 100 * 50 = 5000 samples; the two below give 400 idle ones.
BENCHMARK(BM_ListingWith100Sessions)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingWhileAnother1GiBUploadFinishes)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx::servertest

BENCHMARK_MAIN();
