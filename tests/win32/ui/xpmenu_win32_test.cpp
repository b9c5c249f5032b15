/*
 * Tests the owner-drawn menus without opening one. Each test builds a menu and either reads it
 * back through the system's menu functions or sends a TestFrame the measure, draw and key messages
 * that a menu loop would send its owner. TestFrame has no menu handling of its own, so the answers
 * come from the window layer beneath it. The item data copied from the real menu into each measure
 * or draw request is what links that request to its item.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/textcodec.h"
#include "tests/win32/ui/testframe.h"
#include "tests/win32/ui/tiles.h"
#include "ui/xpmenu.h"

namespace kx {
namespace {

// Lists the ids in menu order, with 0 for a separator.
std::vector<UINT> Ids(const XPMenu& menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < menu.ItemCount(); ++i) ids.push_back(GetMenuItemID(menu.handle(), i));
  return ids;
}

TEST(XPMenu, SeparatorIsNeverFirstNorDoubled) {
  XPMenu menu;
  menu.AppendSeparator();
  menu.AppendItem(22790, Gbk("下载(&Y)"));
  menu.AppendSeparator();
  menu.AppendSeparator();
  menu.AppendItem(22796, Gbk("删除(&D)"));
  // Five calls leave three entries: the leading separator is dropped and the two in a row become
  // one.
  EXPECT_EQ(Ids(menu), std::vector<UINT>({22790, 0, 22796}));
  // Every item is owner-drawn.
  for (int i = 0; i < menu.ItemCount(); ++i) {
    EXPECT_NE(GetMenuState(menu.handle(), static_cast<UINT>(i), MF_BYPOSITION) & MF_OWNERDRAW, 0u);
  }
}

TEST(XPMenu, OwnerMeasuresFixedAndTextWidths) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  XPMenu fixed;
  fixed.SetItemWidth(90);
  fixed.AppendItem(22803, Gbk("树形结构"));
  XPMenu measured;
  measured.AppendItem(22803, Gbk("树形结构"));
  measured.AppendItem(57709, Gbk("刷新(&F)      F5"));
  // Builds the request Windows would send for the item at `pos`, with the id and data read from
  // the menu itself. An EXPECT is used because ASSERT cannot return from a lambda that yields a
  // value.
  auto measure = [&](const XPMenu& menu, int pos) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_ID;
    GetMenuItemInfoA(menu.handle(), static_cast<UINT>(pos), TRUE, &info);
    MEASUREITEMSTRUCT mi = {};
    mi.CtlType = ODT_MENU;
    mi.itemID = info.wID;
    mi.itemData = info.dwItemData;
    EXPECT_EQ(SendMessageA(frame.hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi)), TRUE);
    return mi;
  };
  const MEASUREITEMSTRUCT f = measure(fixed, 0);
  // The system adds a check mark's width to what the owner answers.
  EXPECT_EQ(static_cast<int>(f.itemWidth) + GetSystemMetrics(SM_CXMENUCHECK), 90);
  EXPECT_EQ(f.itemHeight, 22u);
  const MEASUREITEMSTRUCT shortText = measure(measured, 0);
  const MEASUREITEMSTRUCT longText = measure(measured, 1);
  // Text widths depend on the system font, so only their order is compared.
  EXPECT_GT(longText.itemWidth, shortText.itemWidth);
}

TEST(XPMenu, AccessKeysChooseTheirItem) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  XPMenu menu;
  menu.AppendItem(22886, Gbk("后退(&B)"));
  menu.AppendSeparator();
  menu.AppendItem(22887, Gbk("前进(&F)"));
  struct Case {
    char key;
    LRESULT result;
  };
  // The low word of the answer is the item's position, and separators count: "前进" is at 2, after
  // the separator at 1. Case does not matter, and a key that no item has gives 0, which tells
  // Windows to ignore it.
  const Case cases[] = {{'f', MAKELRESULT(2, MNC_EXECUTE)}, {'B', MAKELRESULT(0, MNC_EXECUTE)}, {'z', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(
        SendMessageA(frame.hwnd(), WM_MENUCHAR, MAKEWPARAM(c.key, MF_POPUP), reinterpret_cast<LPARAM>(menu.handle())),
        c.result);
  }
}

// Draws the first item of `menu` in `state` into a bitmap and reads pixels back.
class DrawnItem {
 public:
  DrawnItem(HWND owner, const XPMenu& menu, UINT state) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the memory DC: a new memory DC holds a monochrome
    // bitmap, and a bitmap matching that would lose the colours the tests read.
    bitmap_ = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_ID;
    GetMenuItemInfoA(menu.handle(), 0, TRUE, &info);
    // hwndItem stays null, so the item has to be recognised by its data.
    DRAWITEMSTRUCT di = {};
    di.CtlType = ODT_MENU;
    di.itemID = info.wID;
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = state;
    di.hDC = dc_;
    di.rcItem = {0, 0, kWidth, kHeight};
    di.itemData = info.dwItemData;
    drawn_ = SendMessageA(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di)) == TRUE;
  }
  ~DrawnItem() {
    // The bitmap must be out of the DC before it is deleted, so the old object goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool drawn() const { return drawn_; }
  // Outside the bitmap GetPixel returns CLR_INVALID, whose channels all read 255, so such a point
  // counts as light.
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  // Whether any pixel of the rectangle is darker than `limit` in every channel.
  bool AnyDark(const RECT& r, int limit) const {
    // The right and bottom edges are exclusive, as usual for a RECT.
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const COLORREF c = At(x, y);
        if (GetRValue(c) < limit && GetGValue(c) < limit && GetBValue(c) < limit) return true;
      }
    }
    return false;
  }
  static constexpr int kWidth = 140;
  static constexpr int kHeight = 22;

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  bool drawn_ = false;
};

TEST(XPMenu, ItemsDrawTheirStates) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  XPMenu menu;
  menu.AppendItem(22803, Gbk("树形结构"));
  // The two areas do not overlap, so a tick cannot pass for dark text, nor text for a tick.
  const RECT checkArea = {4, 4, 20, 18};
  const RECT textArea = {30, 2, 130, 20};
  struct Case {
    const char* what;
    UINT state;
    bool tick;       // a dark mark in the icon column
    bool blackText;  // text drawn in black rather than grey
    COLORREF back;   // the background far right of the text
  };
  // Greyed wins over selected: the last case expects the plain white background and grey text.
  const Case cases[] = {
      {"plain", 0, false, true, RGB(255, 255, 255)},
      {"checked", ODS_CHECKED, true, true, RGB(255, 255, 255)},
      {"disabled", ODS_GRAYED, false, false, RGB(255, 255, 255)},
      {"selected", ODS_SELECTED, false, true, RGB(193, 210, 238)},
      {"disabled and selected stays unlit", ODS_GRAYED | ODS_SELECTED, false, false, RGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawnItem item(frame.hwnd(), menu, c.state);
    ASSERT_TRUE(item.drawn());
    // The limit of 60 separates black from the grey of disabled text, which must stay at or above
    // it in some channel.
    EXPECT_EQ(item.AnyDark(checkArea, 60), c.tick);
    EXPECT_EQ(item.AnyDark(textArea, 60), c.blackText);
    // This samples x 134, y 11, to the right of the text area's edge at 130, where only background
    // should be.
    EXPECT_EQ(item.At(DrawnItem::kWidth - 6, DrawnItem::kHeight / 2), c.back);
  }
}

// A disabled item's icon is drawn without its colours, so that it reads as disabled.
TEST(XPMenu, ADisabledItemsIconLosesItsColour) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  // The test owns this list and frees it only after the last drawing, since the menu item draws
  // from it.
  HIMAGELIST images = TileImages(11, false);
  XPMenu menu;
  menu.AppendItem(22796, Gbk("删除"), images, 8);  // a red tile
  // Returns the widest gap between the strongest and weakest channel over the 16 by 16 icon area.
  // Grey gives 0, while a pixel of RGB(200, 40, 40) gives 160.
  auto mostSaturated = [](const DrawnItem& item) {
    int most = 0;
    for (int y = 3; y < 19; ++y) {
      for (int x = 4; x < 20; ++x) {
        const COLORREF c = item.At(x, y);
        const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
        const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
        most = std::max(most, hi - lo);
      }
    }
    return most;
  };
  {
    DrawnItem enabled(frame.hwnd(), menu, 0);
    ASSERT_TRUE(enabled.drawn());
    EXPECT_GT(mostSaturated(enabled), 100);
  }
  DrawnItem disabled(frame.hwnd(), menu, ODS_GRAYED);
  ASSERT_TRUE(disabled.drawn());
  // A small spread is tolerated, so the icon need not be pure grey.
  EXPECT_LT(mostSaturated(disabled), 40);
  ImageList_Destroy(images);
}

TEST(XPMenu, ItemDataOfOtherMenusIsLeftAlone) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  // Stands for another menu's item data: a valid pointer, but not to anything an XPMenu made.
  int notOurs = 0;
  MEASUREITEMSTRUCT mi = {};
  mi.CtlType = ODT_MENU;
  mi.itemData = reinterpret_cast<ULONG_PTR>(&notOurs);
  mi.itemWidth = 7;
  SendMessageA(frame.hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
  // The width set beforehand must survive, which shows that the request was not answered as one of
  // the layer's own.
  EXPECT_EQ(mi.itemWidth, 7u);
}

TEST(XPMenu, SubMenuBelongsToItsParent) {
  auto sub = std::make_unique<XPMenu>();
  sub->AppendItem(22820, Gbk("上传文件(&1)"));
  sub->AppendItem(22821, Gbk("上传目录(&2)"));
  // Read before the move below, which leaves `sub` empty.
  HMENU subHandle = sub->handle();
  XPMenu menu;
  menu.AppendSubMenu(Gbk("上传"), std::move(sub));
  menu.AppendSeparator();
  menu.AppendItem(22813, Gbk("在线播放(&P)"));
  // The parent must hold the very handle the submenu was built with, and its two items must still
  // be there once ownership has passed.
  EXPECT_EQ(GetSubMenu(menu.handle(), 0), subHandle);
  EXPECT_EQ(GetMenuItemCount(subHandle), 2);
}

}  // namespace
}  // namespace kx
