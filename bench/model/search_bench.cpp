// The disk search at 100,000 names: the pattern alone over every name, and a whole search of a
// 100,000-item tree from the command (the snapshot on the UI thread) to the last result on the
// loop. "per_item" is the time of one name or item.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "model/disksearch.h"
#include "model/namepattern.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

// The rate flag multiplies items by the iteration count and divides by the elapsed time; kInvert
// then turns items per second into seconds per item. With 100000 items and 2 ms an iteration, that
// shows as 20 ns.
void PerItem(benchmark::State& state, size_t items) {
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Names are fixed by i alone, so runs are comparable: 0 gives "报告文件0.TXT", 1 gives "Report_1.doc",
// 3 gives "报告文件3.doc".
std::string NameOf(size_t i) {
  static const std::string chinese = Gbk("报告文件");
  return (i % 3 == 0 ? chinese : std::string("Report_")) + std::to_string(i) + (i % 2 ? ".doc" : ".TXT");
}

// The tree the model benchmarks use: a folder every tenth item, files spread over them.
std::unique_ptr<DiskItem> BigTree(size_t items) {
  auto root = std::make_unique<DiskItem>();
  root->name = "root";
  std::vector<DiskItem*> dirs{root.get()};
  for (size_t i = 0; i < items; ++i) {
    // The parent is picked before this item can join dirs, so no folder can become its own
    // ancestor. For i = 1, dirs holds the root and item 0, and 7919 % 2 = 1 selects item 0.
    DiskItem* parent = dirs[(i * 7919) % dirs.size()];
    auto item = std::make_unique<DiskItem>();
    item->name = NameOf(i);
    item->parent = parent;
    if (i % 10 == 0) {
      // Take the raw pointer before the move below empties item; it stays valid because the heap
      // object itself does not move.
      dirs.push_back(item.get());
      parent->subDirs.push_back(std::move(item));
    } else {
      item->kindFlags = 0;
      parent->files.push_back(std::move(item));
    }
  }
  return root;
}

// Names and matcher are built before the timed loop, so only matching is measured.
void BM_PatternOverNames(benchmark::State& state, const char* text) {
  std::vector<std::string> names;
  for (size_t i = 0; i < 100000; ++i) names.push_back(NameOf(i));
  const SearchMatcher matcher(Gbk(text));
  size_t hits = 0;
  for (auto _ : state) {
    for (const std::string& n : names) hits += matcher.Matches(n);
  }
  benchmark::DoNotOptimize(hits);
  PerItem(state, names.size());
}
BENCHMARK_CAPTURE(BM_PatternOverNames, word, "doc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternOverNames, alternatives, "xls,ppt 文件9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternOverNames, fragments_and_all, "rep*99*txt+report")->Unit(benchmark::kMillisecond);

class TreeReceiver : public SearchReceiver {
 public:
  explicit TreeReceiver(const DiskItem* top) : top_(top) {}
  // Each entry's id is the item's address, so the tree must outlive any use of the ids.
  bool SearchSnapshot(int32_t, std::vector<SearchEntry>* walk) override {
    ForEachInWalkOrder(top_, [&](const DiskItem& item) {
      walk->push_back({item.name, item.IsDirectory(), reinterpret_cast<uintptr_t>(&item)});
    });
    return true;
  }
  void SearchFound(std::vector<SearchEntry>& hits, int) override { found += hits.size(); }
  void SearchFinished() override { done = true; }
  size_t found = 0;
  bool done = false;

 private:
  const DiskItem* top_;
};

void BM_WholeSearch(benchmark::State& state, const char* text) {
  MessageLoop& loop = MessageLoop::Instance();
  loop.SetClock(MessageLoop::Clock::kReal);
  const auto tree = BigTree(100000);
  // Locals are destroyed in reverse order, so the runner goes before the receiver and tree it
  // depends on.
  TreeReceiver receiver(tree.get());
  DiskSearchRunner runner(&receiver);
  for (auto _ : state) {
    // Left true from the previous iteration, this would end RunUntil before the new search had
    // finished.
    receiver.done = false;
    runner.Begin(Gbk(text), true);
    loop.RunUntil([&] { return receiver.done; }, 60000);
    if (!receiver.done) state.SkipWithError("the search did not finish");
  }
  // The 100000 generated items plus the root.
  PerItem(state, 100001);
}
// Wall-clock time counts time spent waiting in the loop, which CPU time would miss.
BENCHMARK_CAPTURE(BM_WholeSearch, every_item, "*.*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeSearch, word, "doc")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx
