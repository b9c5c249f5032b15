// Building a large buffer from 4-byte values, as a big listing or the local list record does.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "protocol/bytestream.h"

namespace {

void BM_ByteStreamWriteInt32(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    kx::ByteStream s(true);
    for (size_t i = 0; i < bytes / 4; ++i) s.WriteInt32(static_cast<uint32_t>(i));
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ByteStreamWriteInt32)->Arg(16 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
