/*
 * Exercises a list of event handlers whose entries are tied to the lifetime of their listeners. A
 * registration pairs a key pointer with an alive marker, and a firing walks from the newest entry
 * to the oldest, passing over those that were removed or whose marker has died. Such entries stay
 * linked until a firing drops them, so the tests fire first and then look at LinkedCount. The
 * later tests change the list from inside a handler, probe the lock during the last call, and fire
 * from a second thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventsource.h"

namespace kx {
namespace {

struct Listener {
  explicit Listener(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  void OnEvent(int value) { log->push_back(name + ":" + std::to_string(value)); }
  void OnOther(int value) { log->push_back(name + "/other:" + std::to_string(value)); }
  // Borrowed, and shared by the listeners of a test, so that one log shows the order of calls
  // across them.
  std::vector<std::string>* log;
  std::string name;
  // Declared last and therefore destroyed first: the marker already reads as dead while the other
  // members are being torn down.
  AliveMarker alive;
};

TEST(AliveMarker, ReadsAsNumberSignsWhileAliveAndClearsOnDestruction) {
  // Shared ownership keeps the token readable after the marker that handed it out is gone.
  std::shared_ptr<const AliveToken> token;
  {
    AliveMarker marker;
    token = marker.Token();
    EXPECT_TRUE(token->IsAlive());
  }
  EXPECT_FALSE(token->IsAlive());
  static_assert(AliveToken::kAliveWord == 0x2323232323232323ull, "'#' is 0x23");
}

TEST(EventSource, NewestListenerIsCalledFirst) {
  std::vector<std::string> log;
  Listener a(&log, "a"), b(&log, "b"), c(&log, "c");
  EventSource<int> source;
  source.Register(&a, &Listener::OnEvent, a.alive);
  source.Register(&b, &Listener::OnEvent, b.alive);
  source.Register(&c, &Listener::OnEvent, c.alive);
  source.Fire(7);
  EXPECT_EQ(log, (std::vector<std::string>{"c:7", "b:7", "a:7"}));
}

TEST(EventSource, DestroyedListenerIsSkippedAndUnlinked) {
  std::vector<std::string> log;
  Listener a(&log, "a");
  EventSource<int> source;
  source.Register(&a, &Listener::OnEvent, a.alive);
  {
    // Heap-allocated so that AddressSanitizer sees any touch of the freed listener.
    auto gone = std::make_unique<Listener>(&log, "gone");
    source.Register(gone.get(), &Listener::OnEvent, gone->alive);
  }
  // Destroying the listener only ended its marker; the entry stays linked until the firing below.
  ASSERT_EQ(source.LinkedCount(), 2u);
  source.Fire(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
  EXPECT_EQ(source.LinkedCount(), 1u);
}

TEST(EventSource, RemovedRegistrationIsUnlinkedAtTheNextFiring) {
  std::vector<std::string> log;
  Listener a(&log, "a"), b(&log, "b");
  EventSource<int> source;
  source.Register(&a, &Listener::OnEvent, a.alive);
  // The second handler on the same listener tells removal by listener and handler apart from
  // removal by listener alone.
  source.Register(&a, &Listener::OnOther, a.alive);
  source.Register(&b, &Listener::OnEvent, b.alive);

  struct Case {
    const char* what;
    std::function<void()> remove;
    std::vector<std::string> expected;
    size_t linked;
  };
  // The cases run in this order on one source, each starting from what the one before left: three
  // entries become two, then one. The fired value grows along with them, hence "a:1" and then
  // "a:2".
  Case cases[] = {
      {"by listener and handler", [&] { source.Remove(&a, &Listener::OnOther); }, {"b:1", "a:1"}, 2},
      {"by listener", [&] { source.Remove(&b); }, {"a:2"}, 1},
  };
  int value = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    c.remove();
    source.Fire(value++);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(source.LinkedCount(), c.linked);
  }
}

TEST(EventSource, ListenerThatRemovesItselfWhileFiringIsNotCalledAgain) {
  EventSource<int> source;
  AliveMarker marker;
  int selfCalls = 0, otherCalls = 0;
  // The tags serve only as distinct addresses to register and remove by; their values are not
  // read.
  int tag = 0, otherTag = 0;
  // Registered first and so called second: its count shows that the walk goes on past an entry
  // that removed itself.
  source.Register(&otherTag, [&](int) { ++otherCalls; }, marker);
  source.Register(&tag, [&](int) {
    ++selfCalls;
    source.Remove(&tag);
  }, marker);
  source.Fire(1);
  source.Fire(2);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(otherCalls, 2);
  EXPECT_EQ(source.LinkedCount(), 1u);
}

TEST(EventSource, ListenerMayRegisterAndFireAgainDuringAFiring) {
  EventSource<int> source;
  AliveMarker marker;
  std::vector<int> seen;
  int first = 0, late = 0, last = 0;
  // The offsets tell the handlers apart in the results: 100 marks this one, 200 the late one, and
  // a bare value the first.
  source.Register(&last, [&](int v) { seen.push_back(100 + v); }, marker);
  source.Register(&first, [&](int v) {
    seen.push_back(v);
    if (v == 1) {
      // The new entry goes in at the newest end, behind the point the outer walk has reached. The
      // nested firing calls it, giving 202, but the outer one does not, so no 201 appears.
      source.Register(&late, [&](int w) { seen.push_back(200 + w); }, marker);
      source.Remove(&first);
      source.Fire(2);  // nested: must not free nodes the outer walk stands on
    }
  }, marker);
  source.Fire(1);
  // Nested firing: late(2), first is flagged so skipped, last(2); then the outer walk goes on to last(1).
  EXPECT_EQ(seen, (std::vector<int>{1, 202, 102, 101}));
  seen.clear();
  source.Fire(3);
  // The first handler is gone for good, and the late one, being newer, comes before the last.
  EXPECT_EQ(seen, (std::vector<int>{203, 103}));
  EXPECT_EQ(source.LinkedCount(), 2u);
}

TEST(EventSource, LastLiveRegistrationRunsWithTheLockReleased) {
  // Registrations oldest first; the oldest ones may be gone by the time of the firing.
  enum State { kLive, kRemoved, kDestroyed };
  struct Case {
    const char* what;
    std::vector<State> registrations;
    size_t lastLive;  // index of the oldest live registration, the one called last
  };
  const Case cases[] = {
      {"one live", {kLive}, 0},
      {"all live", {kLive, kLive, kLive}, 0},
      {"oldest destroyed", {kDestroyed, kLive, kLive}, 1},
      {"oldest removed", {kRemoved, kLive}, 1},
      {"gone ones at the end and between live ones", {kDestroyed, kRemoved, kLive, kDestroyed, kLive}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventSource<int> source;
    // Held by pointer so that a single marker can be destroyed while the others stay alive.
    std::vector<std::unique_ptr<AliveMarker>> markers;
    // Sized once, before the loop: the element addresses are the registration keys and must not
    // move.
    std::vector<int> tags(c.registrations.size());
    std::vector<size_t> called;
    bool lockFree = false;
    for (size_t i = 0; i < c.registrations.size(); ++i) {
      markers.push_back(std::make_unique<AliveMarker>());
      source.Register(&tags[i], [&, i](int) {
        called.push_back(i);
        if (i != c.lastLive) return;
        // Another thread can take the lock only if this call runs outside it. A timed attempt,
        // so that a held lock fails the test instead of hanging it.
        std::thread t([&] { lockFree = source.LockFreeWithin(std::chrono::seconds(2)); });
        // Joining inside the handler makes the probe finish while this call is still running,
        // which is the moment under test.
        t.join();
      }, *markers[i]);
    }
    size_t live = 0;
    for (size_t i = 0; i < c.registrations.size(); ++i) {
      if (c.registrations[i] == kRemoved) source.Remove(&tags[i]);
      if (c.registrations[i] == kDestroyed) markers[i].reset();
      live += c.registrations[i] == kLive ? 1 : 0;
    }
    // For the case with five registrations, the walk calls 4 and then 2. Index 2 is the last live
    // one although two dead entries still follow it.
    source.Fire(0);
    ASSERT_EQ(called.size(), live);
    EXPECT_EQ(called.back(), c.lastLive);
    EXPECT_TRUE(lockFree) << "the last live handler runs unlocked";
    EXPECT_EQ(source.LinkedCount(), live) << "gone registrations are unlinked";
  }
}

TEST(EventSource, ConcurrentFiringAndRegistrationIsSafe) {
  EventSource<int> source;
  std::atomic<int> calls{0};
  std::vector<std::unique_ptr<AliveMarker>> markers;
  for (int i = 0; i < 4; ++i) markers.push_back(std::make_unique<AliveMarker>());
  // These four markers outlive the firing thread, so their handlers must run in each firing.
  for (auto& m : markers) source.Register(m.get(), [&](int) { ++calls; }, *m);
  std::thread firer([&] {
    for (int i = 0; i < 2000; ++i) source.Fire(i);
  });
  for (int i = 0; i < 200; ++i) {
    auto m = std::make_unique<AliveMarker>();
    source.Register(m.get(), [&](int) { ++calls; }, *m);
  }  // each marker dies at once; its registration must just be dropped
  firer.join();
  // Markers may have died after the other thread's final walk. One more firing after the join
  // drops those entries, and only then are the counts settled.
  source.Fire(0);
  EXPECT_EQ(source.Count(), 4u);
  EXPECT_EQ(source.LinkedCount(), 4u);
  // A lower bound: the four lasting handlers account for 8000 calls in the thread, and a
  // short-lived one may add more if a firing catches it before its marker dies.
  EXPECT_GE(calls.load(), 4 * 2000);
}

}  // namespace
}  // namespace kx
