/*
 * Exercises the layer that ties window handles to C++ objects: lookup by handle, exceptions in
 * handlers, notifications handed back to a child's object, superclassed and attached controls,
 * dialogs without a template, and class registration. Messages are sent synchronously, so their
 * results can be checked at once without a loop. Window classes belong to the process rather than
 * to a test, so the last test, which unregisters them, also shows that they can be registered
 * again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "tests/win32/ui/testframe.h"
#include "ui/dialog.h"
#include "ui/window.h"

namespace kx {
namespace {

// The first makes the handler throw. The second gets an answer that default handling would not
// give, since DefWindowProc returns 0 for messages in this range.
constexpr UINT kMsgThrow = WM_USER + 77;
constexpr UINT kMsgAnswer = WM_USER + 78;

class Thrower : public TestFrame {
 public:
  int finals = 0;
  bool reflected = false;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kMsgThrow) throw std::runtime_error("handler failed");
    if (msg == kMsgAnswer) return 42;
    return TestFrame::OnMessage(msg, wParam, lParam);
  }
  // Counted rather than flagged, so that a second call for the same window would show.
  void OnFinalMessage() override { ++finals; }
};

// A control object that takes its own notifications back from the parent.
class Reflecting : public Window {
 public:
  int notes = 0;

 protected:
  // Returning true ends the handling and makes *result the sender's answer. The 7 differs from the
  // default 0, so the test can tell that the answer came from here.
  bool OnReflected(UINT msg, WPARAM, LPARAM, LRESULT* result) override {
    if (msg != WM_NOTIFY) return false;
    ++notes;
    *result = 7;
    return true;
  }
};

TEST(WindowBase, ObjectIsFoundFromItsHandleFromCreationToTheEnd) {
  Thrower w;
  EXPECT_EQ(Window::FromHandle(nullptr), nullptr);
  ASSERT_TRUE(w.Open());
  HWND hwnd = w.hwnd();
  EXPECT_EQ(Window::FromHandle(hwnd), &w);
  // The second call must fail and leave the first window attached, as the messages sent to the old
  // handle below rely on it.
  EXPECT_FALSE(w.Open());  // one window per object
  EXPECT_EQ(SendMessageA(hwnd, kMsgAnswer, 0, 0), 42);
  // Nothing thrown inside leaves the window procedure; the default answer is given, and what
  // was thrown goes to the trace.
  std::vector<std::string> traced;
  // The sink holds a reference to a local vector, so it has to be removed before the test returns.
  // Taking it out right after the throwing message also keeps later trace lines out of the count.
  SetTraceSink([&traced](std::string_view line) { traced.emplace_back(line); });
  EXPECT_EQ(SendMessageA(hwnd, kMsgThrow, 0, 0), 0);
  SetTraceSink(nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_NE(traced[0].find("handler failed"), std::string::npos) << traced[0];
  EXPECT_TRUE(IsWindow(hwnd));
  w.Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(w.hwnd(), nullptr);
  // Destroy must deliver the final message exactly once.
  EXPECT_EQ(w.finals, 1);
}

TEST(WindowBase, ChildNotificationsGoToTheChildsObjectFirst) {
  TestFrame parent;
  ASSERT_TRUE(parent.Open());
  // Created directly through Windows, with no object and no control id, and bound to one only by
  // Attach.
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, parent.hwnd(), nullptr, nullptr, nullptr);
  Reflecting control;
  ASSERT_TRUE(control.Attach(child));
  // The id 5 matches no child, so the control can be found only through the handle in hwndFrom.
  NMHDR nm = {child, 5, NM_CLICK};
  EXPECT_EQ(SendMessageA(parent.hwnd(), WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&nm)), 7);
  EXPECT_EQ(control.notes, 1);
  // Destroying the control's window lets the object go by itself.
  DestroyWindow(child);
  // The object has to drop the handle, because Windows may later reuse its value for another
  // window.
  EXPECT_EQ(control.hwnd(), nullptr);
}

TEST(WindowBase, SuperclassKeepsTheBaseBehaviour) {
  ASSERT_TRUE(Window::RegisterSuperclass("KxTestButton", "BUTTON"));
  TestFrame parent;
  ASSERT_TRUE(parent.Open());
  Window button;
  ASSERT_TRUE(button.Create("KxTestButton", 0, WS_CHILD | BS_AUTOCHECKBOX, "x", RECT{0, 0, 80, 20}, parent.hwnd(), 9));
  // Only the BUTTON procedure keeps a check state, so reading it back shows that unhandled
  // messages still reach the base class.
  SendMessageA(button.hwnd(), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageA(button.hwnd(), BM_GETCHECK, 0, 0), BST_CHECKED);
  char text[8] = {};
  GetWindowTextA(button.hwnd(), text, sizeof text);
  EXPECT_STREQ(text, "x");
}

// Global because a window procedure is a plain function and cannot capture a test's locals.
int g_baseTimers = 0;
LRESULT CALLBACK CountTimers(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) ++g_baseTimers;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A control's own timers (a tip's show delay, a list's hover) must reach it through the layer.
TEST(WindowBase, ControlsKeepTheirOwnTimers) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CountTimers;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KxTestTimerControl";
  RegisterClassExA(&wc);
  ASSERT_TRUE(Window::RegisterSuperclass("KxTestTimerSuper", "KxTestTimerControl"));
  TestFrame parent;
  ASSERT_TRUE(parent.Open());
  // The control is reached in both ways the layer offers: here through a superclass, below by
  // attaching to an existing window.
  Window super;
  ASSERT_TRUE(super.Create("KxTestTimerSuper", 0, WS_CHILD, "", RECT{0, 0, 10, 10}, parent.hwnd(), 4));
  HWND plain =
      CreateWindowExA(0, "KxTestTimerControl", "", WS_CHILD, 0, 0, 10, 10, parent.hwnd(), nullptr, nullptr, nullptr);
  Window attached;
  ASSERT_TRUE(attached.Attach(plain));
  // Reset once both windows exist, so that only the two messages below count, one for each route.
  g_baseTimers = 0;
  SendMessageA(super.hwnd(), WM_TIMER, 1, 0);
  SendMessageA(plain, WM_TIMER, 1, 0);
  EXPECT_EQ(g_baseTimers, 2);
}

TEST(DialogBase, MissingTemplateIsAFailureNotARun) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  Dialog missing(9999);
  // -1 is a failure to run, distinct from a result that the dialog itself would end with.
  EXPECT_EQ(missing.DoModal(frame.hwnd()), -1);
  EXPECT_FALSE(missing.CreateModeless(frame.hwnd()));
  EXPECT_EQ(missing.hwnd(), nullptr);
}

TEST(WindowBase, ClassesGoAwayAtShutdownAndCanComeBack) {
  ASSERT_TRUE(Window::RegisterWindowClass("KxTestShortLived", 0, nullptr));
  ASSERT_TRUE(Window::RegisterSuperclass("KxTestShortLivedEdit", "EDIT"));
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "KxTestShortLived", &wc));
  // Windows refuses to unregister a class that still has a window, so this comes before the test
  // creates any.
  Window::UnregisterWindowClasses();
  EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "KxTestShortLived", &wc));
  EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "KxTestShortLivedEdit", &wc));
  // The next user registers them again.
  TestFrame frame;
  EXPECT_TRUE(frame.Open());
  // Open registers the frame's class itself, but a superclass must be registered again by its user
  // before Create can name it.
  ASSERT_TRUE(Window::RegisterSuperclass("KxTestShortLivedEdit", "EDIT"));
  Window edit;
  EXPECT_TRUE(edit.Create("KxTestShortLivedEdit", 0, WS_CHILD, "", RECT{0, 0, 50, 20}, frame.hwnd(), 3));
}

}  // namespace
}  // namespace kx
