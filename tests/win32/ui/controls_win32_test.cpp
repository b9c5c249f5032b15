/*
 * Exercises the tooltip, the sortable list and the hot-tracking combo box on real windows inside a
 * test frame. User input is imitated by sending the notification or message that Windows would
 * send, so the effects can be checked as soon as SendMessage returns. The list tests share a
 * fixture with three rows, whose text and numeric data are sorted in different ways.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "platform/textcodec.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "ui/prettycombo.h"
#include "ui/sortlist.h"
#include "ui/tooltip.h"

namespace kx {
namespace {

// For a child window the menu argument carries the control id, hence the cast.
HWND Child(HWND parent, const char* cls, DWORD style, int id, int w = 300, int h = 200) {
  return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

TEST(ToolTipControl, ToolsKeepTheirTexts) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  HWND stopOne = Child(frame.hwnd(), "BUTTON", 0, 1321, 20, 20);
  HWND stopAll = Child(frame.hwnd(), "BUTTON", 0, 1040, 20, 20);
  ToolTip tip;
  ASSERT_TRUE(tip.Create(frame.hwnd()));
  char name[64] = {};
  GetClassNameA(tip.hwnd(), name, sizeof name);
  EXPECT_STREQ(name, "TOLVTOOLTIPCTRL");
  EXPECT_TRUE(tip.AddTool(stopOne, Gbk("停止当前")));
  EXPECT_TRUE(tip.AddTool(stopAll, Gbk("停止所有")));
  EXPECT_EQ(tip.ToolCount(), 2);
  EXPECT_EQ(tip.ToolText(stopOne), Gbk("停止当前"));
  EXPECT_EQ(tip.ToolText(stopAll), Gbk("停止所有"));
  tip.SetToolText(stopAll, Gbk("结束搜索"));
  EXPECT_EQ(tip.ToolText(stopAll), Gbk("结束搜索"));
  // A window that was not added as a tool gives an empty text.
  EXPECT_EQ(tip.ToolText(frame.hwnd()), "");
}

class SortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open(500, 300));
    HWND list = Child(frame.hwnd(), WC_LISTVIEWA, LVS_REPORT, 1038);
    ASSERT_TRUE(sorted.Attach(list));
    sorted.AddColumn(Gbk("名称"), 120);
    sorted.AddColumn(Gbk("大小"), 80, LVCFMT_RIGHT);
    // The number after the texts is the row's data, the value that an owner's compare function
    // receives.
    sorted.AddRow({"b.txt", "20"}, 20);
    sorted.AddRow({"A.txt", "3"}, 3);
    sorted.AddRow({"c.txt", "100"}, 100);
  }
  // Imitates a click on a column header. A list view reports it to its parent, so the message goes
  // to the frame and has to find its way back to the sorter from there.
  void ClickColumn(int column) {
    NMLISTVIEW nm = {};
    nm.hdr.hwndFrom = sorted.hwnd();
    nm.hdr.idFrom = 1038;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(frame.hwnd(), WM_NOTIFY, 1038, reinterpret_cast<LPARAM>(&nm));
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (int i = 0; i < sorted.RowCount(); ++i) out.push_back(sorted.ItemText(i, column));
    return out;
  }

  TestFrame frame;
  SortListCtrl sorted;
};

TEST_F(SortListTest, ColumnClicksSortAndReverse) {
  using Texts = std::vector<std::string>;
  // No column is sorted before the first click, so the rows stand in the order they were added.
  EXPECT_EQ(sorted.sortColumn(), -1);
  ClickColumn(0);
  EXPECT_EQ(Column(0), Texts({"A.txt", "b.txt", "c.txt"}));  // case is ignored
  EXPECT_TRUE(sorted.sortAscending());
  ClickColumn(0);
  EXPECT_EQ(Column(0), Texts({"c.txt", "b.txt", "A.txt"}));
  EXPECT_FALSE(sorted.sortAscending());
  // Another column starts ascending again.
  ClickColumn(1);
  EXPECT_EQ(sorted.sortColumn(), 1);
  EXPECT_TRUE(sorted.sortAscending());
  // The header still paints with its arrow.
  UpdateWindow(ListView_GetHeader(sorted.hwnd()));
}

TEST_F(SortListTest, OwnerOrderWorksOnTheRowsData) {
  // Sorted as text, the column would read 100, 20, 3; by the rows' data it reads 3, 20, 100.
  // Comparing instead of subtracting avoids cutting an LPARAM difference down to int.
  sorted.compare = [](LPARAM a, LPARAM b, int) { return a < b ? -1 : a > b ? 1 : 0; };
  ClickColumn(1);
  EXPECT_EQ(Column(1), std::vector<std::string>({"3", "20", "100"}));
  // The data moved together with its row.
  EXPECT_EQ(sorted.ItemData(0), 3);
}

TEST(PrettyCombo, LightsUpUnderTheMouseAndGoesOutWhenItLeaves) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open(500, 300));
  HWND combo = Child(frame.hwnd(), WC_COMBOBOXA, CBS_DROPDOWN | CBS_AUTOHSCROLL, 1020, 300, 200);
  CPrettyComboBox box;
  ASSERT_TRUE(box.Attach(combo));
  EXPECT_FALSE(box.Attach(combo));  // one object per window
  box.SetText(Gbk("我的网络硬盘:\\"));
  EXPECT_EQ(box.Text(), Gbk("我的网络硬盘:\\"));
  EXPECT_FALSE(box.IsHot());
  SendMessageA(combo, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(box.IsHot());
  UpdateWindow(combo);
  // The pointer is far away when the poll comes.
  RECT r = {};
  GetWindowRect(combo, &r);
  SetCursorPos(r.right + 300, r.bottom + 300);
  // The hover poll is sent by hand, so the test need not wait for the timer. The pointer has to be
  // moved away first, as the poll looks at where it is.
  SendMessageA(combo, WM_TIMER, CPrettyComboBox::kHoverTimer, 0);
  EXPECT_FALSE(box.IsHot());
  // Detaching leaves a working combo box behind.
  box.Destroy();
  // The object has let go of the handle, yet the window still lives and accepts strings.
  EXPECT_EQ(Window::FromHandle(combo), nullptr);
  EXPECT_NE(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x")), CB_ERR);
}

}  // namespace
}  // namespace kx
