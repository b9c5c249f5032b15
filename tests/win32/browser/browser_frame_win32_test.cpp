// The upgrade entries of the disk frame and the engines' payment page open the module's own
// browse dialog with the signed page address: the page never goes to another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "browser/htmlbrowsedlg.h"
#include "engine/paymentpage.h"
#include "host/hostcore.h"
#include "platform/textcodec.h"
#include "tests/win32/support/pump.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/websettings.h"

namespace kx {
namespace {

// Sets up a signed-in user, the service addresses and a frame inside a hidden host window, so that
// the upgrade entries can be driven as in the running program.
class UpgradePageTest : public testing::Test {
 protected:
  void SetUp() override {
    SetServiceWebSite("http://disk.example:8080/");
    SetPaymentPageAddress("http://disk.example:8080/cgi-bin/showopenservice.cgi?service_type=disk");
    core->SetUser(10001, "demo");
    std::string valueAdded;
    // These are the 32 bytes 0xA0 to 0xBF. In hex they form the clientkey at the end of
    // signedPage, so a page signed with the other signature, the 24 letters s, would not match.
    for (int i = 0; i < 32; ++i) valueAdded += static_cast<char>(0xA0 + i);
    core->SetSignatures(std::string(24, 's'), valueAdded);
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                           nullptr);
    frame = new CKxNetDiskFrame(core.Get());
    ASSERT_TRUE(frame->CreateIn(host, 1002));
  }
  void TearDown() override {
    // Browse dialogs are windows of their own and would not go with the host, so they are closed
    // first. The core is shut down last, after the frame's window has gone with its host.
    CloseDialogs();
    DestroyWindow(host);
    core->Shutdown();
    SetServiceWebSite("");
    SetPaymentPageAddress("");
  }
  static void CloseDialogs() {
    // Destroying a dialog takes it off the live list, so the loop runs over a copy.
    for (CKxHtmlBrowseDlg* d : std::vector<CKxHtmlBrowseDlg*>(CKxHtmlBrowseDlg::Live())) DestroyWindow(d->hwnd());
    PumpPending();
  }
  // The one browse dialog open now, or null.
  static CKxHtmlBrowseDlg* OpenDialog() {
    const auto& live = CKxHtmlBrowseDlg::Live();
    // Two open dialogs also give null, so a test that gets a dialog knows that exactly one was
    // opened.
    return live.size() == 1 ? live.front() : nullptr;
  }

  const std::string signedPage =
      "http://disk.example:8080/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=10001&clientkey="
      "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
  ComPtr<HostCore> core{new HostCore()};
  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
};

TEST_F(UpgradePageTest, EachUpgradeEntryOfTheFrameOpensTheSignedPageInTheBrowseDialog) {
  struct Entry {
    const char* name;
    UINT msg;
    WPARAM wParam;
  } entries[] = {
      {"menu 22823", WM_COMMAND, MAKEWPARAM(kCmdUpgrade, 0)},
      {"command 1001", WM_COMMAND, MAKEWPARAM(kCmdUpgradeAlias, 0)},
      {"the lower bar's label", kMsgBarLabelClick, 0},
      {"F2 in the pane", WM_KEYUP, VK_F2},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    if (e.msg == WM_KEYUP) {
      // The key is addressed to the pane's container window and handed to PreTranslateMessage
      // directly, as a message loop would do before dispatching. True means the frame used the
      // key.
      MSG key = {frame->paneDialog().container().hwnd(), WM_KEYUP, e.wParam, 0, 0, {0, 0}};
      EXPECT_TRUE(frame->PreTranslateMessage(&key));
    } else {
      SendMessageA(frame->hwnd(), e.msg, e.wParam, 0);
    }
    CKxHtmlBrowseDlg* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->view(), nullptr);
    EXPECT_EQ(dlg->view()->requestedUrl(), signedPage);
    EXPECT_EQ(dlg->title(), Gbk("升级Kx网络硬盘"));
    RECT r = {};
    GetWindowRect(dlg->hwnd(), &r);
    // The page asks for a view of 630 by 470, and the window adds 9 and 72 around it: 639 by 542.
    EXPECT_EQ(r.right - r.left, 630 + 9);
    EXPECT_EQ(r.bottom - r.top, 470 + 72);
    EXPECT_TRUE(IsWindowVisible(dlg->hwnd()));
    // A dialog left open would make OpenDialog return null for the next entry.
    CloseDialogs();
  }
}

TEST_F(UpgradePageTest, TheEnginesPaymentPageOpensInTheBrowseDialog) {
  // ShowPage is reached through the real engines' prompts, and the cast gives null if the frame
  // was built on others.
  auto* engines = dynamic_cast<DiskEngines*>(&frame->paneDialog().container().engines());
  ASSERT_NE(engines, nullptr) << "the frame runs on the real engines";
  const std::string title = Gbk("对不起，您上传的文件过大！");
  // What an upload refused for its size asks of its prompts.
  engines->prompts().ShowPage(PaymentPageUrlFor(core.Get()), title, 602, 475);
  CKxHtmlBrowseDlg* dlg = OpenDialog();
  ASSERT_NE(dlg, nullptr);
  ASSERT_NE(dlg->view(), nullptr);
  EXPECT_EQ(dlg->view()->requestedUrl(), signedPage);
  EXPECT_EQ(dlg->title(), title);
  RECT r = {};
  GetWindowRect(dlg->hwnd(), &r);
  EXPECT_EQ(r.right - r.left, 602 + 9);
  // A page that is not a web address opens nowhere.
  CloseDialogs();
  engines->prompts().ShowPage("C:\\Windows\\notepad.exe", title, 602, 475);
  // Null could also mean two dialogs, which is why the first one was closed before this call.
  EXPECT_EQ(OpenDialog(), nullptr);
}

}  // namespace
}  // namespace kx
