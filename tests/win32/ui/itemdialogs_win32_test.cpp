// The download-link dialog, the online-play program chooser and the start of the player,
// driven by messages; a stand-in player records how it was started.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <richedit.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/boxanswers.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "ui/dialogprompts.h"
#include "ui/downloadlinkdlg.h"
#include "ui/playerstart.h"
#include "ui/selectplayerdlg.h"
#include "util/text.h"

namespace kx {
namespace {

// Drives the dialogs and the player start by sending them messages, and checks what they show,
// copy, open and run. This base fixture opens an owner window and keeps a 20 ms timer running that
// answers message boxes, whose texts the tests then read from g_boxes. The fixtures built on it
// replace the dialog's way of opening links with a recorder, or register a player program that
// writes down its command line. Texts, results and records are compared only after the messages
// have been pumped where something happens later.
class BoxesAnswered : public ::testing::Test {
 protected:
  // The box list is shared by the whole process, so what an earlier test left is cleared before
  // the timer starts.
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    g_boxes.clear();
    timer = SetTimer(nullptr, 0, 20, AnswerBoxes);
  }
  void TearDown() override { KillTimer(nullptr, timer); }
  // Sends what a real button click sends its parent. SendMessage returns after the dialog has
  // handled it, so a test can check the result on its next line.
  static void Click(const Dialog& dlg, int id) {
    SendMessageA(dlg.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.Item(id)));
  }
  TestFrame frame;
  UINT_PTR timer = 0;
};

// Returns an empty string when the clipboard cannot be opened or holds no text. The memory still
// belongs to the clipboard, so the text is copied while it is locked and the handle is not freed.
std::string ClipboardText(HWND owner) {
  std::string text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The scheme is matched without regard to case, it must be the very start of the text, and
// something must follow it. A leading space, a bare scheme and "httpx" therefore all fail.
TEST(WebLink, OnlyHttpAndHttpsLinksAreOpened) {
  const struct {
    const char* text;
    bool web;
  } cases[] = {
      {"http://127.0.0.1:9980/d/abc", true}, {"https://disk.example/d/x", true}, {"HTTP://X/d", true},
      {"http://", false},                    {"file:///C:/windows/calc.exe", false},
      {"calc.exe", false},                   {"C:\\windows\\notepad.exe", false},
      {" http://x/d", false},                {"javascript:alert(1)", false},
      {"", false},                           {"httpx://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.web, IsWebLink(c.text)) << c.text;
}

class DownloadLinkDialog : public BoxesAnswered {
 protected:
  std::vector<std::string> opened;
  // Replaces the dialog's open hook before the window is created, so no browser starts. The hook
  // refers to the fixture's list, and the tests' dialogs are locals that go before it.
  std::unique_ptr<CDownloadLinkDlg> Show(const std::string& link) {
    auto dlg = std::make_unique<CDownloadLinkDlg>(link);
    dlg->open = [this](const std::string& url) { opened.push_back(url); };
    EXPECT_TRUE(dlg->CreateModeless(frame.hwnd()));
    ShowWindow(dlg->hwnd(), SW_SHOWNOACTIVATE);
    PumpPending();
    return dlg;
  }
};

TEST_F(DownloadLinkDialog, ShowsTheLinkSelectedCopiesItAndOpensIt) {
  const std::string link = "http://127.0.0.1:9980/d/0123456789abcdef";
  auto dlg = Show(link);
  char caption[64] = {};
  GetWindowTextA(dlg->hwnd(), caption, sizeof caption);
  EXPECT_EQ("网络硬盘", Utf8(caption));
  HWND box = dlg->Item(IDC_LINK_TEXT);
  EXPECT_EQ(link, dlg->ItemText(IDC_LINK_TEXT));
  // Start values that a correct answer changes, so an unanswered message would fail the check on
  // from.
  DWORD from = 1, to = 0;
  SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(0u, from);
  // At least, not equal: a rich edit control can count its closing paragraph mark in a selection
  // of everything.
  EXPECT_GE(to, link.size()) << "the whole link is selected";
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  SendMessageA(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  EXPECT_TRUE((format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK)) << "formatted as a link";
  EXPECT_NE(0, GetWindowLongA(box, GWL_STYLE) & ES_READONLY);
  for (const auto& [id, text] : {std::pair{IDC_LINK_COPY, "复制链接"}, {IDC_LINK_OPEN, "下载文件"}, {IDC_LINK_EXIT, "退出"}})
    EXPECT_EQ(text, Utf8(dlg->ItemText(id)));

  Click(*dlg, IDC_LINK_COPY);
  EXPECT_EQ(link, ClipboardText(dlg->hwnd()));
  Click(*dlg, IDC_LINK_OPEN);
  EXPECT_EQ(std::vector<std::string>{link}, opened);

  // A click on the text opens it; one far from every character does not.
  POINTL first = {};
  // Gives the position of character 0; the few pixels added below move the point from its corner
  // into the character.
  SendMessageA(box, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
  EXPECT_TRUE(dlg->NearText({first.x + 3, first.y + 5}));
  RECT r = {};
  GetClientRect(box, &r);
  EXPECT_FALSE(dlg->NearText({r.right - 2, r.bottom - 2}));
  MSGFILTER click = {};
  // The notification a rich edit control sends its parent for a mouse message, built by hand, so
  // the real mouse is not needed.
  click.nmhdr = {box, IDC_LINK_TEXT, EN_MSGFILTER};
  click.msg = WM_LBUTTONDOWN;
  click.lParam = MAKELPARAM(first.x + 3, first.y + 5);
  SendMessageA(dlg->hwnd(), WM_NOTIFY, IDC_LINK_TEXT, reinterpret_cast<LPARAM>(&click));
  // One opening from the button and one from the click.
  EXPECT_EQ(2u, opened.size());

  // Enter does not close; "退出" does.
  SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // The result stays at -1 for as long as the dialog has not been ended.
  EXPECT_EQ(-1, dlg->result());
  Click(*dlg, IDC_LINK_EXIT);
  EXPECT_EQ(IDCANCEL, dlg->result());
  EXPECT_TRUE(g_boxes.empty());
}

// A program path, a file link and a network path each appear unchanged and reach the clipboard,
// while OpenLink returns false and the open hook is not called.
TEST_F(DownloadLinkDialog, ATextThatIsNoWebLinkIsShownAndCopiedButNeverRun) {
  for (const std::string text : {"C:\\windows\\system32\\calc.exe", "file:///C:/x.bat", "\\\\host\\share\\x.exe"}) {
    SCOPED_TRACE(text);
    opened.clear();
    auto dlg = Show(text);
    EXPECT_EQ(text, dlg->ItemText(IDC_LINK_TEXT));
    Click(*dlg, IDC_LINK_OPEN);
    EXPECT_FALSE(dlg->OpenLink());
    Click(*dlg, IDC_LINK_COPY);
    EXPECT_EQ(text, ClipboardText(dlg->hwnd()));
    EXPECT_TRUE(opened.empty());
  }
}

// A real file that the chooser accepts.
std::string ThisProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

class SelectPlayerDialog : public BoxesAnswered {};

// Goes through the refusals first and then two accepted runs. Ticked on OK means askAgain is
// false, unticked means true.
TEST_F(SelectPlayerDialog, AnEmptyOrMissingPathIsRefusedAndTheTickIsTheNegatedAskAgain) {
  CSelectPlayerDlg dlg("C:\\players\\old.exe");
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  char caption[64] = {};
  GetWindowTextA(dlg.hwnd(), caption, sizeof caption);
  EXPECT_EQ("请选择在线播放程序", Utf8(caption));
  EXPECT_EQ("C:\\players\\old.exe", dlg.ItemText(IDC_PLAYER_PATH)) << "starts with the caller's path";
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dlg.hwnd(), IDC_PLAYER_NO_ASK));
  for (const std::string typed : {"", "C:\\players\\old.exe"}) {
    SCOPED_TRACE(typed);
    // Cleared for each path, so that exactly one message per refusal is proved.
    g_boxes.clear();
    dlg.SetItemText(IDC_PLAYER_PATH, typed);
    Click(dlg, IDOK);
    ASSERT_TRUE(PumpUntil([] { return !g_boxes.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"请选择一个播放程序"}, g_boxes);
    EXPECT_EQ(-1, dlg.result()) << "the dialog stays";
  }
  dlg.SetItemText(IDC_PLAYER_PATH, ThisProgram());
  Click(dlg, IDOK);
  EXPECT_EQ(IDOK, dlg.result());
  EXPECT_EQ(ThisProgram(), dlg.path());
  EXPECT_FALSE(dlg.askAgain());

  CSelectPlayerDlg again("");
  ASSERT_TRUE(again.CreateModeless(frame.hwnd()));
  again.SetItemText(IDC_PLAYER_PATH, ThisProgram());
  CheckDlgButton(again.hwnd(), IDC_PLAYER_NO_ASK, BST_UNCHECKED);
  Click(again, IDOK);
  EXPECT_EQ(IDOK, again.result());
  EXPECT_TRUE(again.askAgain());
}

// The registry values where the player is looked for, set for one test and removed after it.
// The test's own Wine prefix registers no such player: the keys are the test's to remove.
class RegisteredPlayer {
 public:
  static constexpr char kObjectKey[] = "CLSID\\{70c02500-7c6f-11d3-9fb6-00105aa620bb}";
  static constexpr char kServerKey[] = "CLSID\\{70c02500-7c6f-11d3-9fb6-00105aa620bb}\\InprocServer32";
  static constexpr char kLinkKey[] = "Software\\Microsoft\\MediaPlayer\\Setup\\CreatedLinks";
  ~RegisteredPlayer() { Clear(); }
  // Compares addresses, not text, so callers must pass the class's own constants. The link record
  // lies under the current user, the object keys under the classes root.
  static HKEY RootOf(const char* key) { return key == kLinkKey ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT; }
  // A null value name sets the key's default value. The size counts the closing zero, as a REG_SZ
  // value needs.
  static void Set(const char* key, const char* value, const std::string& text) {
    RegSetKeyValueA(RootOf(key), key, value, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  // Deleting the object's tree takes the server key below it along. Of the link record only the
  // one value goes. Missing entries do no harm, since the results are ignored.
  static void Clear() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kObjectKey);
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kLinkKey, "AppName");
  }
};

class PlayerStart : public BoxesAnswered {
 protected:
  void SetUp() override {
    BoxesAnswered::SetUp();
    HKEY existing = nullptr;
    // Looked for before Clear below, which would delete a real registration. The skip leaves
    // through TearDown, which then still stops the timer.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, RegisteredPlayer::kObjectKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
      RegCloseKey(existing);
      GTEST_SKIP() << "a media player is registered in this prefix";
    }
    RegisteredPlayer::Clear();
    // The path found is remembered for the whole process, so each test starts by forgetting it.
    ProcessPlayer().clear();
    char dir[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, dir, sizeof dir);
    standIn = std::string(dir);
    // Keeps the folder with its last backslash: "C:\t\tests.exe" becomes
    // "C:\t\standin_player.exe".
    standIn = standIn.substr(0, standIn.rfind('\\') + 1) + "standin_player.exe";
    // The process id keeps test runs going on at the same time apart.
    record = UserTempFolder() + "kx_standin_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(record.c_str());
    // A started process inherits the environment, which is how the player learns where to write.
    SetEnvironmentVariableA("KX_STANDIN_RECORD", record.c_str());
    prompts.SetOwner(frame.hwnd());
  }
  void TearDown() override {
    DeleteFileA(record.c_str());
    ProcessPlayer().clear();
    BoxesAnswered::TearDown();
  }
  // The stand-in's lines once it ran: its command line, then its arguments.
  std::vector<std::string> Recorded() {
    std::vector<std::string> lines;
    // Opens the file anew on each try, because it appears only once the player has run. If it
    // never does, the empty list fails the caller's count of lines.
    if (!PumpUntil([&] {
          std::ifstream in(record);
          std::string line;
          lines.clear();
          while (std::getline(in, line)) lines.push_back(line);
          return !lines.empty();
        }))
      return {};
    Sleep(50);  // the stand-in may still be writing its last line
    std::ifstream in(record);
    lines.clear();
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removed, so that the next start cannot be mistaken for this one.
    DeleteFileA(record.c_str());
    return lines;
  }
  static std::string Read(const std::string& path) {
    // Binary, so that line breaks are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  DialogPrompts prompts;
  std::string standIn;
  std::string record;
};

// Runs once for each place a player can be registered in, and starts it twice: first with the
// registration there, then with it gone.
TEST_F(PlayerStart, ThePlayerGetsOneQuotedPathOfAListFileAndIsFoundOncePerProcess) {
  const struct {
    const char* where;
    const char* key;
    const char* value;
  } places[] = {{"the registered player object", RegisteredPlayer::kServerKey, nullptr},
                {"the player's link record", RegisteredPlayer::kLinkKey, "AppName"}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    // Its destructor clears the registry at the end of each round, also when an ASSERT leaves the
    // test early.
    RegisteredPlayer registered;
    ProcessPlayer().clear();
    RegisteredPlayer::Set(place.key, place.value, standIn);
    // A list the command line could never carry: quotes, breaks and 40000 bytes.
    const std::string list = "<asx version=\"3.0\">\r\n<entry><ref href=\"http://127.0.0.1/p/a\"/></entry>\r\n" +
                             std::string(40000, ' ') + "\" & del *\r\n</asx>\r\n";
    prompts.StartPlayer(list);
    std::vector<std::string> lines = Recorded();
    ASSERT_EQ(2u, lines.size()) << "one argument";
    const std::string path = lines[1];
    EXPECT_EQ(CompareNoCase(path.substr(path.size() - 4), ".asx"), 0) << path;
    EXPECT_EQ(0, CompareNoCase(path.substr(0, UserTempFolder().size()), UserTempFolder())) << path;
    EXPECT_NE(std::string::npos, lines[0].find("\"" + path + "\"")) << "quoted: " << lines[0];
    EXPECT_EQ(list, Read(path));
    EXPECT_EQ(standIn, ProcessPlayer());

    // The second play asks nothing of the system while the player's file exists.
    RegisteredPlayer::Clear();
    prompts.StartPlayer("<asx/>");
    lines = Recorded();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("<asx/>", Read(lines[1]));
    EXPECT_NE(path, lines[1]) << "each list has a file of its own";
    EXPECT_TRUE(g_boxes.empty());
  }
}

// The remembered path names a file that does not exist and SetUp has cleared the registry. The
// search therefore ends empty: one message, no run, and the old path forgotten.
TEST_F(PlayerStart, WithoutAPlayerTheUserIsToldAndNothingRuns) {
  int runs = 0;
  // Counts starts instead of making them.
  prompts.runPlayer = [&](const std::string&, const std::string&) { ++runs; };
  ProcessPlayer() = "C:\\gone\\player.exe";  // went since the last play
  prompts.StartPlayer("<asx/>");
  ASSERT_TRUE(PumpUntil([] { return !g_boxes.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"无法找到播放程序！"}, g_boxes);
  EXPECT_EQ(0, runs);
  EXPECT_TRUE(ProcessPlayer().empty());
}

}  // namespace
}  // namespace kx
