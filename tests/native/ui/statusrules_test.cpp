/*
 * Checks the texts, icons and hide timers of the transfer status rows, first in the text functions
 * and then in the panel that shows them. The StatusRowText tests pass a TransferRow and a
 * TransferBatch straight to UploadRowUpdate or DownloadRowUpdate. The StatusPanel fixture sends
 * the same pair through StatusPanelModel::OnTransfer, whose timers run on a message window and
 * come back through OnTimer. The loop's clock is virtual there, so time passes only as a test
 * advances it. Expected texts are written in UTF-8 and converted to GBK, the encoding the code
 * under test uses.
 */
#include "ui/statusrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgwnd.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A text that fails to
// convert is reported, and the caller goes on with whatever is in out.
std::string Gbk(const char* utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToGbk(utf8, &out)) << utf8;
  return out;
}

// The default name has five characters, so it appears uncut in the row texts. Fields not set here
// keep TransferRow's defaults.
TransferRow Row(TransferKind kind, int32_t state, const char* nameUtf8 = "a.txt") {
  TransferRow r;
  r.kind = kind;
  r.state = state;
  r.name = Gbk(nameUtf8);
  return r;
}

constexpr auto kUp = TransferKind::kUpload;
constexpr auto kDown = TransferKind::kDownload;

// The limit counts characters, not GBK bytes: seven letters are cut, while six double-byte
// characters, 12 bytes, stay whole. A cut upload name ends in three dots, a cut download name in
// two.
TEST(StatusName, LongNamesKeepFourCharactersAndDots) {
  const struct {
    const char* name;
    TransferKind kind;
    const char* shown;
  } cases[] = {
      {"abcdef", kUp, "abcdef"},
      {"abcdefg", kUp, "abcd..."},
      {"abcdefg", kDown, "abcd.."},
      {"照片二零零五", kUp, "照片二零零五"},       // six double-byte characters stay
      {"照片二零零五年.jpg", kUp, "照片二零..."},  // never cut inside a character
      {"ab照片cde", kDown, "ab照片.."},
      {"", kUp, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortTaskName(Gbk(c.name), c.kind), Gbk(c.shown)) << c.name;
  }
}

TEST(StatusSpace, FreeSpaceNeverBelowZero) {
  // The total comes first, then the used space: 10 MB less 1 MB leaves 9.00 MB. In the second call
  // 4096 used of 1024 would give -3072, which is shown as 0 Byte.
  EXPECT_EQ(SpaceText(10 * 1048576, 1048576), Gbk("剩:9.00 MB   共:10.00 MB"));
  EXPECT_EQ(SpaceText(1024, 4096), Gbk("剩:0 Byte   共:1.00 KB"));
}

// In state 6 the retry text appears for 1 and 3 retries, while 0, 4 and -1 give the plain
// connecting text, so the count is checked at both ends of its range. State 7 has no upload text
// and must leave the row alone.
TEST(StatusRowText, UploadStates) {
  const struct {
    int32_t state;
    int32_t retries;
    const char* text;  // nullptr: the row stays as it is
    RowUpdate::Icon icon;
  } cases[] = {
      {1, 0, "创建文件报告书第......", RowUpdate::Icon::kKeep},
      {2, 0, "删除文件...", RowUpdate::Icon::kKeep},
      {3, 0, "报告书第...:42%    1.50 KB/s  S:430080Byte", RowUpdate::Icon::kStart},
      {5, 0, "新建目录(F)", RowUpdate::Icon::kKeep},
      {6, 0, "连接服务器中...", RowUpdate::Icon::kStop},
      {6, 1, "上传过程出错，重试中...", RowUpdate::Icon::kStop},
      {6, 3, "上传过程出错，重试中...", RowUpdate::Icon::kStop},
      {6, 4, "连接服务器中...", RowUpdate::Icon::kStop},
      {6, -1, "连接服务器中...", RowUpdate::Icon::kStop},
      {9, 2, "上传过程出错，重试中...", RowUpdate::Icon::kKeep},
      {7, 0, nullptr, RowUpdate::Icon::kKeep},
  };
  for (const auto& c : cases) {
    TransferRow r = Row(kUp, c.state, "报告书第一版本");
    r.retries = c.retries;
    // The percentage is cut, not rounded: 0.4299 must show as 42%. A speed of 1536 bytes is 1.50
    // KB/s.
    r.progress = 0.4299;
    r.speed = 1536;
    r.bytesDone = 430080;
    const RowUpdate u = UploadRowUpdate(r, TransferBatch());
    EXPECT_EQ(u.hasText, c.text != nullptr) << c.state;
    // A null text means there is nothing to convert or compare; such a case checks only the flag,
    // the icon and the timer.
    if (c.text) {
      EXPECT_EQ(u.text, Gbk(c.text)) << c.state << " " << c.retries;
    }
    EXPECT_EQ(u.icon, c.icon) << c.state;
    // Zero asks for no hide timer: an upload row still at work stays until later news changes it.
    EXPECT_EQ(u.hideTimer, 0u);
  }
}

// In state 7 the progress picks the text: 0.999 still shows 99%, and exactly 1.0 switches to the
// line about creating the local file. State 10 asks for the opening timer either way, but stops
// the icon only when no more tasks follow.
TEST(StatusRowText, DownloadStates) {
  const struct {
    int32_t state;
    int32_t retries;
    double progress;
    bool more;
    const char* text;
    RowUpdate::Icon icon;
    uintptr_t timer;
  } cases[] = {
      {6, 0, 0, false, "连接服务器中...", RowUpdate::Icon::kStop, 0},
      {6, 2, 0, false, "下载过程出错，重试中...", RowUpdate::Icon::kStop, 0},
      {7, 0, 0.999, false, "电影片段.. 99%  2.00 MB/s  R:1048576Byte", RowUpdate::Icon::kStart, 0},
      {7, 0, 1.0, false, "创建本地数据文件...", RowUpdate::Icon::kStart, 0},
      {8, 0, 0, false, "开始下载：电影片段..", RowUpdate::Icon::kStart, 0},
      {9, 1, 0, false, "下载过程出错，重试中...", RowUpdate::Icon::kStop, 0},
      {10, 0, 1, true, "文件成功下载，正打开...", RowUpdate::Icon::kKeep, kOpeningTimer},
      {10, 0, 1, false, "文件成功下载，正打开...", RowUpdate::Icon::kStop, kOpeningTimer},
      {3, 0, 0, false, nullptr, RowUpdate::Icon::kKeep, 0},
  };
  for (const auto& c : cases) {
    TransferRow r = Row(kDown, c.state, "电影片段第二集.avi");
    r.retries = c.retries;
    r.progress = c.progress;
    r.speed = 2 * 1048576;
    r.bytesDone = 1048576;
    TransferBatch b;
    b.moreTasks = c.more;
    const RowUpdate u = DownloadRowUpdate(r, b);
    EXPECT_EQ(u.hasText, c.text != nullptr) << c.state;
    if (c.text) {
      EXPECT_EQ(u.text, Gbk(c.text)) << c.state;
    }
    EXPECT_EQ(u.icon, c.icon) << c.state;
    EXPECT_EQ(u.hideTimer, c.timer) << c.state;
  }
}

// State 255 ends a task. The two counts choose between three wordings, so that a zero count is
// left out of the text; both being zero is covered by BatchWithNothingCountedHidesAtOnce.
TEST(StatusRowText, SummariesByWhichCountIsZero) {
  const struct {
    TransferKind kind;
    uint32_t ok, failed;
    const char* text;
  } cases[] = {
      {kUp, 2, 1, "上传文件成功2个，失败1个！"}, {kUp, 0, 3, "上传文件失败3个！"},
      {kUp, 4, 0, "上传文件成功4个！"},          {kDown, 1, 1, "下载文件成功1个，失败1个！"},
      {kDown, 0, 2, "下载文件失败2个！"},        {kDown, 5, 0, "下载文件成功5个！"},
  };
  for (const auto& c : cases) {
    TransferBatch b;
    b.succeeded = c.ok;
    b.failed = c.failed;
    const TransferRow r = Row(c.kind, 255);
    const RowUpdate u = c.kind == kUp ? UploadRowUpdate(r, b) : DownloadRowUpdate(r, b);
    EXPECT_EQ(u.text, Gbk(c.text));
    EXPECT_EQ(u.icon, RowUpdate::Icon::kStop);
    EXPECT_EQ(u.hideTimer, kSummaryTimer);
    // While the engine has more tasks the batch is not over.
    b.moreTasks = true;
    EXPECT_FALSE((c.kind == kUp ? UploadRowUpdate(r, b) : DownloadRowUpdate(r, b)).hasText);
  }
}

// The panel's timers on a window of the native loop, so that the virtual clock runs them.
class LoopTimers : public MessageWindow, public StatusTimers {
 public:
  LoopTimers() { Create(); }
  // The qualified name reaches the window's own timer; an unqualified call would call this
  // override again without end.
  void SetTimer(uintptr_t id, uint32_t ms) override { MessageWindow::SetTimer(id, ms); }
  void KillTimer(uintptr_t id) override { MessageWindow::KillTimer(id); }
  // Null until SetUp, because the model needs the address of this object first. Until then timer
  // messages go to the base class.
  StatusPanelModel* model = nullptr;
  // Counts the OnTransfer calls made through Feed and the OnTimer calls that returned true, the
  // model's sign that the layout changed.
  int relayouts = 0;

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == kWmTimer && model) {
      if (model->OnTimer(wParam)) ++relayouts;
      return 0;
    }
    return MessageWindow::OnMessage(msg, wParam, lParam);
  }
};

class StatusPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
    timers.model = &model;
  }
  // The counts are the batch's totals so far, not this task's own result, so a test passes growing
  // numbers as tasks end.
  void Feed(TransferKind kind, int32_t state, uint32_t ok = 0, uint32_t failed = 0, bool more = false) {
    TransferBatch b;
    b.succeeded = ok;
    b.failed = failed;
    b.moreTasks = more;
    if (model.OnTransfer(Row(kind, state), b)) ++timers.relayouts;
  }
  void Advance(uint64_t ms) { MessageLoop::Instance().AdvanceBy(ms); }

  // Declared before model, which takes its address: members are built in this order and destroyed
  // in reverse, so the timers outlive the model.
  LoopTimers timers;
  StatusPanelModel model{&timers};
};

// The totals run 1/0, 1/1, 2/1, and only the last report, with no more tasks, brings the summary.
// The relayout count is 1 after the row appears and 2 after it hides: text and icon changes in
// between must not ask for a new layout.
TEST_F(StatusPanel, ThreeUploadsWithOneFailureSummariseAndHideAfterThreeSeconds) {
  Feed(kUp, 6);
  EXPECT_TRUE(model.row(kUp).visible);
  EXPECT_EQ(timers.relayouts, 1);
  Feed(kUp, 3);
  EXPECT_TRUE(model.row(kUp).animating);
  Feed(kUp, 255, 1, 0, true);
  Feed(kUp, 3);
  Feed(kUp, 255, 1, 1, true);
  Feed(kUp, 3);
  Feed(kUp, 255, 2, 1, false);
  EXPECT_EQ(model.row(kUp).text, Gbk("上传文件成功2个，失败1个！"));
  EXPECT_FALSE(model.row(kUp).animating);
  Advance(2999);
  EXPECT_TRUE(model.row(kUp).visible);
  Advance(1);
  EXPECT_FALSE(model.row(kUp).visible);
  EXPECT_EQ(timers.relayouts, 2);
  // Covers the icon's animation as well as the hide timer: a hidden row must leave neither
  // running.
  EXPECT_EQ(MessageLoop::Instance().ActiveTimers(), 0u);
}

// Once a batch's summary shows there is nothing left to stop; the next task's news enables the
// buttons again.
TEST_F(StatusPanel, TheStopButtonsAreOffWhileASummaryShows) {
  Feed(kUp, 3);
  EXPECT_TRUE(model.row(kUp).StopCurrentEnabled());
  EXPECT_TRUE(model.row(kUp).StopAllEnabled());
  Feed(kUp, 255, 1, 0, true);  // more tasks follow: no summary yet
  EXPECT_TRUE(model.row(kUp).StopAllEnabled());
  Feed(kUp, 255, 2, 0, false);
  EXPECT_FALSE(model.row(kUp).StopCurrentEnabled());
  EXPECT_FALSE(model.row(kUp).StopAllEnabled());
  Feed(kUp, 6);
  EXPECT_TRUE(model.row(kUp).StopCurrentEnabled());
  EXPECT_TRUE(model.row(kUp).StopAllEnabled());
  // This switches off stopping the current task only; stopping the whole batch remains possible.
  model.SetStopAllowed(kUp, false);  // a task that may not be stopped
  EXPECT_FALSE(model.row(kUp).StopCurrentEnabled());
  EXPECT_TRUE(model.row(kUp).StopAllEnabled());
}

// Both summaries share one timer slot. The download's, started at 0, would be due at 3000 ms, but
// the upload's restarts the slot at 1000, so both rows still show at 3999. At 4000 the upload row
// goes and the download's summary gets a fresh period, over by 7000.
TEST_F(StatusPanel, PendingUploadSummaryTakesTheSharedTimer) {
  Feed(kDown, 8);
  Feed(kDown, 255, 1, 0);
  Advance(1000);
  Feed(kUp, 3);
  Feed(kUp, 255, 0, 1);  // restarts the shared slot
  Advance(2999);
  EXPECT_TRUE(model.row(kUp).visible);
  EXPECT_TRUE(model.row(kDown).visible);
  Advance(1);
  EXPECT_FALSE(model.row(kUp).visible);
  EXPECT_TRUE(model.row(kDown).visible);
  // The download summary is not left up for good: it gets the slot again.
  Advance(3000);
  EXPECT_FALSE(model.row(kDown).visible);
}

// State 10 hides the row after 2000 ms, a shorter wait than a summary's 3000. In the second half
// that timer is pending when the next download reports at 500 ms, and the report must cancel its
// effect.
TEST_F(StatusPanel, OpenedDownloadHidesAfterTwoSecondsUnlessAnotherBegins) {
  Feed(kDown, 7);
  Feed(kDown, 10);
  Advance(2000);
  EXPECT_FALSE(model.row(kDown).visible);

  Feed(kDown, 7);
  Feed(kDown, 10, 1, 0, true);  // more downloads follow: the icon keeps running
  EXPECT_TRUE(model.row(kDown).animating);
  Advance(500);
  Feed(kDown, 8);  // the next download of the batch has news: no earlier timer hides it
  Advance(5000);
  EXPECT_TRUE(model.row(kDown).visible);
  EXPECT_EQ(model.row(kDown).text, Gbk("开始下载：a.txt"));
}

// The summary's timer would be due at 3000 ms; the new task's report at 1000 takes the row over,
// so at 6000 it must still show that report's text.
TEST_F(StatusPanel, NewUploadKeepsItsRowWhileTheOldSummaryTimerRuns) {
  Feed(kUp, 3);
  Feed(kUp, 255, 1, 0);
  Advance(1000);
  Feed(kUp, 6);
  Advance(5000);
  EXPECT_TRUE(model.row(kUp).visible);
  EXPECT_EQ(model.row(kUp).text, Gbk("连接服务器中..."));
}

// With both counts zero there is no summary to read, so the row goes at once and no timer is
// started.
TEST_F(StatusPanel, BatchWithNothingCountedHidesAtOnce) {
  Feed(kUp, 5);
  Feed(kUp, 255, 0, 0);
  EXPECT_FALSE(model.row(kUp).visible);
  EXPECT_EQ(MessageLoop::Instance().ActiveTimers(), 0u);
}

// A refusal by the account's limits is said after the batch's counts, once: the first of the
// batch, and only when something failed; the next batch starts without it.
TEST_F(StatusPanel, AnUploadTheLimitsRefusedSaysWhyAfterTheSummary) {
  // One finished task: its own result code, then the batch's totals after it.
  struct Ended {
    int32_t result;
    uint32_t ok, failed;
  };
  const struct {
    const char* what;
    std::vector<Ended> tasks;  // the batch's tasks as they end; the last ends the batch
    const char* summary;
  } cases[] = {
      {"no space", {{20, 0, 1}}, "上传文件失败1个！对不起，您的网络硬盘剩余空间不足！"},
      {"the day's count", {{0, 1, 0}, {21, 1, 1}}, "上传文件成功1个，失败1个！对不起，您今天上传的文件数超过了限制的个数！"},
      {"too large, then no space", {{22, 0, 1}, {20, 0, 2}}, "上传文件失败2个！对不起，您上传的文件过大！"},
      {"a refusal, then a success", {{20, 0, 1}, {0, 1, 1}}, "上传文件成功1个，失败1个！对不起，您的网络硬盘剩余空间不足！"},
      {"a network failure", {{4, 0, 1}}, "上传文件失败1个！"},
      {"after a refused batch", {{0, 1, 0}}, "上传文件成功1个！"},
  };
  // The cases run on one model, so their order is part of the test. The network failure, result 4,
  // comes right after a batch refused with 20 and must not repeat that batch's reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.tasks.size(); ++i) {
      Feed(kUp, 1);
      // Built by hand because Feed has no way to set a result.
      TransferRow row = Row(kUp, 255);
      row.result = c.tasks[i].result;
      TransferBatch b;
      b.succeeded = c.tasks[i].ok;
      b.failed = c.tasks[i].failed;
      // True for each task but the last, so a batch of two gets its summary only from the second.
      b.moreTasks = i + 1 < c.tasks.size();
      model.OnTransfer(row, b);
    }
    EXPECT_EQ(model.row(kUp).text, Gbk(c.summary));
  }
  // A download's failure says no upload's reason.
  TransferRow refused = Row(kUp, 255);
  // More tasks are still to come in this upload batch, so its refusal is pending when the
  // download's summary is made. The reason must stay with the uploads.
  refused.result = 20;
  model.OnTransfer(refused, TransferBatch{true, 0, 1});
  Feed(kDown, 255, 0, 1);
  EXPECT_EQ(model.row(kDown).text, Gbk("下载文件失败1个！"));
}

// On the virtual clock: repeats of one task's sending or receiving state within 50 ms are
// dropped, every other report passes, and the period counts from the last report passed.
TEST_F(StatusPanel, ProgressRedrawsAtMostEveryFiftyMilliseconds) {
  const int a = 0, b = 0;  // two tasks, told apart by address
  struct Step {
    const char* what;
    uint64_t advance;
    const void* task;
    int32_t state;
    bool dropped;
  };
  // The last three steps trace the period: 7 passes at 60 ms, is dropped at 90, and passes at 110,
  // which is 50 ms after the last one passed. A dropped report does not push the period on, as the
  // steps at 49 and 50 ms show.
  const Step steps[] = {
      {"the first piece sent", 0, &a, 3, false},
      {"the next piece at once", 0, &a, 3, true},
      {"49 ms on", 49, &a, 3, true},
      {"50 ms after the last redraw", 1, &a, 3, false},
      {"another state of the task", 0, &a, 9, false},
      {"sending again at once", 0, &a, 3, false},
      {"a repeat of a state that is no transfer", 0, &a, 1, false},
      {"...and again", 0, &a, 1, false},
      {"another task sending", 0, &b, 3, false},
      {"the first task sending after it", 10, &a, 3, false},
      {"a piece received", 0, &a, 7, false},
      {"received again within the period", 30, &a, 7, true},
      {"received after the period", 20, &a, 7, false},
  };
  // TooSoon also remembers what it let through, so it must be asked once per report and in order.
  // The fixture serves here only for its virtual clock.
  ProgressRedrawLimit limit;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Advance(s.advance);
    EXPECT_EQ(limit.TooSoon(s.task, s.state), s.dropped);
  }
}

// The free space is the total less the used: 2048 - 1024 is 1.00 KB. The figures set under the
// hint must be kept, since clearing it shows 4096 - 1024, 3.00 KB, without another SetSpace.
TEST_F(StatusPanel, HintReplacesTheSpaceTextUntilAnEmptyOne) {
  model.SetSpace(2048, 1024);
  const std::string space = Gbk("剩:1.00 KB   共:2.00 KB");
  EXPECT_EQ(model.SpaceRowText(), space);
  model.SetHint(Gbk("最后更新:2026.12.22 大小:3字节"));
  model.SetSpace(4096, 1024);  // the space changing under a hint does not replace it
  EXPECT_EQ(model.SpaceRowText(), Gbk("最后更新:2026.12.22 大小:3字节"));
  model.SetHint(std::string());
  EXPECT_EQ(model.SpaceRowText(), Gbk("剩:3.00 KB   共:4.00 KB"));
}

}  // namespace
}  // namespace kx
