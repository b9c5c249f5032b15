/*
 * Checks how commands pass from the frame window to the target behind it, and how their states
 * reach menus. The frame answers from its states map first, and what it does not know goes on to
 * the next target. Menu tests send the window messages that Windows would send, then read the
 * result from the recorded commands or the menu itself. Idle updates are posted, so those tests
 * must pump the queue before counting.
 */
#include <gtest/gtest.h>

#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "ui/cmdtarget.h"

namespace kx {
namespace {

// A pane behind the frame: it knows its own commands.
class Pane : public CommandTarget {
 public:
  std::vector<UINT> done;

 protected:
  bool OnCommandId(UINT id) override {
    if (id != 22790 && id != 22796) return false;
    done.push_back(id);
    return true;
  }
  // True means the command is known, even when it comes out disabled: 22796 returns true with
  // enabled false, while 22815 returns false.
  bool OnUpdateCommand(CommandState& s) override {
    if (s.id != 22790 && s.id != 22796) return false;
    s.enabled = s.id == 22790;
    return true;
  }
};

TEST(CommandRouting, FrameFirstThenPaneThenDisabled) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  Pane pane;
  frame.SetNextCommandTarget(&pane);
  frame.states[22791] = Enabled(true);
  struct Case {
    UINT id;
    bool routed;
    bool enabled;
  };
  const Case cases[] = {
      {22791, true, true},    // the frame's own
      {22790, true, true},    // the pane's, enabled
      {22796, true, false},   // the pane's, disabled by its rule
      {22815, false, false},  // no target knows it: disabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(frame.QueryCommand(c.id).enabled, c.enabled);
    EXPECT_EQ(frame.QueryCommand(c.id).known, c.routed);
    EXPECT_EQ(frame.RouteCommand(c.id), c.routed);
  }
  // Routing does not look at the enabled flag: the disabled 22796 still reaches the pane, so its
  // list holds two numbers. The unknown 22815 appears in neither list.
  EXPECT_EQ(frame.commands, std::vector<UINT>({22791}));
  EXPECT_EQ(pane.done, std::vector<UINT>({22790, 22796}));
}

TEST(CommandRouting, MenuCommandMessageReachesTheTarget) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  frame.states[22803] = Enabled(true);
  SendMessageA(frame.hwnd(), WM_COMMAND, MAKEWPARAM(22803, 0), 0);
  SendMessageA(frame.hwnd(), WM_COMMAND, MAKEWPARAM(22804, 0), 0);  // unknown: nothing happens
  EXPECT_EQ(frame.commands, std::vector<UINT>({22803}));
}

TEST(CommandRouting, MenuItemsFollowEnablingAndChecks) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  frame.states[22803] = Enabled(true, true);
  frame.states[22804] = Enabled(true);
  frame.states[22805] = Enabled(false);
  HMENU menu = CreatePopupMenu();
  for (UINT id : {22803u, 22804u, 22805u, 22806u}) AppendMenuA(menu, MF_STRING, id, "x");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  SendMessageA(frame.hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  struct Case {
    UINT id;
    bool grayed;
    bool checked;
  };
  // 22806 is in the menu but has no entry in the frame's states, so it is grayed just like 22805,
  // which is explicitly disabled.
  const Case cases[] = {{22803, false, true}, {22804, false, false}, {22805, true, false}, {22806, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const UINT state = GetMenuState(menu, c.id, MF_BYCOMMAND);
    EXPECT_EQ((state & MF_GRAYED) != 0, c.grayed);
    EXPECT_EQ((state & MF_CHECKED) != 0, c.checked);
  }
  DestroyMenu(menu);
}

TEST(IdleUpdate, RequestsMergeIntoOneUpdateOfTheWholeTree) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  ToolBar bar;
  ASSERT_TRUE(bar.Create(frame.hwnd(), 153, ToolBar::Edge::Top, &frame));
  // Asked for from a child, the update runs once at the frame.
  RequestIdleUpdate(bar.hwnd());
  RequestIdleUpdate(frame.hwnd());
  RequestIdleUpdate(bar.hwnd());
  PumpPending();
  EXPECT_EQ(frame.idleUpdates, 1);
  // A request made after the merged update must count again, which shows that the mark of a
  // waiting request was cleared.
  RequestIdleUpdate(frame.hwnd());
  PumpPending();
  EXPECT_EQ(frame.idleUpdates, 2);
}

}  // namespace
}  // namespace kx
