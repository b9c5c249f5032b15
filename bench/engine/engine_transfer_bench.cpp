// Upload and download of a 256 MiB file through the task engine over loopback, against raw
// socket copies of the same bytes in the same 4096-byte pieces measured in the same run, as
// ratios; and how much the process's peak memory grew during each (the transfers stream, so
// neither may grow with the file beyond the download buffer).
//
// What each raw copy includes:
//   raw            the bare socket copy: the receiver reads and drops the bytes.
//   raw_stored     the same job without the protocol: the receiver also writes the bytes to a
//                  new file in blocks of 1 MiB; for the upload it syncs the file before it is
//                  done (as kxdiskd must before it answers the finish), for the download it
//                  does not (nor does the engine).
// engine_vs_raw and engine_vs_raw_stored are the engine's throughput as a share of each.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/loopback_copy.h"
#include "engine/kxdiskoptwnd2.h"
#include "host/hostcore.h"
#include "host/posix/storage_posix.h"
#include "host/posix/tcpservice_posix.h"
#include "model/diskdatamanager.h"
#include "platform/posix/messageloop.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kUser = 10001;
constexpr size_t kFileSize = 256u << 20;
constexpr size_t kPiece = 4096;

// Peak resident memory in KiB since the last reset.
long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Fixture {
  servertest::KxdiskdProcess server;
  std::string base;
  ComPtr<HostCore> core;
  ComPtr<IKxStorageService> storage;
  std::unique_ptr<CKxDiskDataManager> data;
  std::unique_ptr<CKxDiskOptWnd2> engine;
  AliveMarker marker;
  int32_t lastResult = -1;
  Clock::time_point streamed;  // the last upload piece was handed over; the commit follows
  size_t ended = 0;
  int round = 0;

  ~Fixture() {
    engine.reset();
    data.reset();
    if (core) core->Shutdown();
    server.Stop();
    if (!base.empty()) std::filesystem::remove_all(base);
  }

  bool Ready() {
    if (engine) return true;
    MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
    servertest::ServerOptions options;
    options.config = "log_level = warning\n";
    if (!server.Start(options) || !server.AddUser(kUser, servertest::KxdiskdProcess::PasswordOf(kUser), 2)) {
      return false;
    }
    const servertest::LoginTokens tokens = server.Tokens(kUser);
    SetDiscoveryHost(server.address);
    char pattern[] = "/tmp/kxengine_benchXXXXXX";
    if (!mkdtemp(pattern)) return false;
    base = pattern;
    std::filesystem::create_directories(base + "/tmp");
    std::filesystem::create_directories(base + "/" + std::to_string(kUser));
    std::filesystem::create_directories(base + "/local");
    {
      std::ofstream out(base + "/local/big.bin", std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 12));
      for (size_t i = 0; i < kFileSize / block.size(); ++i) out.write(block.data(), block.size());
    }
    core = ComPtr<HostCore>(new HostCore());
    core->SetUser(kUser, "bench");
    core->SetSignatures(std::string(tokens.signature.begin(), tokens.signature.end()),
                        std::string(tokens.valueAdded.begin(), tokens.valueAdded.end()));
    ComPtr<IKxTcpService> tcp;
    if (CreateTcpService(TcpSettings{}, tcp.Put()) != S_OK) return false;
    core->RegisterService(kIidIKxTcpService, tcp.Get());
    if (CreateFolderStorageService(base + "/tmp", storage.Put()) != S_OK) return false;
    core->RegisterService(kIidIKxStorageService, storage.Get());
    data = std::make_unique<CKxDiskDataManager>(core.Get(), base);
    engine = std::make_unique<CKxDiskOptWnd2>();
    engine->Attach(data.get(), core.Get());
    engine->ListingArrived.Register(
        this,
        [this](int32_t code, const DiskListing& l) {
          if (code == 0) data->ApplyRootListing(l);
        },
        marker);
    engine->TaskStateChanged.Register(
        this,
        [this](const DiskTask& t) {
          if (t.state == kStateFinished) {
            lastResult = t.result;
            ++ended;
          }
        },
        marker);
    engine->NoCancelChanged.Register(
        this,
        [this](const DiskTask& t) {
          if (t.type == TASK_UPLOAD && t.state == kStateSending && t.remaining == 0 && t.Has(TASK_NO_CANCEL)) {
            streamed = Clock::now();
          }
        },
        marker);
    engine->QueueRefresh();
    return Run() == 0;
  }

  int32_t Run() {
    const size_t want = ended + 1;
    MessageLoop::Instance().RunUntil([&] { return ended >= want; }, 600000);
    return ended >= want ? lastResult : -1;
  }

  // Seconds for one upload of the whole file into a folder of its own, until the commit's
  // reply (which waits for the server's fsync); `stream` until the last piece was handed over.
  double Upload(double* stream) {
    engine->QueueMakeDir(data->GetItemPath(data->OwnRoot()), "round" + std::to_string(round++));
    if (Run() != 0) return -1;
    DiskItem* folder =
        data->FindByNamePath(data->GetItemPath(data->OwnRoot()) + "round" + std::to_string(round - 1), false);
    if (!folder) return -1;
    const auto start = Clock::now();
    engine->UploadPaths({base + "/local/big.bin"}, folder->DirId(), 0);
    if (Run() != 0) return -1;
    *stream = std::chrono::duration<double>(streamed - start).count();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Seconds for one download of the last uploaded file.
  double Download() {
    DiskItem* file = data->FindByNamePath(
        data->GetItemPath(data->OwnRoot()) + "round" + std::to_string(round - 1) + "\\big.bin", true);
    if (!file) return -1;
    const std::string into = base + "/down" + std::to_string(round);
    const auto start = Clock::now();
    engine->DownloadPath(data->GetItemPath(file), into, true);
    if (Run() != 0) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove_all(into);
    return seconds;
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state, double raw, double rawStored, double engine, long peakGrowthKiB) {
  const double mib = static_cast<double>(kFileSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["raw_MiB_per_s"] = mib / raw;
  state.counters["raw_stored_MiB_per_s"] = mib / rawStored;
  state.counters["engine_MiB_per_s"] = mib / engine;
  // Target: at least 0.8.
  state.counters["engine_vs_raw"] = raw / engine;
  state.counters["engine_vs_raw_stored"] = rawStored / engine;
  state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowthKiB) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_EngineUpload256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.Ready()) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, rawStored = 0, engine = 0, stream = 0;
  long growth = 0;
  for (auto _ : state) {
    raw += bench::RawLoopbackCopy(kFileSize, kPiece, kPiece, true);
    rawStored += bench::RawLoopbackCopy(kFileSize, kPiece, kPiece, true, bench::RawReceiver::kSyncedFile);
    ResetPeak();
    const long before = PeakKiB();
    double streamSeconds = 0;
    const double seconds = f.Upload(&streamSeconds);
    if (seconds < 0) return state.SkipWithError("upload failed");
    growth = std::max(growth, PeakKiB() - before);
    engine += seconds;
    stream += streamSeconds;
    state.SetIterationTime(seconds);
  }
  Report(state, raw, rawStored, engine, growth);
  // The data stream alone, without the commit's wait for the disk.
  state.counters["stream_vs_raw"] = raw / stream;
}

void BM_EngineDownload256MiB(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.Ready()) return state.SkipWithError("kxdiskd did not start");
  double raw = 0, rawStored = 0, engine = 0;
  long growth = 0;
  for (auto _ : state) {
    raw += bench::RawLoopbackCopy(kFileSize, kPiece, kPiece, false);
    rawStored += bench::RawLoopbackCopy(kFileSize, kPiece, kPiece, false, bench::RawReceiver::kFile);
    ResetPeak();
    const long before = PeakKiB();
    const double seconds = f.Download();
    if (seconds < 0) return state.SkipWithError("download failed");
    growth = std::max(growth, PeakKiB() - before);
    engine += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, raw, rawStored, engine, growth);
}

BENCHMARK(BM_EngineUpload256MiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDownload256MiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx

BENCHMARK_MAIN();
