#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "platform/textcodec.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "tests/win32/ui/tiles.h"
#include "ui/toolbar.h"
#include "ui/xpmenu.h"

namespace kx {
namespace {

// The upper bar of the disk frame: 0 is a separator, 22812 the chevron.
const std::vector<ToolButton> kUpperButtons = {{22793, 0}, {22794, 1}, {22795, 2}, {0, 0},     {22815, 3}, {22790, 4},
                                               {22820, 5}, {32848, 6}, {0, 0},     {22797, 7}, {22791, 8}, {22812, -1}};

class ToolBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open(700, 200));
    // Every command, the chevron included, starts as known and enabled; separators have id 0 and
    // are left out. A test then changes only the entries it is about.
    for (const ToolButton& b : kUpperButtons) {
      if (b.id) frame.states[b.id] = Enabled(true);
    }
    ASSERT_TRUE(bar.Create(frame.hwnd(), 153, ToolBar::Edge::Top, &frame));
    bar.SetImageLists(TileImages(11, false), TileImages(11, true));
    ASSERT_TRUE(bar.SetButtons(kUpperButtons));
    bar.SetDropDown(22797);
    bar.SetDropDown(22791);
  }
  // Sets the width while keeping the bar's own height, then pumps so that the layout is settled
  // before anything is read.
  void SizeBar(int width) {
    MoveWindow(bar.hwnd(), 0, 0, width, bar.Height(), TRUE);
    PumpPending();
  }
  // The sum of the widths of the first n buttons with every button shown.
  int WidthOfFirst(int n) {
    // Leaves the bar 2000 pixels wide, so the caller has to set its own width afterwards.
    // Separators count among the n.
    SizeBar(2000);
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      RECT r = {};
      SendMessageA(bar.bar(), TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
      sum += r.right - r.left;
    }
    return sum;
  }

  // The bar holds a pointer to the frame. Members are destructed in reverse order, so the frame,
  // declared first, outlives it.
  TestFrame frame;
  ToolBar bar;
};

// The expected tool count of 10 is the twelve entries less the two separators; the chevron has a
// tool as well.
TEST_F(ToolBarTest, HasItsOwnWindowClassAndTipClass) {
  char name[64] = {};
  GetClassNameA(bar.hwnd(), name, sizeof name);
  EXPECT_STREQ(name, "TOLVCONTROLBAR");
  HWND tip = reinterpret_cast<HWND>(SendMessageA(bar.bar(), TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  GetClassNameA(tip, name, sizeof name);
  EXPECT_STREQ(name, "TOLVTOOLTIPCTRL");
  // The tool bar gave the tip one tool per button that is not a separator.
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 10);
}

TEST_F(ToolBarTest, ButtonsFromTheFirstThatDoesNotFitAreHidden) {
  struct Case {
    const char* what;
    int firstHidden;  // index of the first hidden button, -1 for none
    int extra;        // pixels more than the chevron and the buttons up to and including it
  };
  const Case cases[] = {
      {"everything fits", -1, 0},
      {"the last button just fits", -1, -1},
      {"the fifth button is one pixel short", 4, -1},
      {"only the first fits", 1, -1},
      {"nothing fits", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int width;
    // Without a hidden button, extra only picks the variant: 0 adds 40 spare pixels, anything else
    // asks for the exact fit. The chevron's width is part of that sum although the chevron is not
    // shown.
    if (c.firstHidden < 0) {
      width = WidthOfFirst(static_cast<int>(kUpperButtons.size()) - 1) + ToolBar::kChevronWidth + (c.extra ? 0 : 40);
    } else {
      // For firstHidden 4 this is the first five entries plus the chevron, less one pixel, so the
      // fifth entry is the first to go.
      width = WidthOfFirst(c.firstHidden + 1) + ToolBar::kChevronWidth + c.extra;
    }
    SizeBar(width);
    std::vector<UINT> expected;
    if (c.firstHidden >= 0) {
      // Everything from the first hidden entry on is expected, separators as 0, even if a later
      // button were narrow enough to fit. The bound i + 1 leaves out the chevron, which is last.
      for (size_t i = static_cast<size_t>(c.firstHidden); i + 1 < kUpperButtons.size(); ++i) {
        expected.push_back(kUpperButtons[i].id);
      }
    }
    EXPECT_EQ(bar.HiddenButtons(), expected);
    EXPECT_EQ(bar.IsChevronShown(), c.firstHidden >= 0);
  }
}

TEST_F(ToolBarTest, WideningBringsTheButtonsBackAndHidesTheChevron) {
  // The measuring call is evaluated first and widens the bar; the outer call then narrows it.
  // Three buttons fit, so 22815, behind the separator, is hidden.
  SizeBar(WidthOfFirst(3) + ToolBar::kChevronWidth);
  EXPECT_TRUE(bar.IsButtonHidden(22815));
  EXPECT_TRUE(bar.IsChevronShown());
  SizeBar(2000);
  EXPECT_TRUE(bar.HiddenButtons().empty());
  EXPECT_FALSE(bar.IsButtonHidden(22815));
  EXPECT_FALSE(bar.IsChevronShown());
}

TEST_F(ToolBarTest, ChevronMenuListsHiddenButtonsWithSeparatorsMerged) {
  // Hidden from the separator after 22795: the menu must not start with it, nor show two in a row.
  SizeBar(WidthOfFirst(4) + ToolBar::kChevronWidth - 1);
  // Makes sure that the list really starts with the separator; otherwise the menu check below
  // would not cover a leading one.
  ASSERT_EQ(bar.HiddenButtons().front(), 0u);
  XPMenu menu;
  // The hidden list is 0, 22815, 22790, 22820, 32848, 0, 22797, 22791. The leading 0 is dropped,
  // the 0 before 22797 merges with the one the callback appends, and the callback's last separator
  // stays to divide the views from 22791.
  bar.BuildChevronMenu(menu, [](XPMenu& m, UINT id) {
    if (id == 22797) {
      // A drop-down button brings its items; a separator around them stays single.
      m.AppendSeparator();
      for (UINT view : {22803u, 22804u, 22805u, 22806u}) m.AppendItem(view, "v");
      m.AppendSeparator();
    } else {
      m.AppendItem(id, "x");
    }
  });
  std::vector<UINT> ids;
  for (int i = 0; i < menu.ItemCount(); ++i) ids.push_back(GetMenuItemID(menu.handle(), i));
  EXPECT_EQ(ids, std::vector<UINT>({22815, 22790, 22820, 32848, 0, 22803, 22804, 22805, 22806, 0, 22791}));
}

// What a menu loop shows, read from a thread timer inside it; the menu is then closed.
struct MenuSeen {
  RECT menu = {};
  bool tipVisible = true;
  HWND tip = nullptr;
};
MenuSeen* g_seen = nullptr;

void CALLBACK ReadMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND menu = FindWindowA("#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) return;
  GetWindowRect(menu, &g_seen->menu);
  g_seen->tipVisible = IsWindowVisible(g_seen->tip) != FALSE;
  KillTimer(nullptr, id);
  EndMenu();
}

// The chevron's menu opens downwards from a bar at the top and upwards from one at the bottom,
// and no tool tip stays over it.
TEST_F(ToolBarTest, TheChevronMenuOpensInsideTheWindowWithoutATip) {
  SetWindowPos(frame.hwnd(), nullptr, 0, 0, 700, 600, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  RECT client = {};
  GetClientRect(frame.hwnd(), &client);
  for (const bool atBottom : {false, true}) {
    SCOPED_TRACE(atBottom ? "bar at the bottom" : "bar at the top");
    MoveWindow(bar.hwnd(), 0, atBottom ? client.bottom - bar.Height() : 0, WidthOfFirst(4) + ToolBar::kChevronWidth,
               bar.Height(), TRUE);
    PumpPending();
    ASSERT_TRUE(bar.IsChevronShown());
    MenuSeen seen;
    seen.tip = reinterpret_cast<HWND>(SendMessageA(bar.bar(), TB_GETTOOLTIPS, 0, 0));
    ShowWindow(seen.tip, SW_SHOWNOACTIVATE);
    g_seen = &seen;
    SetTimer(nullptr, 0, 50, ReadMenu);
    bar.ShowChevronMenu([](XPMenu& m, UINT id) { m.AppendItem(id, "x"); }, 120);
    g_seen = nullptr;
    RECT window = {};
    GetWindowRect(frame.hwnd(), &window);
    ASSERT_GT(seen.menu.bottom, seen.menu.top) << "no menu was seen";
    EXPECT_FALSE(seen.tipVisible);
    RECT barRect = {};
    GetWindowRect(bar.hwnd(), &barRect);
    // Opened from the chevron's edge, away from the window's own edge.
    if (atBottom) {
      EXPECT_LE(seen.menu.bottom, barRect.bottom);
      EXPECT_LT(seen.menu.top, barRect.top);
    } else {
      EXPECT_GT(seen.menu.top, barRect.top);
      EXPECT_GT(seen.menu.bottom, barRect.bottom);
    }
  }
}

TEST_F(ToolBarTest, IdleUpdateAppliesEnablingAndCheckedState) {
  frame.states[22793] = Enabled(false);
  frame.states[32848] = Enabled(true, true);  // the search button drawn pressed
  frame.states.erase(22820);                  // no one knows it: disabled
  // Sent to the frame and not to the bar; TestFrame passes it on to its base class after counting
  // it.
  SendMessageA(frame.hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  struct Case {
    UINT id;
    bool enabled;
    bool checked;
  };
  // 22794 was not touched and shows that the update leaves other buttons enabled and unchecked.
  const Case cases[] = {{22793, false, false}, {22794, true, false}, {32848, true, true}, {22820, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SendMessageA(bar.bar(), TB_ISBUTTONENABLED, c.id, 0) != 0, c.enabled);
    EXPECT_EQ(SendMessageA(bar.bar(), TB_ISBUTTONCHECKED, c.id, 0) != 0, c.checked);
  }
  // The chevron is never disabled by a state nobody reports.
  EXPECT_NE(SendMessageA(bar.bar(), TB_ISBUTTONENABLED, 22812, 0), 0);
}

TEST_F(ToolBarTest, NewButtonsTakeTheirStatesAtTheFirstUpdate) {
  frame.states[22795] = Enabled(false);
  ASSERT_TRUE(bar.SetButtons(kUpperButtons));
  // Still enabled right after SetButtons although the table says otherwise: the state is applied
  // only when the pending messages are pumped.
  EXPECT_NE(SendMessageA(bar.bar(), TB_ISBUTTONENABLED, 22795, 0), 0);
  PumpPending();
  EXPECT_EQ(SendMessageA(bar.bar(), TB_ISBUTTONENABLED, 22795, 0), 0);
}

TEST_F(ToolBarTest, ButtonClickGoesToTheOwnerAndAsksForAnUpdate) {
  SizeBar(2000);
  // The same message a real click on the tool bar sends to its parent. The command is recorded
  // before the call returns, while the update waits for the pump.
  SendMessageA(bar.hwnd(), WM_COMMAND, MAKEWPARAM(22815, BN_CLICKED), reinterpret_cast<LPARAM>(bar.bar()));
  EXPECT_EQ(frame.commands, std::vector<UINT>({22815}));
  // Changed only after the click, so the disabled button below can come only from an update that
  // ran later than the command.
  frame.states[22815] = Enabled(false);
  PumpPending();
  EXPECT_EQ(SendMessageA(bar.bar(), TB_ISBUTTONENABLED, 22815, 0), 0);
}

TEST_F(ToolBarTest, TipsAreTheSecondLineAndHintsTheFirst) {
  struct Case {
    UINT id;
    const char* tip;
    const char* hint;
  };
  const Case cases[] = {
      {22793, "后退", "后退"},
      {22820, "上传文件", "上传文件"},
      {32848, "", "搜索"},  // one line only: no tip unless the owner gives one
      {32850, "", "管理网络收藏夹/管理网络收藏夹"},
  };
  // 32850 is not among the bar's buttons, so the texts are looked up by id alone and not through
  // the button list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    NMTTDISPINFOA info = {};
    info.hdr.hwndFrom = bar.bar();
    info.hdr.idFrom = c.id;
    info.hdr.code = TTN_GETDISPINFOA;
    SendMessageA(bar.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    // info starts zeroed, so a handler that sets nothing leaves null here, and building a string
    // from it would be undefined. An empty tip must still be a valid pointer.
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::string(info.lpszText), Gbk(c.tip));
    EXPECT_EQ(ToolBar::HintOf(c.id), Gbk(c.hint));
  }
  // The owner may give a tip of its own.
  bar.tipText = [](UINT id) { return id == 32848 ? Gbk("搜索网络硬盘") : ToolBar::TipOf(id); };
  // The wide form of the request must give the same tip as UTF-16, where the form above gives GBK
  // bytes.
  NMTTDISPINFOW wide = {};
  wide.hdr.hwndFrom = bar.bar();
  wide.hdr.idFrom = 32848;
  wide.hdr.code = TTN_GETDISPINFOW;
  SendMessageA(bar.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&wide));
  ASSERT_NE(wide.lpszText, nullptr);
  EXPECT_EQ(std::wstring(wide.lpszText), L"搜索网络硬盘");
}

TEST_F(ToolBarTest, HotButtonSendsItsHintAndLeavingClearsIt) {
  NMTBHOTITEM hot = {};
  hot.hdr.hwndFrom = bar.bar();
  hot.hdr.code = TBN_HOTITEMCHANGE;
  hot.idNew = 22790;
  hot.dwFlags = HICF_MOUSE | HICF_ENTERING;
  SendMessageA(bar.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hot));
  hot.idOld = 22790;
  hot.idNew = 0;
  hot.dwFlags = HICF_MOUSE | HICF_LEAVING;
  SendMessageA(bar.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hot));
  EXPECT_EQ(frame.hints, std::vector<std::string>({Gbk("下载"), "<none>"}));
}

TEST_F(ToolBarTest, DropDownArrowReportsTheButton) {
  SizeBar(2000);
  UINT dropped = 0;
  RECT where = {};
  // Runs inside the SendMessageA call below, so capturing the locals by reference is fine. The bar
  // is widened first so that the button is shown and has a rectangle to report.
  bar.onDropDown = [&](UINT id, const RECT& r) {
    dropped = id;
    where = r;
  };
  NMTOOLBARA nm = {};
  nm.hdr.hwndFrom = bar.bar();
  nm.hdr.code = TBN_DROPDOWN;
  nm.iItem = 22797;
  EXPECT_EQ(SendMessageA(bar.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm)), TBDDRET_DEFAULT);
  EXPECT_EQ(dropped, 22797u);
  EXPECT_GT(where.right, where.left);
}

TEST(ToolBarLabel, HoverSendsTheHintLeaveClearsItClickIsReported) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open(700, 200));
  ToolBar bar;
  ASSERT_TRUE(bar.Create(frame.hwnd(), 210, ToolBar::Edge::Bottom, &frame));
  ASSERT_TRUE(bar.SetButtons({{22813, 0}, {22819, 1}, {22826, -1}}));
  bar.SetLabel(Gbk("升级"), -1, Gbk("升级我的网络硬盘"));
  MoveWindow(bar.hwnd(), 0, 0, 600, bar.Height(), TRUE);
  const RECT label = bar.LabelRect();
  ASSERT_GT(label.right, label.left);
  EXPECT_EQ(label.right, 600);
  const LPARAM inside = MAKELPARAM((label.left + label.right) / 2, (label.top + label.bottom) / 2);
  SendMessageA(bar.hwnd(), WM_MOUSEMOVE, 0, inside);
  SendMessageA(bar.hwnd(), WM_MOUSEMOVE, 0, inside);  // still inside: no second hint
  SendMessageA(bar.hwnd(), WM_LBUTTONUP, 0, inside);
  SendMessageA(bar.hwnd(), WM_MOUSELEAVE, 0, 0);
  SendMessageA(bar.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));  // not on the label
  EXPECT_EQ(frame.hints, std::vector<std::string>({Gbk("升级我的网络硬盘"), "<none>"}));
  EXPECT_EQ(frame.labelClicks, 1);
  // The buttons end where the label begins.
  RECT buttons = {};
  GetWindowRect(bar.bar(), &buttons);
  EXPECT_EQ(buttons.right - buttons.left, label.left);

  // A disabled label neither lights up nor reports a click.
  bar.EnableLabel(false);
  SendMessageA(bar.hwnd(), WM_MOUSEMOVE, 0, inside);
  SendMessageA(bar.hwnd(), WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(frame.hints.size(), 2u);
  EXPECT_EQ(frame.labelClicks, 1);
}

}  // namespace
}  // namespace kx
