/*
 * Drives the POSIX message loop through real MessageWindow objects and checks delivery order,
 * timers, window lifetime, worker-thread posts and socket events. Messages and timer firings end
 * up in a window's OnMessage, which records them with the loop's time. The loop is a singleton
 * shared by the tests and runs on a virtual clock, so time checks are relative to the moment a
 * test starts. Nothing posted is delivered until a test runs the loop or advances its clock; Send
 * alone calls the handler directly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/msgwnd.h"
#include "platform/posix/messageloop.h"
#include "tests/support/trace_recorder.h"

namespace kx {
namespace {

// One delivered message with the loop time at which it arrived. For kWmTimer, wp is the timer's
// id.
struct Event {
  uint32_t msg;
  WParam wp;
  uint64_t at;
  bool operator==(const Event& o) const { return msg == o.msg && wp == o.wp && at == o.at; }
};

// Records each message before reacting to it, so a message whose handler throws is still in the
// list. Two message numbers have fixed behaviour: kWmUser + 1 returns twice its lp, kWmUser + 99
// throws.
class RecordingWindow : public MessageWindow {
 public:
  std::vector<Event> events;
  // Optional hook, run inside the handler, with which a test posts messages or kills timers from
  // there.
  std::function<void(uint32_t, WParam)> onMessage;

 protected:
  LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override {
    events.push_back({msg, wp, MessageLoop::Instance().NowMs()});
    if (onMessage) onMessage(msg, wp);
    if (msg == kWmUser + 99) throw std::runtime_error("handler failure");
    return msg == kWmUser + 1 ? lp * 2 : MessageWindow::OnMessage(msg, wp, lp);
  }
};

class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop().SetClock(MessageLoop::Clock::kVirtual);
    // Messages left in the shared loop by an earlier test are delivered now, before this test's
    // window exists.
    loop().RunUntilIdle();
    ASSERT_TRUE(w.Create());
  }
  static MessageLoop& loop() { return MessageLoop::Instance(); }
  uint64_t Start() const { return loop().NowMs(); }
  RecordingWindow w;
};

TEST_F(MessageLoopTest, PostedMessagesArriveInOrderAfterThePosterReturns) {
  for (WParam i = 0; i < 5; ++i) ASSERT_TRUE(w.Post(kWmUser + 10, i));
  EXPECT_TRUE(w.events.empty()) << "a post must not run inside the poster";
  loop().RunUntilIdle();
  ASSERT_EQ(w.events.size(), 5u);
  for (WParam i = 0; i < 5; ++i) EXPECT_EQ(w.events[i].wp, i);
}

TEST_F(MessageLoopTest, MessagesPostedToItselfArriveAfterTheHandlerReturns) {
  std::vector<int> order;
  w.onMessage = [&](uint32_t msg, WParam wp) {
    if (msg == kWmUser + 30) {
      for (int i = 1; i <= 3; ++i) w.Post(kWmUser + 31, i);
      order.push_back(0);
    } else if (msg == kWmUser + 31) {
      order.push_back(static_cast<int>(wp));
    }
  };
  w.Send(kWmUser + 30);
  // Send ran the handler to its end, so 0 is there; the three messages it posted are still queued.
  EXPECT_EQ(order, std::vector<int>{0});
  loop().RunUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// Work that continues itself through PostFair leaves plain posts and due timers their turn,
// as a transfer must leave the window's timers their rhythm.
TEST_F(MessageLoopTest, AFairChainRunsAfterPlainPostsAndEveryDueTimer) {
  constexpr uint32_t kChain = kWmUser + 40, kPlain = kWmUser + 41;
  RecordingWindow other;
  ASSERT_TRUE(other.Create());
  std::vector<std::string> order;
  w.onMessage = [&](uint32_t msg, WParam wp) {
    if (msg == kChain) {
      order.push_back("chain" + std::to_string(wp));
      if (wp < 3) w.PostFair(kChain, wp + 1);
    } else if (msg == kPlain) {
      order.push_back("plain");
    } else if (msg == kWmTimer) {
      order.push_back("timer" + std::to_string(wp));
      // The first timer starts the chain while the second is due at the same moment.
      if (wp == 1) {
        w.PostFair(kChain, 1);
        other.Post(kPlain);
      }
    }
  };
  other.onMessage = w.onMessage;
  // Both timers fall due at the same moment. Timer 1 queues the chain and a plain post; the post
  // goes before timer 2, and the chain starts once both are done.
  ASSERT_TRUE(w.SetTimer(1, 10));
  ASSERT_TRUE(other.SetTimer(2, 10));
  loop().AdvanceBy(10);
  // The timers repeat, so they are stopped before the second part runs the loop again.
  w.KillTimer(1);
  other.KillTimer(2);
  EXPECT_EQ(order, (std::vector<std::string>{"timer1", "plain", "timer2", "chain1", "chain2", "chain3"}));

  // A fair message waits in the queue like any other and overtakes nothing posted after it.
  order.clear();
  // Starting at 3 makes a chain of one link, as the handler goes on only below 3. Although posted
  // first, it arrives after the plain message.
  ASSERT_TRUE(w.PostFair(kChain, 3));
  ASSERT_TRUE(w.Post(kPlain));
  EXPECT_EQ(loop().PendingMessages(), 2u);
  loop().RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"plain", "chain3"}));
  EXPECT_EQ(loop().PendingMessages(), 0u);
}

TEST_F(MessageLoopTest, SendRunsNowAndReturnsTheResult) {
  EXPECT_EQ(w.Send(kWmUser + 1, 0, 21), 42);
  // The loop has not run, so the one event comes from Send itself.
  EXPECT_EQ(w.events.size(), 1u);
}

TEST_F(MessageLoopTest, HandlerExceptionStopsAtTheWindowBoundaryAndIsTraced) {
  TraceRecorder trace;
  // A handler that throws gives the sender the result 0 instead of the exception.
  EXPECT_EQ(w.Send(kWmUser + 99), 0);
  w.Post(kWmUser + 99);
  w.Post(kWmUser + 10, 7);
  EXPECT_NO_THROW(loop().RunUntilIdle());
  // The message queued behind the failing one is still delivered, so one failure does not stop the
  // loop.
  EXPECT_EQ(w.events.back().wp, 7u);
  const std::vector<std::string> lines = trace.Lines();
  // One line for the sent message and one for the posted one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(std::to_string(kWmUser + 99)), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("handler failure"), std::string::npos) << lines[0];
}

TEST_F(MessageLoopTest, TimersFireInVirtualTimeOrder) {
  const uint64_t t0 = Start();
  w.SetTimer(1, 5000);
  w.SetTimer(2, 17000);
  w.SetTimer(3, 1000);
  // One large step must still fire each timer at its own time: within 35 s timer 3 fires every
  // second and timer 1 every five. At 5000, where both are due, timer 1 comes first.
  loop().AdvanceBy(35000);
  std::vector<Event> expected = {
      {kWmTimer, 3, t0 + 1000},  {kWmTimer, 3, t0 + 2000},  {kWmTimer, 3, t0 + 3000},  {kWmTimer, 3, t0 + 4000},
      {kWmTimer, 1, t0 + 5000},  {kWmTimer, 3, t0 + 5000},
  };
  ASSERT_GE(w.events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(w.events[i], expected[i]) << "event " << i;
  size_t idle = 0;
  for (const Event& e : w.events) idle += e.wp == 2 ? 1 : 0;
  EXPECT_EQ(idle, 2u) << "17 s timer fires at 17 s and 34 s";
  for (size_t i = 1; i < w.events.size(); ++i) EXPECT_LE(w.events[i - 1].at, w.events[i].at);
}

TEST_F(MessageLoopTest, KilledTimerNeverFires) {
  w.SetTimer(1, 100);
  w.SetTimer(2, 100);
  EXPECT_TRUE(w.KillTimer(1));
  // The second call finds no such timer and says so.
  EXPECT_FALSE(w.KillTimer(1));
  // A timer killed by the handler of another timer due at the same moment stays silent too.
  w.onMessage = [this](uint32_t msg, WParam wp) {
    if (msg == kWmTimer && wp == 2) {
      w.KillTimer(2);
      w.KillTimer(3);
    }
  };
  // The virtual clock has not moved since timer 2 was set, so both are due at 100 and timer 2 is
  // served first.
  w.SetTimer(3, 100);
  loop().AdvanceBy(1000);
  for (const Event& e : w.events) {
    EXPECT_NE(e.wp, 1u);
    EXPECT_NE(e.wp, 3u);
  }
  EXPECT_EQ(w.events.size(), 1u) << "timer 2 killed itself and timer 3 on its first firing";
}

TEST_F(MessageLoopTest, SettingATimerAgainRestartsIt) {
  const uint64_t t0 = Start();
  w.SetTimer(1, 5000);
  loop().AdvanceBy(4000);
  w.SetTimer(1, 5000);
  // The clock ends at 9500. The first setting would have fired at 5000; the restarted one fires at
  // 4000 + 5000 = 9000, and its next turn is past the end.
  loop().AdvanceBy(5500);
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].at, t0 + 9000);
}

TEST_F(MessageLoopTest, DestroyedWindowGetsNoMessagesOrTimers) {
  RecordingWindow other;
  ASSERT_TRUE(other.Create());
  other.SetTimer(1, 10);
  other.Post(kWmUser + 5);
  WindowHandle gone = other.Handle();
  // A timer and a posted message are both outstanding here; destroying the window must discard the
  // two.
  other.Destroy();
  EXPECT_FALSE(other.Post(kWmUser + 5));
  loop().AdvanceBy(100);
  EXPECT_TRUE(other.events.empty());
  // A new window never takes over the old handle.
  RecordingWindow fresh;
  ASSERT_TRUE(fresh.Create());
  EXPECT_NE(fresh.Handle(), gone);
  // Had the handle been reused, this late message would reach the new window.
  MessageWindow::PostTo(gone, kWmUser + 6, 0, 0);
  loop().RunUntilIdle();
  EXPECT_TRUE(fresh.events.empty());
}

TEST_F(MessageLoopTest, PostFromWorkerThreadWakesTheLoop) {
  // The worker only posts. The event list is written by the handler on the loop's thread, so it
  // needs no lock.
  std::thread worker([this] { w.Post(kWmUser + 20, 1); });
  EXPECT_TRUE(loop().RunUntil([this] { return !w.events.empty(); }, 5000));
  worker.join();
  EXPECT_EQ(w.events[0].msg, kWmUser + 20);
}

TEST_F(MessageLoopTest, SocketReadinessIsReportedOnTheLoop) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string got;
  loop().WatchSocket(sv[0], MessageLoop::kReadable, [&](int fd, unsigned ev) {
    if (!(ev & MessageLoop::kReadable)) return;
    char buf[16];
    ssize_t n = read(fd, buf, sizeof buf);
    // A stream socket may hand over the three bytes in parts, so they are collected until the
    // condition below holds.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  });
  ASSERT_EQ(write(sv[1], "abc", 3), 3);
  const uint64_t before = loop().NowMs();
  EXPECT_TRUE(loop().RunUntil([&] { return got == "abc"; }, 5000));
  EXPECT_EQ(loop().NowMs(), before) << "waiting for sockets leaves the virtual clock alone";
  // Unwatched before closing, because the system may give a closed descriptor's number to another
  // file. The callback also refers to locals of this test.
  loop().UnwatchSocket(sv[0]);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace kx
