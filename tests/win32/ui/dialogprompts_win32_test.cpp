// The engines' questions answered through the real dialogs and boxes: a timer plays the user.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "res/ui_ids.h"
#include "tests/win32/ui/testframe.h"
#include "ui/dialogprompts.h"
#include "ui/warningdlg.h"

namespace kx {
namespace {

// What the "user" does with the next dialog of this thread that shows.
struct Script {
  int control = 0;       // the button pressed
  std::string editText;  // typed into the password edit first
  std::string seenText;  // the box's message, read back
};
Script g_script;

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM out) {
  char cls[32] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  if (std::string(cls) == "#32770" && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(out) = hwnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK PlayUser(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  KillTimer(nullptr, id);
  if (!g_script.editText.empty()) SetDlgItemTextA(dialog, IDC_DISK_PASSWORD_EDIT, g_script.editText.c_str());
  char text[512] = {};
  GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);  // a message box's text
  g_script.seenText = text;
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(g_script.control, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, g_script.control)));
}

class DialogPromptsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    prompts.SetOwner(frame.hwnd());
  }
  void Answer(int control, const std::string& edit = std::string()) {
    g_script = Script{control, edit, std::string()};
    SetTimer(nullptr, 0, 20, PlayUser);
  }
  TestFrame frame;
  DialogPrompts prompts;
};

TEST_F(DialogPromptsTest, MessageBoxesMapTheirButtons) {
  Answer(IDYES);
  EXPECT_EQ(BoxAnswer::kYes, prompts.ShowMessage("question?", "t", BoxIcon::kQuestion, BoxButtons::kYesNo));
  EXPECT_EQ("question?", g_script.seenText);
  Answer(IDRETRY);
  EXPECT_EQ(BoxAnswer::kRetry, prompts.ShowMessage("open failed", "t", BoxIcon::kQuestion, BoxButtons::kRetryCancel));
  Answer(IDOK);
  EXPECT_EQ(BoxAnswer::kOk, prompts.ShowMessage("error", "t", BoxIcon::kError, BoxButtons::kOk));
  Answer(IDNO);
  EXPECT_FALSE(prompts.OfferUpgrade("t", "upgrade?"));
}

TEST_F(DialogPromptsTest, TheReplaceDialogAndThePasswordDialog) {
  ReplaceQuestion q;
  q.name = "a.txt";
  q.localPath = "C:\\missing\\a.txt";
  q.allowAll = true;
  Answer(IDC_REPLACE_ALL);
  EXPECT_EQ(ReplaceAnswer::kAll, prompts.AskReplace(q));
  Answer(IDC_REPLACE_NO);
  EXPECT_EQ(ReplaceAnswer::kNo, prompts.AskReplace(q));

  std::string password;
  Answer(IDOK, "disk-pw");
  ASSERT_TRUE(prompts.AskDiskPassword(&password));
  EXPECT_EQ("disk-pw", password);
  Answer(IDCANCEL, "ignored");
  EXPECT_FALSE(prompts.AskDiskPassword(&password));
}

// The content warning does not wait; a second text takes the first one's place, the button
// hides it, the next text shows it again, and the engine can close it.
TEST_F(DialogPromptsTest, TheContentWarningIsOneModelessDialog) {
  prompts.ShowContentNotice("first");
  CWarningDlg* notice = prompts.contentNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(IsWindowVisible(notice->hwnd()));
  char caption[64] = {};
  GetWindowTextA(notice->hwnd(), caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "\xcd\xf8\xc2\xe7\xd3\xb2\xc5\xcc \xa3\xad\xbe\xaf\xb8\xe6");  // 网络硬盘 －警告
  prompts.ShowContentNotice("second");
  EXPECT_EQ(prompts.contentNotice(), notice);
  EXPECT_EQ(notice->Text(), "second");
  SendMessageA(notice->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_WARNING_CLOSE, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindowVisible(notice->hwnd()));
  prompts.ShowContentNotice("third");
  EXPECT_TRUE(IsWindowVisible(notice->hwnd()));
  prompts.CloseContentNotice();
  EXPECT_EQ(prompts.contentNotice(), nullptr);
}

TEST_F(DialogPromptsTest, APageOtherThanAWebAddressIsNeverOpened) {
  // Nothing to observe but that no program starts and nothing blocks.
  prompts.ShowPage("C:\\Windows\\notepad.exe", "t", 602, 475);
  prompts.ShowPage("", "t", 602, 475);
}

}  // namespace
}  // namespace kx
