// The transfer status panel under Wine: fed as the engines' events will feed it, driven with
// messages, and read back from its windows.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "ui/transferstatus.h"
#include "ui/window.h"

namespace kx {
namespace {

// The literals in this file are UTF-8 while the panel's texts are compared as GBK bytes, so both
// what is fed and what is expected passes through here. A failed conversion marks the test as
// failed but does not stop it; the caller then gets whatever is in out.
std::string Gbk(const char* utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToGbk(utf8, &out));
  return out;
}

// The pane dialog's stand-in: it holds the panel at its bottom and counts the relayout requests.
class PaneHost : public Window {
 public:
  static constexpr char kClassName[] = "KxStatusTestPane";
  bool Open() {
    RegisterWindowClass(kClassName, 0, GetSysColorBrush(COLOR_BTNFACE));
    const RECT r = {40, 40, 440, 240};
    return Create(kClassName, 0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, "pane", r, nullptr);
  }
  int relayouts = 0;

 protected:
  // Swallows the request after counting it and moves nothing, so the panel keeps the size SetUp
  // gave it. A test sees only how the rows are placed inside the panel.
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kMsgStatusRelayout) {
      ++relayouts;
      return 0;
    }
    return Window::OnMessage(msg, wParam, lParam);
  }
};

class StatusPanelWin32 : public ::testing::Test {
 protected:
  // The host must be open first, since the panel is created under its window. The ASSERTs end the
  // setup early, so no message goes to a window that was not created.
  void SetUp() override {
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(panel.Create(host.hwnd()));
    SetWindowPos(panel.hwnd(), nullptr, 0, 100, 400, 60, SWP_NOZORDER | SWP_SHOWWINDOW);
    // Total first, then used: 10 MB less 3 MB gives the 7.00 MB left that the space text shows in
    // the tests below.
    panel.OnSpace(10 * 1048576, 3 * 1048576);
  }
  // Destroying the host takes the panel's window with it, so both are gone before the members are
  // destructed.
  void TearDown() override { host.Destroy(); }

  // Sends one row and its batch as a single event. The fixed figures appear in the expected texts:
  // 0.5 as 50%, 2048 as 2.00 KB/s and 5000 as 5000Byte. A test therefore varies just the state,
  // the name and the batch counts.
  void Feed(TransferKind kind, int32_t state, const char* name = "a.txt", uint32_t ok = 0, uint32_t failed = 0,
            bool more = false) {
    TransferRow row;
    row.kind = kind;
    row.state = state;
    row.name = Gbk(name);
    row.progress = 0.5;
    row.speed = 2048;
    row.bytesDone = 5000;
    TransferBatch batch;
    batch.succeeded = ok;
    batch.failed = failed;
    batch.moreTasks = more;
    panel.OnTransfer(row, batch);
  }
  std::string RowText(TransferKind kind) { return panel.row(kind).ItemText(IDC_ROW_TEXT); }
  // The host stays hidden (showing a top-level window costs Wine a wait for the display), so
  // a row counts as shown by its own style.
  static bool Shown(HWND w) { return (GetWindowLongPtrA(w, GWL_STYLE) & WS_VISIBLE) != 0; }
  bool RowShown(TransferKind kind) { return Shown(panel.row(kind).hwnd()); }
  std::string SpaceText() { return panel.spaceRow().ItemText(IDC_SPACE_TEXT); }
  // Top edge relative to the panel's client area, so the result does not depend on where the host
  // stands on the screen. The RECT is mapped as two points, its corners.
  int Top(HWND w) {
    RECT r = {};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, panel.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r.top;
  }

  PaneHost host;
  CTransferStatusDlg panel;
};

constexpr auto kUp = TransferKind::kUpload;
constexpr auto kDown = TransferKind::kDownload;

TEST_F(StatusPanelWin32, OnlyTheSpaceRowAtFirst) {
  EXPECT_FALSE(RowShown(kUp));
  EXPECT_FALSE(RowShown(kDown));
  EXPECT_TRUE(Shown(panel.spaceRow().hwnd()));
  EXPECT_EQ(SpaceText(), Gbk("剩:7.00 MB   共:10.00 MB"));
  // A lower bound, so that the equality below cannot pass with a row height of zero.
  EXPECT_GT(panel.RowHeight(), 10);
  EXPECT_EQ(panel.PreferredHeight(), panel.RowHeight());
  EXPECT_EQ(Top(panel.spaceRow().hwnd()), 0);
}

// Rows from the top, the row height and 2 pixels apart, the space row last; every show and
// hide asks the pane for a new layout.
TEST_F(StatusPanelWin32, RowsShownAreStackedAboveTheSpaceRow) {
  // Expected positions are built from the panel's own row height, so they hold for whatever height
  // the font or the dialog gives.
  const int h = panel.RowHeight();
  const struct {
    TransferKind kind;
    int32_t state;
    bool upShown, downShown;
    int spaceTop;
    int relayouts;
  } steps[] = {
      {kDown, 8, false, true, h + 2, 1},
      {kUp, 6, true, true, 2 * (h + 2), 2},
      {kUp, 3, true, true, 2 * (h + 2), 2},  // a new text in a shown row: no layout
  };
  // The steps build on each other and relayouts is a running total. The download row comes first
  // and pushes the space row to h + 2; the upload row then goes in above it, and the space row
  // moves to 2h + 4.
  for (const auto& s : steps) {
    Feed(s.kind, s.state);
    // Pumped before the counter is read, so that a request waiting in the queue is counted too.
    PumpPending();
    EXPECT_EQ(RowShown(kUp), s.upShown) << s.state;
    EXPECT_EQ(RowShown(kDown), s.downShown) << s.state;
    EXPECT_EQ(Top(panel.spaceRow().hwnd()), s.spaceTop) << s.state;
    EXPECT_EQ(host.relayouts, s.relayouts) << s.state;
  }
  EXPECT_EQ(Top(panel.row(kUp).hwnd()), 0);
  EXPECT_EQ(Top(panel.row(kDown).hwnd()), h + 2);
  // Three rows and the two gaps of 2 pixels between them: 3h + 4.
  EXPECT_EQ(panel.PreferredHeight(), 3 * h + 4);
}

TEST_F(StatusPanelWin32, TextsAndIconFollowTheTaskStates) {
  // Both names are cut to their first four characters, and the number of dots after them differs
  // with the state. The same state number is not shared between the two kinds here; each kind has
  // its own texts.
  const struct {
    TransferKind kind;
    int32_t state;
    const char* name;
    const char* text;
    bool animating;
  } cases[] = {
      {kUp, 6, "年度报告终稿.doc", "连接服务器中...", false},
      {kUp, 1, "年度报告终稿.doc", "创建文件年度报告......", false},
      {kUp, 3, "年度报告终稿.doc", "年度报告...:50%    2.00 KB/s  S:5000Byte", true},
      {kDown, 8, "假期照片集.zip", "开始下载：假期照片..", true},
      {kDown, 7, "假期照片集.zip", "假期照片.. 50%  2.00 KB/s  R:5000Byte", true},
      {kDown, 9, "假期照片集.zip", "下载过程出错，重试中...", false},
  };
  // All cases run on one panel, so a case also checks that the text and the icon of the one before
  // are replaced: the download icon runs at state 7 and must stand still again at 9.
  for (const auto& c : cases) {
    Feed(c.kind, c.state, c.name);
    EXPECT_EQ(RowText(c.kind), Gbk(c.text)) << c.state;
    EXPECT_EQ(panel.row(c.kind).animating(), c.animating) << c.state;
  }
}

TEST_F(StatusPanelWin32, UploadSummaryHidesTheRowWhenItsTimerFires) {
  // The batch counts are running totals, not one file's result: 1 and 0, then 1 and 1, then 2 and
  // 1. With moreTasks false on the last event the row shows the summary, 2 succeeded and 1 failed.
  Feed(kUp, 3, "a.txt");
  Feed(kUp, 255, "a.txt", 1, 0, true);
  Feed(kUp, 3, "b.txt");
  Feed(kUp, 255, "b.txt", 1, 1, true);
  Feed(kUp, 3, "c.txt");
  Feed(kUp, 255, "c.txt", 2, 1, false);
  EXPECT_EQ(RowText(kUp), Gbk("上传文件成功2个，失败1个！"));
  EXPECT_TRUE(panel.model().UploadHidePending());
  EXPECT_FALSE(panel.row(kUp).animating());
  PumpPending();
  // Taken after pumping, because showing the row has already asked for a layout; only the request
  // caused by hiding it should add to the count.
  const int before = host.relayouts;
  // The timer message is sent by hand, so the test need not wait for the real interval.
  SendMessageA(panel.hwnd(), WM_TIMER, kSummaryTimer, 0);
  PumpPending();
  EXPECT_FALSE(RowShown(kUp));
  EXPECT_EQ(host.relayouts, before + 1);
  EXPECT_EQ(Top(panel.spaceRow().hwnd()), 0);
}

TEST_F(StatusPanelWin32, OpeningTimerHidesTheDownloadRow) {
  Feed(kDown, 7);
  Feed(kDown, 10);
  EXPECT_EQ(RowText(kDown), Gbk("文件成功下载，正打开..."));
  // The handler has finished when SendMessageA returns, so the row's style can be read at once.
  SendMessageA(panel.hwnd(), WM_TIMER, kOpeningTimer, 0);
  EXPECT_FALSE(RowShown(kDown));
}

TEST_F(StatusPanelWin32, HintMessageReplacesTheSpaceTextUntilEmpty) {
  const std::string hint = Gbk("最后更新:2026.12.22 大小:1.50KB");
  // The text travels as a pointer in lParam. The call is synchronous and hint outlives it; a zero
  // lParam later brings back the space text set in SetUp.
  SendMessageA(panel.hwnd(), kMsgHint, 0, reinterpret_cast<LPARAM>(hint.c_str()));
  EXPECT_EQ(SpaceText(), hint);
  SendMessageA(panel.hwnd(), kMsgHint, 0, 0);
  EXPECT_EQ(SpaceText(), Gbk("剩:7.00 MB   共:10.00 MB"));
}

TEST_F(StatusPanelWin32, ButtonsCallTheirEngineAndCarryTips) {
  Feed(kUp, 3);
  Feed(kDown, 7);
  const struct {
    TransferKind kind;
    int id;
    RecordedTransferControls::Call call;
  } clicks[] = {
      {kUp, IDC_ROW_STOP, RecordedTransferControls::Call::kStopCurrent},
      {kDown, IDC_ROW_STOP_ALL, RecordedTransferControls::Call::kStopAll},
      {kDown, IDC_ROW_STOP, RecordedTransferControls::Call::kStopCurrent},
  };
  // BM_CLICK makes the button notify its parent before the call returns, so the recorded calls
  // stand in click order.
  for (const auto& c : clicks) SendMessageA(panel.row(c.kind).Item(c.id), BM_CLICK, 0, 0);
  // ASSERT rather than EXPECT, since the loop below indexes three entries.
  ASSERT_EQ(panel.recorded().calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(panel.recorded().calls[i].first, clicks[i].call) << i;
    EXPECT_EQ(panel.recorded().calls[i].second, clicks[i].kind) << i;
  }
  for (TransferKind kind : {kUp, kDown}) {
    const ToolTip& tips = panel.row(kind).tips();
    EXPECT_EQ(tips.ToolCount(), 2);
    EXPECT_EQ(tips.ToolText(panel.row(kind).Item(IDC_ROW_STOP)), Gbk("停止当前"));
    EXPECT_EQ(tips.ToolText(panel.row(kind).Item(IDC_ROW_STOP_ALL)), Gbk("停止所有"));
  }
}

// While a request that must not be interrupted is in flight, the row's stop button is off.
TEST_F(StatusPanelWin32, StopButtonFollowsTheNoCancelState) {
  Feed(kUp, 1);
  HWND stop = panel.row(kUp).Item(IDC_ROW_STOP);
  EXPECT_TRUE(IsWindowEnabled(stop));
  panel.OnStopAllowed(kUp, false);
  EXPECT_FALSE(IsWindowEnabled(stop));
  // The download row was never fed and must keep its button: blocking one kind leaves the other
  // alone.
  EXPECT_TRUE(IsWindowEnabled(panel.row(kDown).Item(IDC_ROW_STOP)));
  panel.OnStopAllowed(kUp, true);
  EXPECT_TRUE(IsWindowEnabled(stop));
}

}  // namespace
}  // namespace kx
