// Work from the service's data that must stay linear in its size: a friend listing of folders
// shared inside shared folders. Figures are printed; memory is counted by operator new, so its
// bounds hold on any machine; time gets only a generous sanity bound.
#include <chrono>
#include <cstdio>

#include "model/treeindex.h"
#include "protocol/listing.h"
#include "tests/native/model/model_fixture.h"
#include "tests/support/alloc_peak.h"

namespace kx::test {
namespace {

using ScaleTest = ModelTest;

struct Figures {
  size_t items = 0;
  size_t peakBytes = 0;
  double seconds = 0;
};

// d folders, each shared and inside the one before, each with one file; the first hangs under
// a folder the friend does not share.
DiskListing NestedShares(size_t d) {
  DiskListing listing;
  listing.dirs.push_back(Dir(10, 9999999, "outer"));
  for (size_t i = 0; i < d; ++i) {
    const uint32_t id = 11 + static_cast<uint32_t>(i);
    listing.dirs.push_back(Dir(id, id - 1, "s" + std::to_string(i), ATTR_SHARED));
    listing.files.push_back(File(static_cast<uint32_t>(i + 1), id, "f" + std::to_string(i)));
  }
  return listing;
}

// A friend listing of d nested shares cost d*d items: 695 MiB at d = 1,600.
TEST_F(ScaleTest, AFriendListingOfNestedSharesStaysLinearInItemsAndMemory) {
  ASSERT_TRUE(manager->BuildSharedRoot({5}));
  auto measure = [&](size_t d) {
    const DiskListing listing = NestedShares(d);
    DiskItem* friendFolder = manager->FindFriendFolder(5);
    Figures f;
    ResetAllocPeak();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, manager->ApplyFriendListing(friendFolder, listing));
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakBytes = AllocPeakSinceReset();
    ForEachInSubtree(friendFolder, [&](DiskItem*) { ++f.items; });
    std::printf("d = %5zu nested shares: %8zu items, peak %9zu bytes, %.3f s\n", d, f.items, f.peakBytes, f.seconds);
    // Every share is lifted under the friend, and found by its id there.
    EXPECT_EQ(d + 1, friendFolder->subDirs.size());
    EXPECT_EQ("s" + std::to_string(d - 1), friendFolder->subDirs.back()->name);
    EXPECT_EQ(1u, friendFolder->subDirs.back()->files.size());
    return f;
  };
  measure(800);
  const Figures half = measure(800);
  const Figures full = measure(1600);
  EXPECT_LE(full.items, 4 * 1600 + 8) << "each folder and file appears at most twice";
  EXPECT_LT(full.items, 2 * half.items + 16);
  if (AllocCounting()) {
    EXPECT_LT(full.peakBytes, 3 * half.peakBytes) << "doubling d more than doubled the memory";
    EXPECT_LT(full.peakBytes, size_t{64} << 20);
  }
  EXPECT_LT(full.seconds, 20.0);
}

// Inside a lifted copy the shares below are left out, as they stand beside it on their own;
// the friend's own nesting is kept where it lies.
TEST_F(ScaleTest, ALiftedShareLeavesOutTheSharesInsideItThatStandBesideIt) {
  ASSERT_TRUE(manager->BuildSharedRoot({5}));
  DiskItem* friendFolder = manager->FindFriendFolder(5);
  ASSERT_EQ(1, manager->ApplyFriendListing(friendFolder, NestedShares(3)));
  const std::vector<std::string> expected = {"outer", "s0", "s1", "s2"};
  std::vector<std::string> top;
  for (auto& d : friendFolder->subDirs) top.push_back(d->name);
  EXPECT_EQ(expected, top);
  // Within "outer" the whole chain as the friend has it.
  DiskItem* at = friendFolder->subDirs[0].get();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(1u, at->subDirs.size()) << i;
    at = at->subDirs[0].get();
    EXPECT_EQ("s" + std::to_string(i), at->name);
  }
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(friendFolder->subDirs[i]->subDirs.empty()) << friendFolder->subDirs[i]->name;
    EXPECT_EQ(1u, friendFolder->subDirs[i]->files.size());
  }
}

}  // namespace
}  // namespace kx::test
