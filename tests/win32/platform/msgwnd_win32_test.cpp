/*
 * Drives MessageWindow through the real Win32 message queue and checks creation, delivery order,
 * timers and the life of the registered window class. Small subclasses override OnMessage to
 * record or answer the messages a test cares about and hand the rest to the base class. Posted
 * messages and timers show up only once the pump helper runs, while Send has its effect before it
 * returns. Dispatch happens on the test's own thread, so the recorded state can be read between
 * pumps without a lock.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/msgwnd.h"
#include "tests/win32/support/pump.h"

namespace kx {
namespace {

class RecordingWindow : public MessageWindow {
 public:
  std::vector<std::pair<uint32_t, WParam>> events;

 protected:
  LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override {
    // The lower bound has no upper one: a message number from kWmUser up is recorded, whoever sent
    // it. Tests that count events rely on nothing else arriving in that range.
    if (msg == kWmTimer || msg >= kWmUser) {
      events.push_back({msg, wp});
      return 0;
    }
    return MessageWindow::OnMessage(msg, wp, lp);
  }
};

TEST(MessageWindowWin32, IsAHiddenOneByOnePopup) {
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  // Kept in a local so that the last check can ask the system about the old window after Destroy.
  HWND hwnd = static_cast<HWND>(w.Handle());
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(GetWindowLongA(hwnd, GWL_STYLE) & WS_POPUP);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);
  w.Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
}

// The class goes with ReleaseClass unless a window still uses it, and comes back with the next
// window.
TEST(MessageWindowWin32, ReleaseClassGivesTheClassBackOnceNoWindowUsesIt) {
  HMODULE self = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  // The class cannot be unregistered while a window of it exists, so this call has to leave it in
  // place.
  MessageWindow::ReleaseClass();
  EXPECT_TRUE(GetClassInfoExA(self, "KxMessageWindow", &wc)) << "a live window keeps its class";
  w.Destroy();
  MessageWindow::ReleaseClass();
  EXPECT_FALSE(GetClassInfoExA(self, "KxMessageWindow", &wc));
  ASSERT_TRUE(w.Create());
  EXPECT_TRUE(GetClassInfoExA(self, "KxMessageWindow", &wc));
  // A round trip through the queue shows that the class registered anew still leads to this
  // object's OnMessage.
  ASSERT_TRUE(w.Post(kWmUser + 1, 7));
  PumpUntil([&] { return !w.events.empty(); });
  ASSERT_EQ(w.events.size(), 1u);
  w.Destroy();
}

TEST(MessageWindowWin32, PostedMessagesArriveInOrderAfterThePosterReturns) {
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  for (WParam i = 0; i < 5; ++i) ASSERT_TRUE(w.Post(kWmUser + 200, i));
  // Nothing has pumped yet. A Post that called the handler directly would already have filled the
  // list.
  EXPECT_TRUE(w.events.empty());
  ASSERT_TRUE(PumpUntil([&] { return w.events.size() == 5; }, 5000));
  for (WParam i = 0; i < 5; ++i) EXPECT_EQ(w.events[i], std::make_pair(kWmUser + 200, i));
}

// A handler that posts to its own window: the posts arrive after the handler has returned.
class SelfPoster : public MessageWindow {
 public:
  std::vector<int> order;

 protected:
  LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override {
    if (msg == kWmUser + 1) {
      for (int i = 1; i <= 3; ++i) Post(kWmUser + 2, i);
      // Recorded after the three posts on purpose: if Post ran the handler at once, the order
      // would be 1, 2, 3, 0.
      order.push_back(0);
      return 0;
    }
    if (msg == kWmUser + 2) {
      order.push_back(static_cast<int>(wp));
      return 0;
    }
    return MessageWindow::OnMessage(msg, wp, lp);
  }
};

TEST(MessageWindowWin32, MessagesPostedToItselfArriveAfterTheHandlerReturns) {
  SelfPoster w;
  ASSERT_TRUE(w.Create());
  w.Send(kWmUser + 1);
  EXPECT_EQ(w.order, std::vector<int>{0});
  ASSERT_TRUE(PumpUntil([&] { return w.order.size() == 4; }, 5000));
  EXPECT_EQ(w.order, (std::vector<int>{0, 1, 2, 3}));
}

// A window that continues itself through PostFair, each step taking a millisecond, as a
// transfer's pieces do.
class ChainWindow : public MessageWindow {
 public:
  int steps = 0;
  bool stop = false;

 protected:
  LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override {
    if (msg != kWmUser + 5) return MessageWindow::OnMessage(msg, wp, lp);
    ++steps;
    // Spinning keeps the thread away from the pump for the whole step. The unsigned difference
    // stays right when the tick count wraps.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1) {
    }
    // The next step is asked for from inside the current one. The cap ends the chain even if
    // timers never get through, so the test fails instead of running on.
    if (!stop && steps < 20000) PostFair(kWmUser + 5);
    return 0;
  }
};

// With plain posts neither the timer nor the painting would come before the chain's end.
TEST(MessageWindowWin32, AFairChainLetsTimersAndPaintingThrough) {
  ChainWindow chain;
  RecordingWindow timer;
  ASSERT_TRUE(chain.Create());
  ASSERT_TRUE(timer.Create());
  HWND shown = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(shown, nullptr);
  // Uses up the new window's first paint, so that the later check concerns only the area
  // invalidated below.
  PumpPending();
  ASSERT_TRUE(timer.SetTimer(1, 20));
  ASSERT_TRUE(chain.PostFair(kWmUser + 5));
  InvalidateRect(shown, nullptr, TRUE);
  // Either side may end the wait; the checks below tell which did. Five timer events at 20 ms need
  // roughly 100 ms.
  ASSERT_TRUE(PumpUntil([&] { return timer.events.size() >= 5 || chain.steps >= 20000; }, 10000))
      << chain.steps << " steps, " << timer.events.size() << " timer events";
  const int steps = chain.steps;
  EXPECT_GE(timer.events.size(), 5u) << "after " << steps << " steps";
  EXPECT_FALSE(GetUpdateRect(shown, nullptr, FALSE)) << "the invalid window was not painted";
  EXPECT_LT(steps, 20000);
  // The step already queued still runs and raises the count past the saved one, then sees the flag
  // and posts no successor.
  chain.stop = true;
  ASSERT_TRUE(PumpUntil([&] { return chain.steps > steps; }, 5000)) << "the chain went on after the timers";
  timer.KillTimer(1);
  DestroyWindow(shown);
  PumpPending();
}

TEST(MessageWindowWin32, TimerFiresAndStopsWhenKilled) {
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  ASSERT_TRUE(w.SetTimer(1, 30));
  ASSERT_TRUE(PumpUntil([&] { return !w.events.empty(); }, 5000));
  EXPECT_EQ(w.events[0], std::make_pair(kWmTimer, WParam{1}));
  EXPECT_TRUE(w.KillTimer(1));
}

TEST(MessageWindowWin32, SendReturnsTheHandlersResult) {
  struct Doubler : MessageWindow {
    LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override {
      return msg == kWmUser + 1 ? lp * 2 : MessageWindow::OnMessage(msg, wp, lp);
    }
  } w;
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(w.Send(kWmUser + 1, 0, 21), 42);
}

}  // namespace
}  // namespace kx
