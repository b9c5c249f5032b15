// A get of a folder chain from the service stays linear in memory: the download walk once
// recursed with a whole local path per level (527 MiB at 20,000 deep). Memory is counted by
// operator new; the figures are printed; time gets only a generous sanity bound.
#include <chrono>
#include <cstdio>

#include "protocol/listing.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/support/alloc_peak.h"
#include "tests/support/model_support.h"

namespace kx::enginetest {
namespace {

using test::Dir;
using test::File;

class DownloadScaleTest : public EngineTest {};

TEST_F(DownloadScaleTest, AGetOfAChain20000FoldersDeepStaysLinearInMemory) {
  auto measure = [&](size_t depth) {
    DiskListing listing;
    for (size_t i = 0; i < depth; ++i) {
      const uint32_t id = 100 + static_cast<uint32_t>(i);
      listing.dirs.push_back(Dir(id, i == 0 ? 0 : id - 1, "d"));
    }
    listing.files.push_back(File(1, 100 + static_cast<uint32_t>(depth) - 1, "end.bin", 10));
    data->ApplyRootListing(listing);
    DiskItem* top = data->FindDir(100);
    EXPECT_NE(nullptr, top);
    if (top == nullptr) return size_t{0};
    const std::string path = data->GetItemPath(top);
    const size_t queuedBefore = engine->QueuedCount();
    test::ResetAllocPeak();
    const auto start = std::chrono::steady_clock::now();
    engine->DownloadPath(path, Local("down"), false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t peak = test::AllocPeakSinceReset();
    std::printf("get of a chain %6zu deep: peak %10zu bytes, %.3f s\n", depth, peak, seconds);
    EXPECT_EQ(queuedBefore + 1, engine->QueuedCount()) << "the one file at the bottom is queued";
    EXPECT_LT(seconds, 30.0);
    return peak;
  };
  const size_t half = measure(10000);
  const size_t full = measure(20000);
  if (test::AllocCounting()) {
    EXPECT_LT(full, 3 * half) << "doubling the depth more than doubled the memory";
    EXPECT_LT(full, size_t{32} << 20);
  }
}

}  // namespace
}  // namespace kx::enginetest
