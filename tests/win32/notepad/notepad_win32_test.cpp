// The notepad window under Wine: on top, its bars, RTF in and out, transparency, the links it
// refuses, the save prompt, the names and the settings record.
#include <windows.h>
// After windows.h, which they need.
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "notepad/notepaddlg.h"
#include "notepad/notepadsettingsdlg.h"
#include "platform/textcodec.h"
#include "res/notepad_ids.h"
#include "tests/win32/support/pump.h"

namespace kx {
namespace {

// Drives a notepad window with sent messages and reads back its styles, bars, editor formats and
// title. A fake service stands behind it, which keeps the settings bytes in memory and records
// uploads and downloads instead of making them. The fixture builds one window per test with its
// question, link and date hooks replaced, so no answer needs a user and the day is fixed. What the
// window does from a timer or a posted message shows only after pumping. The fake outlives the
// window, so destroying the window and making another plays a restart.
constexpr UINT kSystemBar = 501, kEditBar = 502;

// Settings go through the real encoder and decoder, so a test can inspect or cut the stored bytes
// between two windows. Uploads record only path and folder; the note's content stays in the file
// under temp, where the tests read it.
class FakeServices : public NotepadServices {
 public:
  std::vector<uint8_t> settings;  // the cache file's "settings" stream
  std::string temp;
  std::vector<NoteRow> rows;
  bool folderKnown = true;
  std::vector<std::pair<std::string, uint32_t>> uploads;
  std::vector<std::string> downloads;
  // Makes both upload calls return false, without recording anything.
  bool refuseUpload = false;

  FakeServices() {
    char base[MAX_PATH] = {};
    GetTempPathA(sizeof base, base);
    // Process id and counter give each instance a folder of its own: the first two in a process
    // end in _0 and _1.
    temp = std::string(base) + "kxnotepad" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
    CreateDirectoryA(temp.c_str(), nullptr);
  }
  // RemoveDirectoryA removes only an empty folder, so the files go first. The search also returns
  // the entries . and .., which DeleteFileA does not delete since they are directories.
  // Sub-folders are not handled; a test that makes one has to remove it itself.
  ~FakeServices() override {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((temp + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileA((temp + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    RemoveDirectoryA(temp.c_str());
  }
  bool ReadSettings(NotepadSettingsRecord* record) override {
    return DecodeNotepadSettings(settings.data(), settings.size(), kNotepadFormatTag, record);
  }
  bool WriteSettings(const NotepadSettingsRecord& record) override {
    settings = EncodeNotepadSettings(record);
    return true;
  }
  std::string TempFolder() override { return temp; }
  uint32_t CurrentUin() override { return 10001; }
  // The result tells whether the folder is known, apart from the rows, which are handed over in
  // either case.
  bool ListNotes(std::vector<NoteRow>* out) override {
    *out = rows;
    return folderKnown;
  }
  bool UploadFile(const std::string& path, uint32_t folder) override {
    if (refuseUpload) return false;
    uploads.emplace_back(path, folder);
    return true;
  }
  // Goes through UploadFile, so both kinds land in uploads in call order and refuseUpload covers
  // both.
  bool UploadLocalPath(const std::string& path, uint32_t folder) override { return UploadFile(path, folder); }
  // Only notes the request. A test that wants the download to arrive writes the file and calls
  // OpenDownloaded or OpenPath itself.
  bool DownloadNote(const std::string& name) override {
    downloads.push_back(name);
    return true;
  }
  static inline int counter = 0;
};

// Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces an existing file. The temporary stream is destroyed at the end of the statement, so the
// file is complete and closed on return.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives 255, fully opaque, also when the window has no layered attributes or no alpha among them.
BYTE LayeredAlpha(HWND hwnd) {
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 0;
  if (!GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags) || !(flags & LWA_ALPHA)) return 255;
  return alpha;
}

// The text is converted to UTF-8, so it can be compared with the literals in this source; type
// holds the flags passed with the question.
struct Asked {
  std::string text;
  UINT type;
};

class NotepadTest : public ::testing::Test {
 protected:
  // The windows get the address of this object. It is declared before pad and so destroyed after
  // it.
  FakeServices services;
  std::unique_ptr<CNotepadDlg> pad;
  std::vector<Asked> asked;
  std::vector<int> answers;  // given in order; IDNO once they run out
  std::vector<std::string> opened;

  void SetUp() override { pad = Make(); }
  // The window goes first, then the messages it left in the queue are dispatched while the
  // services still exist.
  void TearDown() override {
    pad.reset();
    PumpPending();
  }

  // The hooks are set before Open, because a given path is loaded while opening and a problem
  // there must reach ask instead of a real message box. EXPECT is used since ASSERT cannot stand
  // in a function that returns a value.
  std::unique_ptr<CNotepadDlg> Make(const std::string& path = std::string()) {
    auto p = std::make_unique<CNotepadDlg>(nullptr, &services, NOTEPAD_DIR_ID, path, 0);
    // Takes the first answer off the list each time, so answers must be listed in the order the
    // questions come. The question is recorded even when no answer is left.
    p->ask = [this](const std::string& text, const std::string&, UINT type) {
      asked.push_back({Utf8(text), type});
      if (answers.empty()) return IDNO;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    p->openLink = [this](const std::string& url) { opened.push_back(url); };
    // A fixed day makes titles and offered names predictable, such as 20060301.rtf.
    p->today = [] { return LocalDate{2006, 3, 1}; };
    EXPECT_TRUE(p->Open());
    PumpPending();
    return p;
  }

  // Asked for on each use, since some tests replace pad and the old handle is then gone.
  HWND Edit() { return pad->editor().hwnd(); }

  // Positions count characters, and last is not included: 0, 2 selects the first two.
  void Select(LONG first, LONG last) {
    CHARRANGE r = {first, last};
    SendMessageA(Edit(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  }
  void Command(UINT id) { SendMessageA(pad->hwnd(), WM_COMMAND, id, 0); }
  // Moves the selection of that editor to the one character at the position, so a test has to
  // select again before it formats or types. The editor is a parameter because a second window may
  // be read.
  CHARFORMAT2A FormatAt(HWND edit, LONG at) {
    CHARRANGE r = {at, at + 1};
    SendMessageA(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    CHARFORMAT2A f = {};
    f.cbSize = sizeof f;
    SendMessageA(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    return f;
  }
  // A click on the characters first..last as the editor reports a link.
  void ClickLink(LONG first, LONG last) {
    ENLINK link = {};
    link.nmhdr.hwndFrom = Edit();
    link.nmhdr.idFrom = 12229;
    link.nmhdr.code = EN_LINK;
    link.msg = WM_LBUTTONUP;
    link.chrg = {first, last};
    SendMessageA(pad->hwnd(), WM_NOTIFY, 12229, reinterpret_cast<LPARAM>(&link));
  }
  // Replaces the selection, or inserts at the caret when nothing is selected. The converted string
  // lives until the statement ends, long enough for a sent message.
  void Type(const char* utf8) { SendMessageA(Edit(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Gbk(utf8).c_str())); }
};

TEST_F(NotepadTest, StaysOnTopWithBothBarsAndTheEditorBelowThem) {
  HWND w = pad->hwnd();
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_LAYERED);
  // WS_CAPTION consists of two style bits, so this requires both to be absent, not just the title.
  EXPECT_FALSE(GetWindowLongPtrA(w, GWL_STYLE) & WS_CAPTION);
  EXPECT_TRUE(pad->IsBarVisible(kSystemBar));
  EXPECT_TRUE(pad->IsBarVisible(kEditBar));
  RECT r = {};
  GetWindowRect(Edit(), &r);
  // Treats the rectangle as two points and turns them from screen into client coordinates.
  MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
  RECT client = {};
  GetClientRect(w, &client);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 74);  // 25 + 2 * 25, one higher with both bars
  EXPECT_EQ(r.right, client.right - 8);
  EXPECT_EQ(r.bottom, client.bottom - 7);

  // Ctrl+T hides the system bar; the editor moves up.
  Command(1497);
  EXPECT_FALSE(pad->IsBarVisible(kSystemBar));
  GetWindowRect(Edit(), &r);
  MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
  // 25 + 25: with a single bar the editor is not raised by the extra pixel.
  EXPECT_EQ(r.top, 50);
  // Hiding the window and showing it again brings back exactly the bars that were shown.
  Command(1462);
  EXPECT_FALSE(IsWindowVisible(w));
  pad->ShowIfHidden();
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(pad->IsBarVisible(kSystemBar));
  EXPECT_TRUE(pad->IsBarVisible(kEditBar));
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// The menus of the tray icon, the caption's icon and the caption, read inside their loops.
constexpr UINT kTrayIconId = 260;
constexpr UINT kCmdMaximize = 1486;
constexpr UINT kCmdSystemBar = 1497;
std::vector<std::string>* g_menuSeen = nullptr;

// Fires inside the menu's own loop, while the message that opened the menu has not yet returned.
// Until a visible menu window exists it returns and waits for the next tick. Once it has read the
// items it ends the menu, which lets that message return.
void CALLBACK ReadMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND window = FindWindowA("#32768", nullptr);
  if (!window || !IsWindowVisible(window)) return;
  HMENU menu = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0));
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    // Separators become "-" and ticked items get " *", so one list of strings shows order, text
    // and state.
    g_menuSeen->push_back(state & MF_SEPARATOR ? "-" : Utf8(text) + (state & MF_CHECKED ? " *" : ""));
  }
  KillTimer(nullptr, id);
  EndMenu();
}

TEST_F(NotepadTest, TheTrayIconAndTheCaptionOpenTheirMenus) {
  HWND w = pad->hwnd();
  std::vector<std::string> seen;
  g_menuSeen = &seen;
  // Returns the items of the menu the message opens, or an empty list when it opens none. In that
  // case ReadMenu has not run, so the timer is killed here.
  auto menuOf = [&](UINT msg, WPARAM wParam, LPARAM lParam) {
    seen.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, ReadMenu);
    SendMessageA(w, msg, wParam, lParam);
    KillTimer(nullptr, timer);
    return seen;
  };
  RECT frame = {};
  GetWindowRect(w, &frame);
  // Non-client mouse messages carry screen coordinates, hence the window's own position; the
  // caption icon's case passes client coordinates.
  const LPARAM onCaption = MAKELPARAM(frame.left + 100, frame.top + 10);
  const struct {
    const char* what;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<std::string> items;
  } cases[] = {
      {"tray, right button", WM_NOTEPAD_TRAY, kTrayIconId, WM_RBUTTONDOWN, {"隐藏(&H)", "退出(&E)"}},
      {"caption icon", WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10), {"隐藏(&H)", "最大化(&M)", "-", "退出(&E)"}},
      {"caption", WM_NCRBUTTONUP, HTCAPTION, onCaption, {"系统工具条(&T) Ctrl+T *", "编辑工具条(&E) Ctrl+E *"}},
      {"another tray icon's message", WM_NOTEPAD_TRAY, kTrayIconId + 1, WM_RBUTTONDOWN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(menuOf(c.msg, c.wParam, c.lParam), c.items);
  }
  // The caption's menu ticks only the bars shown.
  Command(kCmdSystemBar);
  EXPECT_EQ(menuOf(WM_NCRBUTTONUP, HTCAPTION, onCaption),
            (std::vector<std::string>{"系统工具条(&T) Ctrl+T", "编辑工具条(&E) Ctrl+E *"}));
  Command(kCmdSystemBar);
  // A double click on the tray icon hides the window and shows it again.
  SendMessageA(w, WM_NOTEPAD_TRAY, kTrayIconId, WM_LBUTTONDBLCLK);
  EXPECT_FALSE(IsWindowVisible(w));
  // While the window is hidden the first item offers to show it again.
  EXPECT_EQ(menuOf(WM_NOTEPAD_TRAY, kTrayIconId, WM_RBUTTONDOWN), (std::vector<std::string>{"显示(&S)", "退出(&E)"}));
  SendMessageA(w, WM_NOTEPAD_TRAY, kTrayIconId, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(w));
  // Maximized, the caption icon offers the way back.
  Command(kCmdMaximize);
  EXPECT_EQ(menuOf(WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10)),
            (std::vector<std::string>{"隐藏(&H)", "还原(&R)", "-", "退出(&E)"}));
  // The vector is local to this test, so the pointer must not outlast it.
  g_menuSeen = nullptr;
}

// The font-name box shows a face the system lists even where "宋体" goes by another name (Wine
// lists what it substitutes), and a face chosen there goes to the selected text.
TEST_F(NotepadTest, TheFontNameBoxShowsAListedFaceAndAppliesTheChosenOne) {
  HWND names = GetDlgItem(pad->hwnd(), IDC_NOTEPAD_FONT_NAME);
  ASSERT_NE(names, nullptr);
  // The names may arrive after the window is open, so the box is given up to five seconds to fill.
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(names, CB_GETCOUNT, 0, 0) > 0; }, 5000));
  const LRESULT shown = SendMessageA(names, CB_GETCURSEL, 0, 0);
  ASSERT_NE(shown, CB_ERR) << "a face is selected";
  char text[LF_FACESIZE * 2] = {};
  SendMessageA(names, CB_GETLBTEXT, shown, reinterpret_cast<LPARAM>(text));
  EXPECT_NE(text[0], '\0');

  Type("abc");
  Select(0, 3);
  // Picks a face other than the one shown: with 3 shown it takes 0, with 0 shown it takes 1. If
  // the box has a single face, that one is used.
  const LRESULT other = SendMessageA(names, CB_GETCOUNT, 0, 0) > 1 && shown == 0 ? 1 : 0;
  char face[LF_FACESIZE * 2] = {};
  SendMessageA(names, CB_GETLBTEXT, other, reinterpret_cast<LPARAM>(face));
  SendMessageA(names, CB_SETCURSEL, other, 0);
  // CB_SETCURSEL does not notify the parent, so the message a user's choice would cause is sent by
  // hand.
  SendMessageA(pad->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_NOTEPAD_FONT_NAME, CBN_SELCHANGE), reinterpret_cast<LPARAM>(names));
  EXPECT_STREQ(FormatAt(Edit(), 1).szFaceName, face);
}

// A dialog's message handling turns Enter into IDOK and Escape into IDCANCEL; sending the commands
// directly tests the same path.
TEST_F(NotepadTest, EnterAndEscapeDoNotCloseIt) {
  SendMessageA(pad->hwnd(), WM_COMMAND, IDOK, 0);
  SendMessageA(pad->hwnd(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(IsWindowVisible(pad->hwnd()));
}

TEST_F(NotepadTest, ControlKeysInTheEditorRunTheWindowsCommands) {
  SendMessageA(Edit(), WM_KEYDOWN, 'T', 0);  // without Ctrl: nothing
  PumpPending();
  EXPECT_TRUE(pad->IsBarVisible(kSystemBar));
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The high bit means the key is down. SetKeyboardState changes this thread's key table, so no
  // real key press is needed.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  SendMessageA(Edit(), WM_KEYDOWN, 'E', 0);
  // Ctrl is released before pumping, so that the messages dispatched next do not see it held down.
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  PumpPending();
  EXPECT_FALSE(pad->IsBarVisible(kEditBar));
}

TEST_F(NotepadTest, RtfRoundTripKeepsBoldColourSizeLinkAndChineseText) {
  const std::string text = Gbk("粗体 红色 大字 http://example.com/a 中文结尾");
  SetWindowTextA(Edit(), text.c_str());
  // 粗体 = 0..2, 红色 = 3..5, 大字 = 6..8 (characters, not bytes)
  Select(0, 2);
  Command(1467);
  Select(3, 5);
  CHARFORMAT2A red = {};
  red.cbSize = sizeof red;
  // The mask limits the change to the colour; size and effects of the selection stay as they are.
  red.dwMask = CFM_COLOR;
  red.crTextColor = RGB(200, 0, 0);
  SendMessageA(Edit(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&red));
  Select(6, 8);
  CHARFORMAT2A big = {};
  big.cbSize = sizeof big;
  big.dwMask = CFM_SIZE;
  // Heights are in twips, twenty to a point: 24 points are 480.
  big.yHeight = 24 * 20;
  SendMessageA(Edit(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&big));
  Select(9, 29);  // the address, made a link by the user's own toggle too
  Command(1469);
  const std::string rtf = pad->editor().StreamOutRtf();
  ASSERT_EQ(rtf.compare(0, 5, "{\\rtf"), 0) << rtf;

  auto other = Make();
  ASSERT_TRUE(other->editor().StreamInRtf(rtf));
  HWND e = other->editor().hwnd();
  EXPECT_EQ(other->editor().Text(), text);
  // The positions probed lie inside the pieces: 1 in the bold word, 4 in the red one, 7 in the
  // large one, 12 in the address and 31 in the closing words, which start at 30.
  EXPECT_TRUE(FormatAt(e, 1).dwEffects & CFE_BOLD);
  EXPECT_FALSE(FormatAt(e, 4).dwEffects & CFE_BOLD);
  EXPECT_EQ(FormatAt(e, 4).crTextColor, RGB(200, 0, 0));
  EXPECT_EQ(FormatAt(e, 7).yHeight, 24 * 20);
  EXPECT_NE(FormatAt(e, 1).yHeight, 24 * 20);
  // The address is a link again once loaded (the editor detects addresses).
  EXPECT_TRUE(FormatAt(e, 12).dwEffects & CFE_LINK);
  EXPECT_FALSE(FormatAt(e, 31).dwEffects & CFE_LINK);
}

TEST_F(NotepadTest, LinksOpenOnlyWebAndMailAddresses) {
  const std::string text = "file:///C:/Windows/system32/calc.exe C:\\Windows\\system32\\calc.exe http://example.com/";
  SetWindowTextA(Edit(), text.c_str());
  // The first address has 36 characters and a space, so the bare path starts at 37. It has 28
  // characters and ends at 65; after another space the web address starts at 66.
  const LONG file = 0, fileEnd = 36, bare = 37, bareEnd = 65, web = 66, webEnd = static_cast<LONG>(text.size());
  // The bare path made a link by the user's toggle: a click must still not run it.
  Select(bare, bareEnd);
  Command(1469);
  EXPECT_TRUE(FormatAt(Edit(), bare + 1).dwEffects & CFE_LINK);
  ClickLink(file, fileEnd);
  ClickLink(bare, bareEnd);
  // Clicks on the first two must not reach the openLink hook at all.
  EXPECT_TRUE(opened.empty());
  ClickLink(web, webEnd);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "http://example.com/");
}

TEST_F(NotepadTest, TheEditorTakesPicturesButNoOtherOleObject) {
  const CLSID staticDib = {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const CLSID package = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_TRUE(CNotepadRichEdit::IsPictureClass(staticDib));
  EXPECT_FALSE(CNotepadRichEdit::IsPictureClass(package));
  // An RTF with an embedded package: the text stays, no object is made.
  const std::string rtf =
      "{\\rtf1\\ansi before {\\object\\objemb{\\*\\objclass Package}\\objw100\\objh100{\\*\\objdata "
      "0105000002000000080000005061636b61676500000000000000000004000000010203040105000000000000}"
      "{\\result text}} after}";
  ASSERT_TRUE(pad->editor().StreamInRtf(rtf));
  EXPECT_EQ(pad->editor().ObjectCount(), 0);
  // Looks for the word behind the object, which shows that reading went on past it.
  EXPECT_NE(pad->editor().Text().find("after"), std::string::npos);
}

TEST_F(NotepadTest, ABitmapIsCheckedAndInsertedAtTheEndAsAPicture) {
  // A 2x2 24-bit bitmap.
  std::string bmp(54 + 16, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // 70 in all, the length the header claims; the cut file below has 69.
  put32(2, static_cast<uint32_t>(bmp.size()));
  // The pixels follow 14 bytes of file header and 40 of bitmap header. A row of two pixels takes 6
  // bytes, padded to 8, so two rows make the 16 bytes added above.
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  bmp[26] = 1;
  bmp[28] = 24;
  const std::string good = services.temp + "\\good.bmp", cut = services.temp + "\\cut.bmp",
                    other = services.temp + "\\other.bmp";
  WriteAll(good, bmp);
  WriteAll(cut, bmp.substr(0, bmp.size() - 1));
  WriteAll(other, "GIF89a....");
  // 0 means usable; a damaged file, another format and a missing file each have their own number.
  EXPECT_EQ(CNotepadRichEdit::CheckBitmapFile(good), 0u);
  EXPECT_EQ(CNotepadRichEdit::CheckBitmapFile(cut), 24109u);  // "文件被损坏！"
  EXPECT_EQ(CNotepadRichEdit::CheckBitmapFile(other), 24108u);
  EXPECT_EQ(CNotepadRichEdit::CheckBitmapFile(services.temp + "\\none.bmp"), 24107u);

  SetWindowTextA(Edit(), "abcdef");
  // The caret is put in the middle to show that the picture goes to the end all the same.
  Select(2, 2);
  ASSERT_TRUE(pad->editor().InsertBitmapFile(good));
  EXPECT_EQ(pad->editor().ObjectCount(), 1);
  CHARRANGE sel = {};
  SendMessageA(Edit(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  // An embedded object counts as one character: six letters and the picture put the caret at 7.
  EXPECT_EQ(sel.cpMin, 7);  // after the picture at the end
}

TEST_F(NotepadTest, TransparencyChangesTheLayeredWindowsAlpha) {
  EXPECT_EQ(LayeredAlpha(pad->hwnd()), 255);
  // The slider at 33 percent gives 171; confirming applies it.
  bool changed = false;
  // The dialog works on the window's own settings through the pointer, so look() changes as soon
  // as the slider moves; the window's alpha follows only with ApplySettings.
  CNotepadSettingsDlg dialog(&pad->look(), &changed);
  ASSERT_TRUE(dialog.CreateModeless(pad->hwnd()));
  dialog.general().MoveSlider(33);
  EXPECT_TRUE(changed);
  // 33 percent of 255 is about 84, and 255 less 84 is 171.
  EXPECT_EQ(pad->look().alpha, 171);
  // Answering no keeps the change for this window but writes no record, as the two checks below
  // show.
  answers = {IDNO};  // do not store
  pad->ApplySettings(changed);
  EXPECT_EQ(LayeredAlpha(pad->hwnd()), 171);
  EXPECT_TRUE(services.settings.empty());

  // Opaque while the mouse is over it, back to the setting once it has left.
  pad->look().alpha = 26;
  pad->look().opaqueOnHover = true;
  pad->ApplyAlpha(26);
  RECT r = {};
  GetWindowRect(pad->hwnd(), &r);
  // The real cursor is moved as well as the message sent. The way back gets no message from the
  // test, so the window has to notice by itself that the cursor has left.
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageA(pad->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
  EXPECT_EQ(LayeredAlpha(pad->hwnd()), 255);
  // Aims 50 pixels left of and above the window, or right of and below it where that would be off
  // the screen: a left edge of 200 gives 150, one of 30 gives the right edge plus 50.
  SetCursorPos(r.left - 50 > 0 ? r.left - 50 : r.right + 50, r.top - 50 > 0 ? r.top - 50 : r.bottom + 50);
  ASSERT_TRUE(PumpUntil([&] { return LayeredAlpha(pad->hwnd()) == 26; }, 5000));
}

TEST_F(NotepadTest, TypedPercentAboveNinetyWarnsAndUsesNinety) {
  bool changed = false;
  CNotepadSettingsDlg dialog(&pad->look(), &changed);
  // Hands the fixture's hook to the dialog, so its warning lands in asked and opens no message
  // box.
  dialog.ask = pad->ask;
  ASSERT_TRUE(dialog.CreateModeless(pad->hwnd()));
  dialog.general().TypePercent("95");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "过于透明将会无法看见窗体");
  EXPECT_EQ(dialog.general().percent(), 90);
  // 90 percent of 255 is 229.5, which leaves 25.5; the alpha comes out as 26.
  EXPECT_EQ(pad->look().alpha, 26);
}

TEST_F(NotepadTest, SettingsSurviveARestartThroughTheRecord) {
  pad->look().textColor = RGB(1, 2, 3);
  pad->look().backColor = RGB(250, 240, 200);
  pad->look().alpha = 171;
  pad->look().opaqueOnHover = true;
  std::snprintf(pad->look().font.lfFaceName, LF_FACESIZE, "%s", "Tahoma");
  answers = {IDYES};
  pad->ApplySettings(true);
  // 4 bytes, the 13 of the tag, 60 for the font and 8 more make 85; then come the alpha at 85 and
  // the hover flag at 86.
  ASSERT_EQ(services.settings.size(), 87u);
  EXPECT_EQ(std::string(services.settings.begin() + 4, services.settings.begin() + 17), "KxNotepad V10");
  // The face name starts 28 bytes into a LOGFONTA, behind five LONGs and eight single bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&services.settings[4 + 13 + 28])), "Tahoma");
  EXPECT_EQ(services.settings[85], 171);
  EXPECT_EQ(services.settings[86], 'Y');

  // The old window is gone before the new one opens, so only the stored bytes can carry the values
  // over.
  pad.reset();
  pad = Make();
  EXPECT_EQ(pad->look().textColor, RGB(1, 2, 3));
  EXPECT_EQ(pad->look().backColor, RGB(250, 240, 200));
  EXPECT_EQ(pad->look().alpha, 171);
  EXPECT_TRUE(pad->look().opaqueOnHover);
  EXPECT_STREQ(pad->look().font.lfFaceName, "Tahoma");
  EXPECT_EQ(LayeredAlpha(pad->hwnd()), 171);
  // A cut record leaves the defaults.
  services.settings.resize(4 + 13 + 60 + 8);
  pad.reset();
  pad = Make();
  EXPECT_EQ(pad->look().alpha, 255);
  // The cut removed only the last two bytes, yet the colour is back to its default too: a short
  // record is dropped as a whole, not read up to the cut.
  EXPECT_EQ(pad->look().textColor, 0u);
}

TEST_F(NotepadTest, ANewNoteIsSavedUnderTheDaysNextNameIntoTheNotepadFolder) {
  // The highest number in use counts, not the number of notes: 3 is taken, so 4 is offered and the
  // gap at 2 stays.
  services.rows = {{"20060301.rtf", 10, 0, 0}, {"20060301[3].rtf", 10, 0, 0}};
  std::string offered;
  pad->chooseNote = [&](bool openMode, const std::vector<NoteRow>&, std::string* name, bool*) {
    EXPECT_FALSE(openMode);
    offered = *name;
    return true;
  };
  Type("今天的记事");
  EXPECT_TRUE(pad->modified());
  // An unsaved note has no file name yet, so the title shows the day from the today hook.
  EXPECT_EQ(Utf8(pad->Title()), "03月01日-网络记事本");
  SendMessageA(pad->hwnd(), WM_COMMAND, 1441, 0);
  EXPECT_EQ(offered, "20060301[4].rtf");
  ASSERT_EQ(services.uploads.size(), 1u);
  // The note is first written to the temp folder under its final name, and that file is uploaded.
  EXPECT_EQ(services.uploads[0].first, services.temp + "\\20060301[4].rtf");
  EXPECT_EQ(services.uploads[0].second, NOTEPAD_DIR_ID);
  EXPECT_FALSE(pad->modified());
  EXPECT_EQ(Utf8(pad->Title()), "20060301[4].rtf-网络记事本");
  EXPECT_NE(ReadAll(services.uploads[0].first).find("{\\rtf"), std::string::npos);

  // A refused upload is a failed save: the note stays modified.
  Type("更多");
  services.refuseUpload = true;
  EXPECT_FALSE(pad->Save());
  EXPECT_TRUE(pad->modified());
}

TEST_F(NotepadTest, AFriendsNoteAnsweredNoWritesNothing) {
  // A sequence of -1 makes the window treat the note as one shared by a friend.
  pad->set_sequence(-1);
  Type("x");
  answers = {IDNO};
  // Declining counts as success: Save returns true although nothing was uploaded.
  EXPECT_TRUE(pad->Save());
  EXPECT_TRUE(services.uploads.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("好友共享"), std::string::npos);
}

// Regression: a finished download replaced the note shown without asking, so unsaved edits
// were lost.
TEST_F(NotepadTest, ADownloadedNoteAsksToSaveTheEditedOneFirst) {
  const std::string downloaded = services.temp + "\\20060228.rtf";
  // A function, because OpenDownloaded deletes the file even when the user cancels, and the second
  // half needs it again.
  auto writeDownload = [&] { WriteAll(downloaded, "{\\rtf1\\ansi downloaded note}"); };
  writeDownload();
  Type("unsaved edits");
  // Cancel keeps the edited note in the editor; the download is dropped, not kept for later.
  answers = {IDCANCEL};
  EXPECT_FALSE(pad->OpenDownloaded(downloaded, NOTEPAD_DIR_ID, 0));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "保存当前的网络记事本文件吗？");
  EXPECT_EQ(pad->editor().Text(), "unsaved edits");
  EXPECT_TRUE(pad->modified());
  EXPECT_FALSE(Exists(downloaded));

  // Yes saves the edits first, then shows the download.
  writeDownload();
  // Leaves the name untouched, which accepts the one offered.
  pad->chooseNote = [](bool, const std::vector<NoteRow>&, std::string*, bool*) { return true; };
  answers = {IDYES};
  EXPECT_TRUE(pad->OpenDownloaded(downloaded, NOTEPAD_DIR_ID, 0));
  // Exactly one upload over both halves: the cancelled attempt saved nothing.
  ASSERT_EQ(services.uploads.size(), 1u);
  EXPECT_NE(ReadAll(services.uploads[0].first).find("unsaved edits"), std::string::npos);
  EXPECT_EQ(pad->editor().Text(), "downloaded note");
  EXPECT_FALSE(pad->modified());
  EXPECT_FALSE(Exists(downloaded));
  // The path still names the deleted download; the note keeps it as its identity.
  EXPECT_EQ(pad->filePath(), downloaded);
}

TEST_F(NotepadTest, AFileThatCannotBeReadKeepsTheNoteShown) {
  Type("kept");
  const std::string odd = services.temp + "\\note.doc";
  WriteAll(odd, "x");
  EXPECT_FALSE(pad->OpenPath(odd, NOTEPAD_DIR_ID, true));
  EXPECT_FALSE(Exists(odd));
  EXPECT_EQ(pad->editor().Text(), "kept");
  // A single question: the format is refused without first offering to save the edited note.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("不可识别的文件格式"), std::string::npos);
  // A download that is gone by the time it is loaded (Wine as root cannot make a file
  // read-only, so the missing file stands in for the one that cannot be opened for writing).
  asked.clear();
  EXPECT_FALSE(pad->OpenPath(services.temp + "\\gone.rtf", NOTEPAD_DIR_ID, true));
  EXPECT_EQ(pad->editor().Text(), "kept");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("读取数据"), std::string::npos);
}

TEST_F(NotepadTest, DroppedTextReplacesTheSelectionAndANoteGivenAtCreationIsLoadedThenDeleted) {
  SetWindowTextA(Edit(), "head tail");
  // Selects "tail", which the dropped text then replaces.
  Select(5, 9);
  const std::string dropped = services.temp + "\\dropped.txt";
  WriteAll(dropped, Gbk("拖进来的字"));
  HANDLE file = CreateFileA(dropped.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The handle travels in lParam. The sender keeps it and closes it after the message has
  // returned; 0 reports success, and the null handle below gives 1.
  EXPECT_EQ(SendMessageA(pad->hwnd(), WM_NOTEPAD_INSERT_TEXT, 0, reinterpret_cast<LPARAM>(file)), 0);
  CloseHandle(file);
  EXPECT_EQ(Utf8(pad->editor().Text()), "head 拖进来的字");
  EXPECT_TRUE(pad->modified());
  EXPECT_EQ(SendMessageA(pad->hwnd(), WM_NOTEPAD_INSERT_TEXT, 0, 0), 1);

  const std::string given = services.temp + "\\20060301[2].rtf";
  WriteAll(given, "{\\rtf1\\ansi given note}");
  // Here the path goes to the constructor, so the note is loaded while the window opens, and the
  // checks need no further call.
  auto other = Make(given);
  EXPECT_EQ(other->editor().Text(), "given note");
  EXPECT_FALSE(other->modified());
  EXPECT_FALSE(Exists(given));
  EXPECT_EQ(Utf8(other->Title()), "20060301[2].rtf-网络记事本");
}

TEST_F(NotepadTest, TheTimedSaveRunsTheSave) {
  // Accepts the offered name, so a save started by the timer does not stop at a dialog.
  pad->chooseNote = [](bool, const std::vector<NoteRow>&, std::string*, bool*) { return true; };
  Type("timed");
  // The interval is in minutes: 0.002 times 60000 ms.
  pad->look().interval = 0.002f;  // 120 ms
  pad->ApplySettings(false);
  // The timer needs a running message loop, hence the pumping; no test code calls Save.
  ASSERT_TRUE(PumpUntil([&] { return !services.uploads.empty(); }, 10000));
  EXPECT_FALSE(pad->modified());
  // An interval of zero is applied before the fixture takes the window down, so that no further
  // timed save is due.
  pad->look().interval = 0;
  pad->ApplySettings(false);
}

}  // namespace
}  // namespace kx
