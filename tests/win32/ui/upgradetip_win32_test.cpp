/*
 * Checks how the upgrade notice breaks its text into three lines and how its window slides open,
 * drags and closes. Each window test shows the notice over the fixture's frame and sends it the
 * timer, mouse and command messages by hand, so nothing waits for real time or needs a message
 * loop. The callback passed to the notice bumps the fixture's counter, which tells a followed link
 * from a plain close.
 */
#include <gtest/gtest.h>

#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/ui/testframe.h"
#include "ui/upgradetipdlg.h"

namespace kx {
namespace {

TEST(UpgradeTipLines, SplitAt21And30BytesOnCharacterBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    std::array<std::string, 3> lines;
  };
  const std::string ascii60(60, 'a');
  // Lengths are bytes in GBK, two for each Chinese character. In "number" the prefix takes 15
  // bytes and the seven digits and dot would end at 22, so they move down whole and the second
  // line then fills exactly 30. In "unit" 20 bytes are used and "MB" would end at 22. In "long
  // word" 25 digits cannot fit any first line, so they are cut at 21.
  const Case cases[] = {
      {"short", "abc", {"abc", "", ""}},
      {"ascii", ascii60, {std::string(21, 'a'), std::string(30, 'a'), std::string(9, 'a')}},
      // 17 bytes of text, then "1.23 MB": the first line takes "1.23" and stops at 21; the
      // remaining 28 bytes fit the second line.
      {"notice",
       Gbk("您的剩余空间仅为 1.23 MB，立即升级,获取更大空间。"),
       {Gbk("您的剩余空间仅为 1.23"), Gbk(" MB，立即升级,获取更大空间。"), ""}},
      // A two-byte character that would straddle byte 21 moves to the next line whole.
      {"straddle", "a" + Gbk("一二三四五六七八九十") + Gbk("甲"), {"a" + Gbk("一二三四五六七八九十"), Gbk("甲"), ""}},
      {"empty", "", {"", "", ""}},
      // A number or word that would straddle a break moves to the next line whole.
      {"number",
       Gbk("您的剩余空间为 2045.00 MB，立即升级，获取更大空间。"),
       {Gbk("您的剩余空间为 "), Gbk("2045.00 MB，立即升级，获取更大"), Gbk("空间。")}},
      {"unit", Gbk("您的剩余空间为 2.00 MB，立即升级"), {Gbk("您的剩余空间为 2.00 "), Gbk("MB，立即升级"), ""}},
      {"long word", std::string(25, '9'), {std::string(21, '9'), std::string(4, '9'), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CUpgradeTipDlg::SplitLines(c.text), c.lines);
  }
}

class UpgradeTipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(frame.Open()); }
  RECT WindowRect(const CUpgradeTipDlg& tip) {
    RECT r = {};
    GetWindowRect(tip.hwnd(), &r);
    return r;
  }
  TestFrame frame;
  int upgrades = 0;
};

TEST_F(UpgradeTipTest, RisesIntoPlaceAndClosesAfterEightSeconds) {
  CUpgradeTipDlg tip(Gbk("您的剩余空间为 2.00 MB，立即升级，获取更大空间。"), true, [&] { ++upgrades; });
  ASSERT_TRUE(tip.Show(frame.hwnd(), POINT{100, 300}));
  EXPECT_EQ(tip.ItemText(IDC_TIP_LINE1), Gbk("您的剩余空间为 2.00 "));
  EXPECT_TRUE(tip.IsItemVisible(IDC_TIP_LINK));
  // The slide starts from a window at most one pixel high.
  int lastHeight = WindowRect(tip).bottom - WindowRect(tip).top;
  EXPECT_LE(lastHeight, 1);
  const int steps = static_cast<int>(CUpgradeTipDlg::kSlideMs / CUpgradeTipDlg::kSlideStepMs);
  // Every step must make the window strictly taller while its bottom edge stays fixed, so the top
  // edge moves up until it reaches the y given to Show.
  for (int i = 0; i < steps; ++i) {
    SendMessageA(tip.hwnd(), WM_TIMER, CUpgradeTipDlg::kSlideTimer, 0);
    const RECT r = WindowRect(tip);
    EXPECT_GT(r.bottom - r.top, lastHeight);
    EXPECT_EQ(r.bottom, 300 + CUpgradeTipDlg::kSize.cy);  // the bottom edge stays put
    lastHeight = r.bottom - r.top;
  }
  const RECT done = WindowRect(tip);
  EXPECT_EQ(done.left, 100);
  EXPECT_EQ(done.top, 300);
  EXPECT_EQ(done.right - done.left, CUpgradeTipDlg::kSize.cx);
  EXPECT_TRUE(tip.IsOpen());
  // Sending the close timer's message replaces the wait. Closing this way must not run the upgrade
  // callback.
  SendMessageA(tip.hwnd(), WM_TIMER, CUpgradeTipDlg::kCloseTimer, 0);
  EXPECT_FALSE(tip.IsOpen());
  EXPECT_EQ(upgrades, 0);
}

TEST_F(UpgradeTipTest, CloseBoxLinkAndDragStrip) {
  struct Case {
    const char* what;
    bool link;
    int upgrades;
  };
  const Case cases[] = {{"close box", false, 0}, {"link", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upgrades = 0;
    CUpgradeTipDlg tip(Gbk("尊敬的Kx会员，您的剩余空间仅为 1.00 MB"), true, [&] { ++upgrades; });
    ASSERT_TRUE(tip.Show(frame.hwnd(), POINT{50, 50}));
    // Slides the window open first: just after Show it is too low to hold the points tested below.
    for (int i = 0; i < 20; ++i) SendMessageA(tip.hwnd(), WM_TIMER, CUpgradeTipDlg::kSlideTimer, 0);
    const RECT box = tip.CloseBoxRect();
    // The box begins at 170/200 of the width, so it scales with kSize.
    EXPECT_EQ(box.left, 170 * CUpgradeTipDlg::kSize.cx / 200);
    // WM_NCHITTEST carries screen coordinates, so the window's origin is added to its points. The
    // close box and WM_LBUTTONDOWN use client coordinates and need no offset.
    const RECT r = WindowRect(tip);
    // The top strip drags; below it the notice is its own client area.
    EXPECT_EQ(SendMessageA(tip.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 30, r.top + 5)), HTCAPTION);
    EXPECT_NE(SendMessageA(tip.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 30, r.top + 60)), HTCAPTION);
    // A click next to the close box does nothing.
    SendMessageA(tip.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.left - 3, box.top));
    EXPECT_TRUE(tip.IsOpen());
    if (c.link) {
      // This is the notification a static control sends its parent when clicked. Both ways close
      // the notice, but only this one runs the callback.
      SendMessageA(tip.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_TIP_LINK, STN_CLICKED),
                   reinterpret_cast<LPARAM>(tip.Item(IDC_TIP_LINK)));
    } else {
      SendMessageA(tip.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.left + 2, box.top + 2));
    }
    EXPECT_FALSE(tip.IsOpen());
    EXPECT_EQ(upgrades, c.upgrades);
  }
}

TEST_F(UpgradeTipTest, LinkCanBeHidden) {
  // No callback is needed here, since the link is hidden and nothing clicks it.
  CUpgradeTipDlg tip("abc", false, nullptr);
  ASSERT_TRUE(tip.Show(frame.hwnd(), POINT{0, 0}));
  EXPECT_FALSE(tip.IsItemVisible(IDC_TIP_LINK));
}

}  // namespace
}  // namespace kx
