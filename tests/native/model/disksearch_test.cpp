// The search's walks on the native loop: results in walk order and in batches, friends walked
// one after another as they become ready, and nothing of a stopped or replaced search arriving.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/disksearch.h"
#include "tests/native/model/itemtree.h"
#include "platform/posix/messageloop.h"

namespace kx {
namespace {

using testing_tree::AddDir;
using testing_tree::AddFile;

std::vector<SearchEntry> SnapshotOf(const DiskItem* top) {
  std::vector<SearchEntry> walk;
  ForEachInWalkOrder(top, [&](const DiskItem& item) {
    walk.push_back({item.name, item.IsDirectory(), reinterpret_cast<uintptr_t>(&item)});
  });
  return walk;
}

// Folders by owner (0: the own disk); an owner without a folder has none any more.
class Receiver : public SearchReceiver {
 public:
  bool SearchSnapshot(int32_t owner, std::vector<SearchEntry>* walk) override {
    snapshots.push_back(owner);
    auto at = folders.find(owner);
    if (at == folders.end()) return false;
    *walk = SnapshotOf(at->second);
    return true;
  }
  void SearchFound(std::vector<SearchEntry>& hits, int count) override {
    ++batches;
    for (const SearchEntry& h : hits) names.push_back(h.name);
    counts.push_back(count);
    if (onFound) onFound();
  }
  void SearchFinished() override { ++finished; }

  std::map<int32_t, const DiskItem*> folders;
  std::vector<int32_t> snapshots;
  std::vector<std::string> names;
  std::vector<int> counts;
  int batches = 0;
  int finished = 0;
  std::function<void()> onFound;
};

class DiskSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    loop().SetClock(MessageLoop::Clock::kVirtual);
    loop().RunUntilIdle();
    own.name = "own";
    DiskItem* docs = AddDir(&own, "docs");
    AddFile(docs, "a.doc");
    DiskItem* old = AddDir(docs, "old");
    AddFile(old, "b.doc");
    AddFile(docs, "c.txt");
    AddDir(&own, "pics");
    AddFile(&own, "d.doc");
    receiver.folders[0] = &own;
  }
  static MessageLoop& loop() { return MessageLoop::Instance(); }
  // Runs the loop until the runner has nothing left to do (a real bound, never reached).
  void Settle(DiskSearchRunner& runner) {
    loop().RunUntil([&] { return !runner.WorkerRunning() && loop().PendingMessages() == 0; }, 10000);
    loop().RunUntilIdle();
  }

  DiskItem own;
  Receiver receiver;
};

TEST_F(DiskSearchTest, WalkOrderIsTheTreesFoldersBeforeFilesAndEachFolderWithAllBelowIt) {
  std::vector<std::string> order;
  ForEachInWalkOrder(&own, [&](const DiskItem& i) { order.push_back(i.name); });
  EXPECT_EQ((std::vector<std::string>{"own", "docs", "old", "b.doc", "a.doc", "c.txt", "pics", "d.doc"}), order);
}

TEST_F(DiskSearchTest, TheOwnDiskIsWalkedFromItsRootAndTheSearchFinishesOnce) {
  DiskSearchRunner runner(&receiver);
  runner.Begin("doc", true);
  EXPECT_TRUE(receiver.names.empty()) << "results arrive through the loop, never inside Begin";
  Settle(runner);
  EXPECT_EQ((std::vector<std::string>{"docs", "b.doc", "a.doc", "d.doc"}), receiver.names);
  EXPECT_EQ(4, receiver.counts.back());
  EXPECT_EQ(1, receiver.finished);
  EXPECT_EQ(nullptr, runner.search()) << "the search is released when it finishes";
  EXPECT_FALSE(runner.WorkerRunning());

  runner.Begin("*.*", true);
  Settle(runner);
  EXPECT_EQ(4u + 8u, receiver.names.size()) << "a match-all text makes the root a result too";
  EXPECT_EQ("own", receiver.names[4]);
}

TEST_F(DiskSearchTest, FriendsAreWalkedOneAfterAnotherAsTheyBecomeReadyAndTheCountGrowsAcrossThem) {
  DiskItem alice, bob;
  alice.name = "alice";
  AddFile(&alice, "x.doc");
  bob.name = "bob";
  AddFile(&bob, "y.doc");
  AddFile(&bob, "z.doc");
  receiver.folders[7] = &alice;
  receiver.folders[8] = &bob;

  DiskSearchRunner runner(&receiver);
  runner.Begin("doc", true);
  // Scope 3: the own walk runs; alice is listed already, bob's listing is asked for, and a
  // friend whose folder went away is skipped.
  runner.AddPending(7);
  runner.AddPending(8);
  runner.AddPending(9);
  runner.FriendReady(9);
  runner.FriendReady(7);
  runner.FriendReady(42);  // nobody waits for it
  Settle(runner);
  EXPECT_EQ(0, receiver.finished) << "bob's listing is still awaited";
  EXPECT_EQ((std::vector<int32_t>{0, 9, 7}), receiver.snapshots);
  EXPECT_EQ(5, receiver.counts.back());
  ASSERT_NE(nullptr, runner.search());

  runner.FriendReady(8);
  Settle(runner);
  EXPECT_EQ(1, receiver.finished);
  EXPECT_EQ(7, receiver.counts.back());
  EXPECT_EQ("z.doc", receiver.names.back());
  EXPECT_EQ(3u, runner.walks());
}

TEST_F(DiskSearchTest, NothingOfAStoppedSearchReachesTheReceiver) {
  // A big walk, stopped from inside the first batch it delivers.
  DiskItem big;
  big.name = "big";
  for (int i = 0; i < 50000; ++i) AddFile(&big, "f" + std::to_string(i));
  receiver.folders[0] = &big;
  DiskSearchRunner runner(&receiver);
  receiver.onFound = [&] { runner.Stop(); };
  runner.Begin("*", true);
  Settle(runner);
  EXPECT_EQ(1, receiver.batches);
  EXPECT_EQ(0, receiver.finished);
  EXPECT_FALSE(runner.WorkerRunning());
  EXPECT_EQ(nullptr, runner.search());
  receiver.onFound = nullptr;

  // A walk that has posted everything, then a new search before the loop runs: the old
  // messages are dropped and the new search counts from 0.
  receiver.folders[0] = &own;
  receiver.names.clear();
  runner.Begin("doc", true);
  for (int i = 0; i < 10000 && loop().PendingMessages() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(2u, loop().PendingMessages()) << "the first walk's results and its end";
  runner.Begin("txt", true);
  Settle(runner);
  EXPECT_EQ((std::vector<std::string>{"c.txt"}), receiver.names);
  EXPECT_EQ(1, receiver.counts.back());
  EXPECT_EQ(1, receiver.finished);
}

TEST_F(DiskSearchTest, AStopForgetsTheFriendsAndAWorkerThatCannotStartBringsNothing) {
  DiskItem alice;
  alice.name = "alice.doc";
  receiver.folders[7] = &alice;
  DiskSearchRunner runner(&receiver);
  runner.Begin("doc", false);
  runner.AddPending(7);
  runner.Stop();
  runner.FriendReady(7);
  Settle(runner);
  EXPECT_TRUE(receiver.snapshots.empty());
  EXPECT_EQ(0u, runner.PendingCount());

  runner.failStart = [] { return true; };
  runner.Begin("doc", true);
  Settle(runner);
  EXPECT_TRUE(receiver.names.empty());
  EXPECT_EQ(0, receiver.finished) << "the search waits to be stopped";
  ASSERT_NE(nullptr, runner.search());
  runner.Stop();
}

TEST_F(DiskSearchTest, ResultsComeInBatchesAndTheRunnerGoingAwayLeavesNoThread) {
  DiskItem big;
  big.name = "big";
  for (int i = 0; i < 20000; ++i) AddFile(&big, "f" + std::to_string(i));
  receiver.folders[0] = &big;
  {
    DiskSearchRunner runner(&receiver);
    runner.Begin("*", true);
    Settle(runner);
    EXPECT_EQ(20001, receiver.counts.back());
    EXPECT_LT(receiver.batches, 20001 / 2) << "one message per result would flood the loop";
    runner.Begin("*", true);
  }  // destroyed with a walk running: joined, and its messages go nowhere
  loop().RunUntilIdle();
  EXPECT_EQ(20001, receiver.counts.back());
}

}  // namespace
}  // namespace kx
