// The HTML browse dialog and its view under Wine, which has the WebBrowser control but no web
// engine behind it: layout and skin, the modes without a view, navigation reports, the link over
// the view, closing, and the pop-up of the module's service pages.
#include <windows.h>
// After windows.h, which they need.
#include <exdisp.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browserules.h"
#include "browser/htmlbrowsedlg.h"
#include "kx_string_ids.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "plugin/module.h"
#include "res/browser_ids.h"
#include "tests/win32/support/pump.h"

namespace kx {
namespace {

// --- Rules without a window

TEST(BrowseRules, TheWindowIsLaidOutAroundTheView) {
  // The window is the view's size plus 9 and 72. The view starts at 5, 25 and its far edges are 4
  // + w and 24 + h: for 400 by 324 that is 404 and 348. The buttons are 16 square and keep their
  // distance from the right edge, with close ending at width - 13 and minimize ending where close
  // begins.
  struct Case {
    int w, h;
    int width, height;
    BrowseRect view, minimize, close;
  } cases[] = {
      {400, 324, 409, 396, {5, 25, 404, 348}, {364, 0, 380, 16}, {380, 0, 396, 16}},
      {300, 250, 309, 322, {5, 25, 304, 274}, {264, 0, 280, 16}, {280, 0, 296, 16}},
      {630, 470, 639, 542, {5, 25, 634, 494}, {594, 0, 610, 16}, {610, 0, 626, 16}},
  };
  for (const Case& c : cases) {
    const BrowseLayout l = LayoutForView(c.w, c.h);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    for (auto [got, want] :
         {std::pair(l.view, c.view), std::pair(l.minimize, c.minimize), std::pair(l.close, c.close)}) {
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.top, want.top);
      EXPECT_EQ(got.right, want.right);
      EXPECT_EQ(got.bottom, want.bottom);
    }
  }
}

// Widths from 1 to 1999 and heights from 1 to 999 count. One bad number spoils the pair: with 300
// by 1000 the width is not reported either, and both stay 0.
TEST(BrowseRules, ThePageSizeCommentCountsOnlyInRange) {
  struct Case {
    const char* html;
    bool read;
    int w, h;
  } cases[] = {
      {"<html><!--width=300 height=250--><body>ad</body></html>", true, 300, 250},
      {"<!--width=1999 height=999-->", true, 1999, 999},
      {"<!--width=300 height=1000-->", false, 0, 0},
      {"<!--width=2000 height=250-->", false, 0, 0},
      {"<!--width=0 height=250-->", false, 0, 0},
      {"<!--width=300 height=-5-->", false, 0, 0},
      {"<!--width=abc height=250-->", false, 0, 0},
      {"<html>no comment</html>", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    int w = 0;
    int h = 0;
    EXPECT_EQ(ReadPageSize(c.html, &w, &h), c.read) << c.html;
    EXPECT_EQ(w, c.w) << c.html;
    EXPECT_EQ(h, c.h) << c.html;
  }
}

// The scheme may be in capitals, but something must follow it. A blank, tab or quote anywhere
// refuses the whole link, while an ampersand inside a query is allowed, as in the second row.
TEST(BrowseRules, OnlyWebAddressesGoToTheShell) {
  struct Case {
    const char* link;
    bool web;
  } cases[] = {
      {"http://disk.example/ad.htm", true},
      {"HTTPS://disk.example/pay?x=1&y=2", true},
      {"http://", false},
      {"ftp://disk.example/", false},
      {"file:///C:/windows/system32/calc.exe", false},
      {"C:\\windows\\notepad.exe", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"http://disk.example/ c:\\windows\\notepad.exe", false},
      {"http://disk.example/\"&calc", false},
      {"http://disk.example/\tx", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.link), c.web) << c.link;
}

// --- The dialog

// Records the view's messages, with copies of their texts; answers the cancel flag.
class NotifyRecorder {
 public:
  struct Message {
    UINT msg;
    std::string text;
  };
  NotifyRecorder() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KxBrowseNotifyRecorder";
    // The class stays registered after the first recorder, so later calls fail without harm and
    // the window is still created by name.
    RegisterClassA(&wc);
    // A message-only window is never shown and takes part in no layout, yet it receives posted and
    // sent messages.
    hwnd = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // The pointer is stored only after creation, so messages sent while the window is being made
    // find no recorder and go to DefWindowProc.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NotifyRecorder() { DestroyWindow(hwnd); }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<NotifyRecorder*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    // Relies on the browse messages having consecutive numbers, with document complete first and
    // closed last.
    if (self && m >= WM_BROWSE_DOCUMENT_COMPLETE && m <= WM_BROWSE_CLOSED) {
      // Before-navigate carries its address in wParam, because lParam holds the pointer to the
      // cancel flag. The other reports carry their text in lParam.
      const char* text =
          m == WM_BROWSE_BEFORE_NAVIGATE ? reinterpret_cast<const char*>(w) : reinterpret_cast<const char*>(l);
      // The text is copied at once, since the sender's buffer need not outlive the message. The
      // closed message is recorded without reading its parameter as text.
      self->got.push_back({m, text && m != WM_BROWSE_CLOSED ? text : ""});
      // The flag pointer may be null, and then the report can only be recorded.
      if (m == WM_BROWSE_BEFORE_NAVIGATE && l && self->cancel) *reinterpret_cast<BOOL*>(l) = TRUE;
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  }
  std::vector<std::string> Urls(UINT msg) const {
    std::vector<std::string> out;
    for (const Message& m : got) {
      if (m.msg == msg) out.push_back(m.text);
    }
    return out;
  }
  HWND hwnd = nullptr;
  bool cancel = false;
  std::vector<Message> got;
};

HRESULT NoControl(IOleObject** control) {
  *control = nullptr;
  // This is the error COM gives for a class that is not registered, so the dialog sees the same
  // failure as on a machine without the control.
  return REGDB_E_CLASSNOTREG;
}

RECT WindowRect(HWND hwnd) {
  RECT r = {};
  GetWindowRect(hwnd, &r);
  return r;
}

// A left click posted to `target` at a point of the dialog's client area; the queue hands it
// over as a real click would.
void ClickAt(HWND dialog, HWND target, int x, int y, UINT msg = WM_LBUTTONDOWN) {
  POINT p = {x, y};
  // Mouse messages carry positions relative to the window that receives them, so the dialog's
  // point is converted for the target.
  MapWindowPoints(dialog, target, &p, 1);
  PostMessageA(target, msg, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageA(target, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  PumpPending();
}

bool InRegion(HWND hwnd, int x, int y) {
  // GetWindowRgn copies into a region that must already exist. It returns ERROR for a window
  // without a region, and the point then counts as outside.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const bool set = GetWindowRgn(hwnd, region) != ERROR;
  const bool in = set && PtInRegion(region, x, y);
  DeleteObject(region);
  return in;
}

COLORREF SkinPixel(const CKxHtmlBrowseDlg& dlg, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dlg.skin());
  const COLORREF c = GetPixel(dc, x, y);
  // The bitmap is taken out of the DC again before the DC goes, because a bitmap can be selected
  // into only one DC at a time and the dialog still needs it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// Finishes off dialogs that a failed check left open and records the links a dialog tries to open.
class BrowseDialogTest : public testing::Test {
 protected:
  void TearDown() override {
    for (CKxHtmlBrowseDlg* d : std::vector<CKxHtmlBrowseDlg*>(CKxHtmlBrowseDlg::Live())) {
      // Dialogs on the stack ended with the test body. Those that delete themselves are closed
      // through their window, which also frees them.
      if (d->autoDelete()) DestroyWindow(d->hwnd());
    }
    PumpPending();
  }
  // A dialog whose hyperlinks are recorded instead of opened.
  void RecordLinks(CKxHtmlBrowseDlg& dlg, INT_PTR openResult = 42) {
    // The first function is the normal open and the second its fallback. As with ShellExecute, a
    // result above 32 means success, so the default 42 keeps the fallback out of play and a test
    // passes a small number to force it.
    dlg.SetShellOpen(
        [this, openResult](HWND, const std::string& url) {
          opened.push_back(url);
          return openResult;
        },
        [this](HWND, const std::string& url) {
          fallbacks.push_back(url);
          return INT_PTR{42};
        });
  }
  std::vector<std::string> opened;
  std::vector<std::string> fallbacks;
};

TEST_F(BrowseDialogTest, CreateLaysTheSkinnedWindowOutAroundTheDefaultView) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  EXPECT_EQ(dlg.Create(0, nullptr), 0) << "one window per object";
  const RECT r = WindowRect(dlg.hwnd());
  EXPECT_EQ(r.right - r.left, 409);
  EXPECT_EQ(r.bottom - r.top, 396);
  const LONG style = GetWindowLongA(dlg.hwnd(), GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
  ASSERT_NE(dlg.view(), nullptr) << "Wine has the control, without an engine behind it";
  EXPECT_EQ(GetDlgCtrlID(dlg.view()->hwnd()), IDC_BROWSE_VIEW);
  RECT view = {};
  GetWindowRect(dlg.view()->hwnd(), &view);
  // GetWindowRect answers in screen coordinates. Converting both corners to the dialog's client
  // area makes them comparable with the layout.
  MapWindowPoints(nullptr, dlg.hwnd(), reinterpret_cast<POINT*>(&view), 2);
  EXPECT_EQ(view.left, 5);
  EXPECT_EQ(view.top, 25);
  EXPECT_EQ(view.right, 404);
  EXPECT_EQ(view.bottom, 348);
  EXPECT_EQ(dlg.view()->openWith(), 1);
  EXPECT_EQ(dlg.view()->requestedUrl(), "about:blank");

  // The skin's magenta corners are cut out of the window; the rest stays.
  ASSERT_NE(dlg.skin(), nullptr);
  EXPECT_EQ(SkinPixel(dlg, 0, 0), CKxHtmlBrowseDlg::kTransparent);
  EXPECT_FALSE(InRegion(dlg.hwnd(), 0, 0));
  // The last pixel of a window of 409 by 396 is 408, 395.
  EXPECT_FALSE(InRegion(dlg.hwnd(), 408, 395));
  EXPECT_TRUE(InRegion(dlg.hwnd(), 200, 10));
  // Row 370 lies in the band below the view, which ends at 348.
  EXPECT_TRUE(InRegion(dlg.hwnd(), 200, 370));
  EXPECT_EQ(SkinPixel(dlg, 200, 200), RGB(255, 255, 255)) << "the view's place is white";

  // The caption drags the window; its buttons do not.
  auto hit = [&](int x, int y) {
    POINT p = {x, y};
    // WM_NCHITTEST takes screen coordinates, unlike the mouse messages of the client area.
    ClientToScreen(dlg.hwnd(), &p);
    return SendMessageA(dlg.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  };
  EXPECT_EQ(hit(100, 10), HTCAPTION);
  // Minimize spans 364 to 380 and close 380 to 396. Were these points reported as caption, Windows
  // would start a drag and the dialog would get no client click.
  EXPECT_EQ(hit(370, 8), HTCLIENT);
  EXPECT_EQ(hit(390, 8), HTCLIENT);
  EXPECT_EQ(hit(100, 100), HTCLIENT);
}

TEST_F(BrowseDialogTest, TheTitleIsTheWindowTextAndDrawnBetweenTheCaptionEnds) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  // No window exists yet, so this call must simply do no harm; the text checked below comes from
  // the second call.
  dlg.SetTitle("early");
  ASSERT_EQ(dlg.Create(1, nullptr), 1);
  const std::string title = Gbk("升级Kx网络硬盘");
  dlg.SetTitle(title.c_str());
  char text[64] = {};
  GetWindowTextA(dlg.hwnd(), text, sizeof text);
  EXPECT_EQ(text, title);
  const RECT caption = dlg.captionTextRect();
  EXPECT_EQ(caption.top, 0);
  EXPECT_EQ(caption.bottom, 22);
  EXPECT_GT(caption.left, 0);
  EXPECT_LE(caption.right, dlg.layout().minimize.left) << "a long title stays clear of the buttons";
  // Some pixel of the caption now has the title's colour.
  bool drawn = false;
  // The title is drawn into the skin bitmap itself, so it can be found there although the window
  // was never shown. One pixel in the title's colour is enough.
  for (int x = caption.left; x < caption.right && !drawn; ++x) {
    for (int y = 0; y < 22 && !drawn; ++y) drawn = SkinPixel(dlg, x, y) == CKxHtmlBrowseDlg::kTitleColor;
  }
  EXPECT_TRUE(drawn);
}

TEST_F(BrowseDialogTest, AnAdvertisementSizesTheWindowAndShowsFromTheTemporaryFile) {
  const std::string path = CKxHtmlBrowseDlg::AdTempPath();
  ASSERT_FALSE(path.empty());
  // The file name with its backslash is 11 characters long.
  EXPECT_EQ(path.substr(path.size() - 11), "\\ADTemp.htm");
  // Declared before the dialog and therefore destroyed after it, so the view's notify window
  // exists as long as the view does.
  NotifyRecorder notify;
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  ASSERT_NE(dlg.view(), nullptr);
  dlg.view()->SetNotifyWnd(notify.hwnd);
  const std::string html = "<html><!--width=300 height=250--><body>ad</body></html>";
  dlg.Open(html.c_str());
  // The control reports its navigations from its own posted work.
  auto asked = [&](size_t n) { return PumpUntil([&] { return notify.Urls(WM_BROWSE_BEFORE_NAVIGATE).size() >= n; }); };
  EXPECT_TRUE(asked(1)) << "the control was asked for the file";
  const RECT r = WindowRect(dlg.hwnd());
  EXPECT_EQ(r.right - r.left, 309);
  EXPECT_EQ(r.bottom - r.top, 322);
  // The window is centred on the screen again with its new size, so the position depends on 309
  // and 322 and not on the default size.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 309) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 322) / 2);
  std::ifstream in(path, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), html);
  EXPECT_EQ(dlg.view()->requestedUrl(), "file://" + path);
  EXPECT_EQ(notify.Urls(WM_BROWSE_BEFORE_NAVIGATE).size(), 1u);

  // Out of range, or no comment: the size stays.
  CKxHtmlBrowseDlg bare(nullptr, 0);
  ASSERT_EQ(bare.Create(1, nullptr), 1);
  // Sets a size other than the default first, so that the loop can tell a kept size from a
  // fallback to 409 by 396.
  bare.Open("<!--width=300 height=250-->");
  for (const char* html : {"<!--width=2000 height=250--><p>x</p>", "<!--width=300 height=1000-->", "short"}) {
    bare.Open(html);
    const RECT same = WindowRect(bare.hwnd());
    EXPECT_EQ(same.right - same.left, 309) << html;
    EXPECT_EQ(same.bottom - same.top, 322) << html;
  }
}

TEST_F(BrowseDialogTest, AShorterPageReplacesTheTemporaryFileWhole) {
  // The long content goes in through a stream in a block of its own, so the file is closed before
  // the dialog writes it. Without truncation the five new bytes would be followed by 3995 old
  // ones.
  const std::string path = CKxHtmlBrowseDlg::AdTempPath();
  { std::ofstream(path, std::ios::binary) << std::string(4000, 'z'); }
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  dlg.Open("short");
  // The file is read without pumping messages, so Open must have written and closed it before
  // returning.
  std::ifstream in(path, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "short");
  DeleteFileA(path.c_str());
}

TEST_F(BrowseDialogTest, WithoutAViewOnlyTheLayoutHappens) {
  const std::string path = CKxHtmlBrowseDlg::AdTempPath();
  // Another test may have left the file behind, and the check below is that Open does not create
  // it.
  DeleteFileA(path.c_str());
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  RecordLinks(dlg);
  ASSERT_EQ(dlg.Create(1, nullptr), 1);
  EXPECT_TRUE(dlg.noView());
  EXPECT_EQ(dlg.view(), nullptr);
  // viewFailed is kept for a control that was asked for and could not be made; noView tells that
  // none was wanted.
  EXPECT_FALSE(dlg.viewFailed()) << "no view was asked for";
  EXPECT_EQ(GetDlgItem(dlg.hwnd(), IDC_BROWSE_NOTICE), nullptr);
  dlg.Navigate("http://disk.example/");
  dlg.SetHypeLink("http://disk.example/ad");
  // Without a view a link is not even stored, so the click further down has nothing to open.
  EXPECT_EQ(dlg.hyperlink(), "");
  dlg.Open("<!--width=300 height=250-->ad");
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing to show it in";
  const RECT r = WindowRect(dlg.hwnd());
  EXPECT_EQ(r.right - r.left, 309);
  EXPECT_EQ(r.bottom - r.top, 322);
  ClickAt(dlg.hwnd(), dlg.hwnd(), 100, 100);
  EXPECT_TRUE(opened.empty());
  // Cookies are kept for a later page; a completed navigation without a view sets none.
  const char* cookies[] = {"a=1", "b=2"};
  dlg.SetCookies(cookies, 2);
  EXPECT_EQ(dlg.cookies(), std::vector<std::string>({"a=1", "b=2"}));
  const char* other[] = {"c=3"};
  // A second call replaces the list instead of adding to it.
  dlg.SetCookies(other, 1);
  EXPECT_EQ(dlg.cookies(), std::vector<std::string>({"c=3"}));
  // The dialog must get through the report although it has no view to set the cookies on.
  SendMessageA(dlg.hwnd(), WM_BROWSE_NAVIGATE_COMPLETE, 0, reinterpret_cast<LPARAM>("about:blank"));
}

TEST_F(BrowseDialogTest, AViewThatCannotBeMadeLeavesAUsableDialogThatSaysSo) {
  auto* dlg = new CKxHtmlBrowseDlg(nullptr, 1);
  // The factory has to be in place before Create, which is where the control is made.
  dlg->SetControlFactory(NoControl);
  // A missing control does not fail Create: the window comes up with a notice in the view's place.
  ASSERT_EQ(dlg->Create(0, nullptr), 1);
  HWND hwnd = dlg->hwnd();
  EXPECT_TRUE(dlg->viewFailed());
  EXPECT_EQ(dlg->view(), nullptr);
  EXPECT_EQ(GetDlgItem(hwnd, IDC_BROWSE_VIEW), nullptr);
  HWND notice = GetDlgItem(hwnd, IDC_BROWSE_NOTICE);
  ASSERT_NE(notice, nullptr);
  char text[128] = {};
  GetWindowTextA(notice, text, sizeof text);
  EXPECT_EQ(text, LoadKxString(kIdsWebViewFailed));
  // The line above ties the notice to its string resource, this one ties the resource to its
  // wording.
  EXPECT_EQ(text, Gbk("无法显示网页：本机的网页浏览控件无法创建。"));
  // The notice follows the view's place; the calls of a view do nothing.
  dlg->SetViewSize(300, 250);
  RECT r = {};
  GetWindowRect(notice, &r);
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
  // The notice takes the same rectangle as the view would for 300 by 250, that is 4 + 300 = 304
  // and 24 + 250 = 274.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.right, 304);
  EXPECT_EQ(r.bottom, 274);
  dlg->Navigate("http://disk.example/");
  dlg->Open("<p>x</p>");
  dlg->SetHypeLink("http://disk.example/ad");
  EXPECT_EQ(dlg->hyperlink(), "");
  // Its close button still closes it, and the object goes with its window.
  const BrowseRect close = dlg->layout().close;
  SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(close.left + 4, close.top + 4));
  // The pressed state is read between button down and button up, because the release closes the
  // window and the object deletes itself.
  EXPECT_EQ(dlg->pressed(), CKxHtmlBrowseDlg::kClose);
  SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(close.left + 4, close.top + 4));
  PumpPending();
  // From here on only the window handle is used, as dlg may point to freed memory.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(CKxHtmlBrowseDlg::Live().empty());
}

TEST_F(BrowseDialogTest, NavigateReportsToTheNotifyWindowWhichMayCancel) {
  NotifyRecorder notify;
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  // The address is stored before there is a window, and Create then opens it in place of
  // about:blank.
  dlg.SetNavigateURL("http://127.0.0.1:9/first");
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  ASSERT_NE(dlg.view(), nullptr);
  EXPECT_EQ(dlg.view()->requestedUrl(), "http://127.0.0.1:9/first") << "the navigate URL opens with the window";
  PumpPending();  // the first page's report went to the dialog
  dlg.view()->SetNotifyWnd(notify.hwnd);
  // Reports come from the control's own queued work, so the test pumps until the count is reached
  // instead of checking straight after Navigate.
  auto asked = [&](size_t n) { return PumpUntil([&] { return notify.Urls(WM_BROWSE_BEFORE_NAVIGATE).size() >= n; }); };
  dlg.Navigate("http://127.0.0.1:9/second");
  ASSERT_TRUE(asked(1));
  EXPECT_EQ(notify.Urls(WM_BROWSE_BEFORE_NAVIGATE), std::vector<std::string>({"http://127.0.0.1:9/second"}));
  notify.cancel = true;
  dlg.Navigate("http://127.0.0.1:9/third");
  // A cancelled navigation is still reported, since the flag is only the answer to the report. The
  // count therefore rises to 2.
  ASSERT_TRUE(asked(2));
  EXPECT_EQ(notify.Urls(WM_BROWSE_BEFORE_NAVIGATE)[1], "http://127.0.0.1:9/third");
  // A notify window that is gone: the reports go to the dialog, which ignores them.
  DestroyWindow(notify.hwnd);
  dlg.Navigate("http://127.0.0.1:9/fourth");
  // The condition never holds, so this only pumps for a while and gives a stray report time to
  // arrive.
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(IsWindow(dlg.hwnd()));
  // The second and third pages make two; the fourth must not have reached the recorder.
  EXPECT_EQ(notify.got.size(), 2u);
}

// A view in a window of the test's own: without a notify window its reports are posted to the
// parent, and their texts are still there when the posted message is read.
TEST_F(BrowseDialogTest, PostedReportsCarryTextsThatOutliveTheEvent) {
  // Only the recorder's list is wanted here. The host window borrows its procedure, so the
  // parent's messages land in the list.
  NotifyRecorder parent;
  HWND host = CreateWindowA("Static", "", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  // The pointer goes in before the procedure is swapped, so the procedure finds its recorder from
  // the first message on.
  SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&parent));
  SetWindowLongPtrA(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NotifyRecorder::Proc));
  {
    // The block ends the view before its parent window is destroyed.
    CKxHtmlBrowseView view;
    ASSERT_TRUE(view.CreateView(host, {0, 0, 200, 200}, IDC_BROWSE_VIEW));
    std::string url = "http://127.0.0.1:9/";
    url += "posted";
    view.Navigate(url);
    // Overwrites the caller's string before the posted report is read. A report that pointed into
    // it would arrive as a row of x.
    url.assign(url.size(), 'x');
    ASSERT_TRUE(PumpUntil([&] { return !parent.Urls(WM_BROWSE_BEFORE_NAVIGATE).empty(); }));
    EXPECT_EQ(parent.Urls(WM_BROWSE_BEFORE_NAVIGATE), std::vector<std::string>({"http://127.0.0.1:9/posted"}));
  }
  // Puts the default procedure back, so the messages of the host's destruction no longer reach the
  // recorder.
  SetWindowLongPtrA(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
  DestroyWindow(host);
}

TEST_F(BrowseDialogTest, AHyperlinkTurnsTheViewIntoOneLink) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  RecordLinks(dlg);
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  ASSERT_NE(dlg.view(), nullptr);
  // Clicks over a page arrive at the control's child window and not at the view, so the link has
  // to work for clicks sent there.
  HWND page = GetWindow(dlg.view()->hwnd(), GW_CHILD);
  ASSERT_NE(page, nullptr) << "the control's own window";
  // Without a hyperlink the click goes on to the page.
  ClickAt(dlg.hwnd(), page, 100, 100);
  EXPECT_TRUE(opened.empty());

  dlg.SetHypeLink("http://disk.example/ad?id=7");
  EXPECT_EQ(dlg.view()->hyperlink(), "http://disk.example/ad?id=7");
  ClickAt(dlg.hwnd(), page, 100, 100);
  // A double click opens the link once, and the button release that ClickAt adds opens nothing
  // more. The point is close to the view's far corner at 404, 348.
  ClickAt(dlg.hwnd(), page, 390, 340, WM_LBUTTONDBLCLK);
  ClickAt(dlg.hwnd(), dlg.hwnd(), 200, 370);  // the bottom band is no part of the link
  ClickAt(dlg.hwnd(), dlg.hwnd(), 100, 10);
  // Two entries, one for each click on the page; the clicks on the bottom band and the caption add
  // none.
  EXPECT_EQ(opened, std::vector<std::string>(2, "http://disk.example/ad?id=7"));
  EXPECT_TRUE(fallbacks.empty());
}

TEST_F(BrowseDialogTest, AFailedOpenFallsBackToTheSchemesHandlerWithTheSameDocument) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  // A result of 2 is within ShellExecute's error range, which ends at 32, so the dialog goes on to
  // the fallback.
  RecordLinks(dlg, 2);  // SE_ERR_FNF
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  ASSERT_NE(dlg.view(), nullptr);
  dlg.SetHypeLink("https://disk.example/pay");
  ClickAt(dlg.hwnd(), GetWindow(dlg.view()->hwnd(), GW_CHILD), 50, 60);
  // The normal open is tried exactly once before the fallback gets the same address.
  EXPECT_EQ(opened, std::vector<std::string>({"https://disk.example/pay"}));
  EXPECT_EQ(fallbacks, std::vector<std::string>({"https://disk.example/pay"}));
}

// Regression: the fallback ran "Explorer %s" with the hyperlink, so a link could start any
// program with any arguments.
TEST_F(BrowseDialogTest, AHyperlinkOfAnotherSchemeIsNeverRun) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  // Opening is made to fail, so a link that got through would show up in both lists.
  RecordLinks(dlg, 2);
  ASSERT_EQ(dlg.Create(0, nullptr), 1);
  ASSERT_NE(dlg.view(), nullptr);
  HWND page = GetWindow(dlg.view()->hwnd(), GW_CHILD);
  // The last link starts like a web address, but its blanks disqualify it.
  for (const char* link : {"C:\\windows\\notepad.exe", "calc.exe /k", "file:///C:/windows/system32/cmd.exe",
                           "javascript:alert(1)", "http://x/ & calc.exe"}) {
    dlg.SetHypeLink(link);
    ClickAt(dlg.hwnd(), page, 100, 100);
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(fallbacks.empty());
  EXPECT_TRUE(IsWindow(dlg.hwnd()));
}

TEST_F(BrowseDialogTest, TheButtonsLightPressAndAct) {
  CKxHtmlBrowseDlg dlg(nullptr, 0);
  ASSERT_EQ(dlg.Create(1, nullptr), 1);
  // Shows the window without activating it, so the test does not take the focus.
  ShowWindow(dlg.hwnd(), SW_SHOWNA);
  const BrowseRect min = dlg.layout().minimize;
  const BrowseRect close = dlg.layout().close;
  SendMessageA(dlg.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(min.left + 3, 5));
  EXPECT_EQ(dlg.hover(), CKxHtmlBrowseDlg::kMinimize);
  // The dialog captures the mouse while a button is lit, so that it also learns when the pointer
  // leaves; the next move off the button has to release it.
  EXPECT_EQ(GetCapture(), dlg.hwnd());
  SendMessageA(dlg.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
  EXPECT_EQ(dlg.hover(), CKxHtmlBrowseDlg::kNone);
  EXPECT_NE(GetCapture(), dlg.hwnd());
  // Pressed on close, released elsewhere: nothing happens.
  SendMessageA(dlg.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(close.left + 3, 5));
  // A button acts only if the release falls on it too. Letting go elsewhere clears the pressed
  // state and leaves the window open.
  SendMessageA(dlg.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  PumpPending();
  EXPECT_TRUE(IsWindow(dlg.hwnd()));
  EXPECT_EQ(dlg.pressed(), CKxHtmlBrowseDlg::kNone);
  SendMessageA(dlg.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(min.left + 3, 5));
  SendMessageA(dlg.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(min.left + 3, 5));
  EXPECT_TRUE(IsIconic(dlg.hwnd()));
  // Enter and Esc change nothing.
  ShowWindow(dlg.hwnd(), SW_RESTORE);
  // The keys are posted so that they pass through the message queue as typed ones do, where dialog
  // handling could turn them into OK or Cancel.
  PostMessageA(dlg.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(dlg.hwnd(), WM_KEYDOWN, VK_RETURN, 0);
  PumpPending();
  EXPECT_TRUE(IsWindowVisible(dlg.hwnd()));
}

TEST_F(BrowseDialogTest, APageThatClosesItselfEndsTheDialog) {
  // Constructed with the defaults, the dialog deletes itself, so the test has no delete and uses
  // only hwnd once the page is gone.
  auto* dlg = new CKxHtmlBrowseDlg();
  ASSERT_EQ(dlg->Create(0, nullptr), 1);
  ASSERT_NE(dlg->view(), nullptr);
  HWND hwnd = dlg->hwnd();
  HWND page = GetWindow(dlg->view()->hwnd(), GW_CHILD);
  ASSERT_NE(page, nullptr);
  // The view has to notice the loss of its child window and report it, and the dialog then closes
  // in answer.
  DestroyWindow(page);  // what the control does when its page closes the window
  PumpPending();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(CKxHtmlBrowseDlg::Live().empty());
}

TEST_F(BrowseDialogTest, ThePopupIsCentredTopmostShownAndFreedWhenClosed) {
  const std::string title = Gbk("升级Kx网络硬盘");
  // Counts are compared with this starting value, because other objects may already hold the
  // module.
  const long locks = ModuleLockCount();
  CKxHtmlBrowseDlg* popup = ShowWebPopup("http://127.0.0.1:9/pay?clientkey=AB", title, 630, 470);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ModuleLockCount(), locks + 1) << "the module stays loaded under its open window";
  // Kept aside because popup is no longer valid after the window closes.
  HWND hwnd = popup->hwnd();
  EXPECT_TRUE(popup->autoDelete());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // For a popup window GetParent returns the owner, so null shows that it does not depend on
  // another window.
  EXPECT_EQ(GetParent(hwnd), nullptr);
  const RECT r = WindowRect(hwnd);
  EXPECT_EQ(r.right - r.left, 639);
  EXPECT_EQ(r.bottom - r.top, 542);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 639) / 2);
  EXPECT_EQ(popup->title(), title);
  ASSERT_NE(popup->view(), nullptr);
  EXPECT_EQ(popup->view()->requestedUrl(), "http://127.0.0.1:9/pay?clientkey=AB");
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(CKxHtmlBrowseDlg::Live().empty());
  // The hold on the module ends together with the window, so an open page delays unloading and a
  // closed one does not.
  EXPECT_EQ(ModuleLockCount(), locks);
}

}  // namespace
}  // namespace kx
