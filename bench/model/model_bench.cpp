// The disk model at 10,000 and 100,000 items: applying a whole-disk listing, looking every
// item up by path, key and id, and saving and loading the cache file over the folder store.
// "per_item" is the time of one item; equal figures at both sizes mean linear growth.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/posix/storage_posix.h"
#include "model/diskdatamanager.h"
#include "tests/support/model_support.h"

namespace kx::test {
namespace {

// Owns the temporary folder and the host that its managers work with. A manager must go before its
// Store does; the benchmarks get this by declaring the manager after the store, since locals are
// destroyed in reverse order.
class Store {
 public:
  Store() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/kxmodel_benchXXXXXX";
    base_ = mkdtemp(pattern);
    std::filesystem::create_directories(base_ + "/tmp");
    CreateFolderStorageService(base_ + "/tmp", service_.Put());
    host_ = std::make_unique<ModelHost>(10001, service_.Get());
  }
  ~Store() {
    // The host goes first, while its folder still exists.
    host_.reset();
    std::filesystem::remove_all(base_);
  }
  std::unique_ptr<CKxDiskDataManager> Manager() { return std::make_unique<CKxDiskDataManager>(host_->Core(), base_); }

 private:
  std::string base_;
  ComPtr<IKxStorageService> service_;
  std::unique_ptr<ModelHost> host_;
};

void PerItem(benchmark::State& state, size_t items) {
  // The two flags together turn the item count into seconds per item: elapsed time divided by
  // items times iterations. With 10,000 items and 5 ms a pass, that is 500 ns.
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ApplyRootListing(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Store store;
  auto manager = store.Manager();
  const DiskListing listing = BigListing(n);
  // Only the first pass fills a fresh manager; later passes apply the same listing over the items
  // already there.
  for (auto _ : state) manager->ApplyRootListing(listing);
  PerItem(state, n);
}

// Times one lookup of each item per pass. The result is compared by pointer, so finding an equal
// but different object counts as a miss.
template <typename Lookup>
void LookUpEveryItem(benchmark::State& state, Lookup&& lookup) {
  const size_t n = static_cast<size_t>(state.range(0));
  Store store;
  auto manager = store.Manager();
  manager->ApplyRootListing(BigListing(n));
  std::vector<DiskItem*> items;
  // The items are gathered before the loop to keep the tree walk out of the timing. The root is
  // left out.
  ForEachInSubtree(manager->OwnRoot(), [&](DiskItem* item) {
    if (item != manager->OwnRoot()) items.push_back(item);
  });
  for (auto _ : state) {
    for (DiskItem* item : items) {
      if (lookup(*manager, item) != item) state.SkipWithError("lookup missed");
    }
  }
  // Divides by the items really looked up, not by the size asked for.
  PerItem(state, items.size());
}

void BM_FindByPath(benchmark::State& state) {
  // The time includes building each path with GetItemPath as well as finding it.
  LookUpEveryItem(state, [&](CKxDiskDataManager& m, DiskItem* item) { return m.FindByPath(m.GetItemPath(item)); });
}

void BM_FindByKeyOrId(benchmark::State& state) {
  LookUpEveryItem(state, [](CKxDiskDataManager& m, DiskItem* item) {
    return item->IsDirectory() ? m.FindDir(item->DirId()) : m.FindFile(item->localKey);
  });
}

void BM_SaveLocalList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Store store;
  auto manager = store.Manager();
  manager->ApplyRootListing(BigListing(n));
  for (auto _ : state) {
    if (!manager->SaveLocalList()) state.SkipWithError("save failed");
  }
  PerItem(state, n);
}

void BM_LoadLocalList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Store store;
  auto manager = store.Manager();
  manager->ApplyRootListing(BigListing(n));
  // Writes the list once, untimed, so that each pass has something to load.
  manager->SaveLocalList();
  for (auto _ : state) {
    // Declared inside the loop so that each load starts from an empty listing; freeing the loaded
    // one is therefore part of the time.
    uint32_t stamp = 0;
    DiskListing listing;
    if (!manager->LoadLocalList(&stamp, &listing)) state.SkipWithError("load failed");
  }
  PerItem(state, n);
}

// The millisecond unit applies to the time columns; per_item is a counter and stays in seconds.
BENCHMARK(BM_ApplyRootListing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByPath)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByKeyOrId)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLocalList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLocalList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx::test
