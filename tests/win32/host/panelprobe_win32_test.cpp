// The script's read-backs and drivers on plain controls: what kxhost reads back from the disk
// window and how its keys and dialog answers arrive.
#include <gtest/gtest.h>
#include <windows.h>

#include "host/win32/panelprobe.h"
// After windows.h, which it needs.
#include <commctrl.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "host/win32/dialoganswers.h"
#include "host/win32/widetext.h"
#include "tests/win32/host/kxhostrun.h"

namespace kx {
namespace {

// The text is 13 characters but 33 bytes in UTF-8 and 23 in GBK, so a reader that takes one count
// for the other gets a cut text or too small a buffer.
constexpr char kWaitText[] = "正在刷新列表，请稍候...";

std::wstring Wide(const std::string& utf8) { return AnsiToWide(Ansi(utf8)); }

// Appends under `parent`, behind its earlier children, so the order of the calls is the order of
// the siblings; the numbers of the tree-text probe rest on that. The tree copies the label, so the
// local buffer may go when the call returns.
HTREEITEM AddNode(HWND tree, HTREEITEM parent, const std::string& text) {
  std::wstring label = Wide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = &label[0];
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// A window like the disk window's inside: a tree with a collapsed branch, a list with a
// column, a rich edit made with the A functions holding GBK text, a W edit, two buttons
// with one id.
class ProbeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&init);
    // The library registers the RichEdit20A class while loading, so it must be there before that
    // control is created below.
    richEdit_ = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    top_ =
        CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top_, nullptr);
    ShowWindow(top_, SW_SHOWNOACTIVATE);  // a child reads as visible only inside a visible window
    auto child = [this](const char* cls, DWORD style, int id) {
      return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 100, top_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS, 1033);
    // Counted depth first the items are 0 我的网络硬盘, 1 我的文档, 2 我的图片, 3 共享网络硬盘: the second root comes
    // after the children of the first.
    HTREEITEM own = AddNode(tree, TVI_ROOT, "我的网络硬盘");
    AddNode(tree, own, "我的文档");
    HTREEITEM pictures = AddNode(tree, own, "我的图片");
    AddNode(tree, TVI_ROOT, "共享网络硬盘");
    TreeView_SelectItem(tree, pictures);

    HWND list = child(WC_LISTVIEWA, LVS_REPORT, 1038);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 80;
    ListView_InsertColumn(list, 0, &column);
    ListView_InsertColumn(list, 1, &column);
    for (int i = 0; i < 2; ++i) {
      std::string name = i == 0 ? Ansi("a.txt") : Ansi("照片.jpg");
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = &name[0];
      ListView_InsertItem(list, &item);
    }
    std::string size = Ansi("1.00KB");
    ListView_SetItemText(list, 1, 1, &size[0]);

    HWND message = child("RichEdit20A", ES_MULTILINE | ES_READONLY, 1028);
    ASSERT_NE(message, nullptr);
    SetWindowTextA(message, Ansi(kWaitText).c_str());
    // Made with the W function so that a Unicode window stands beside the ones made with the A
    // functions; the check on its kind keeps the text probe tested on both.
    HWND address = CreateWindowExW(0, L"EDIT", Wide("我的网络硬盘:\\").c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 200, 20,
                                   top_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1020)), nullptr, nullptr);
    ASSERT_TRUE(IsWindowUnicode(address));
    // Both buttons have id 1321 and opposite states: the first is disabled but visible, the second
    // enabled but hidden. A probe that picked the wrong one would therefore read the wrong digit
    // for either question.
    EnableWindow(child("BUTTON", 0, 1321), FALSE);
    ShowWindow(child("BUTTON", 0, 1321), SW_HIDE);
  }
  // Runs after a failed SetUp too, hence the null checks. The window goes first, because the rich
  // edit's window procedure lives in the library that is unloaded next.
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    if (richEdit_) FreeLibrary(richEdit_);
  }

  HWND top_ = nullptr;
  HMODULE richEdit_ = nullptr;
};

// A target that isn't there is no error here: RunProbe returns true, sets `missing` and puts the
// reason in the value, so tree-text 4 on four items (0 to 3) answers "no item 4". An id may carry
// a number, as 1321:2 for the second control with that id.
TEST_F(ProbeWindow, ReadsTheControlsBack) {
  struct Case {
    const char* probe;
    std::vector<std::string> args;
    std::string value;  // UTF-8
    bool text;
    bool missing;
  } cases[] = {
      {"tree-count", {}, "4", false, false},
      {"tree-text", {"0"}, "我的网络硬盘", true, false},
      {"tree-text", {"2"}, "我的图片", true, false},  // depth first
      {"tree-text", {"3"}, "共享网络硬盘", true, false},
      {"tree-text", {"4"}, "no item 4", true, true},
      {"tree-selected", {}, "我的图片", true, false},
      {"list-count", {}, "2", false, false},
      {"item-text", {"1038", "1"}, "照片.jpg", true, false},
      {"item-text", {"1038", "1", "1"}, "1.00KB", true, false},
      {"item-text", {"1038", "2"}, "no item 2", true, true},
      // A rich edit counts characters in its length and gives nothing to a buffer too small.
      {"text", {"1028"}, kWaitText, true, false},
      {"text", {"1020"}, "我的网络硬盘:\\", true, false},
      {"control-enabled", {"1321"}, "0", false, false},
      {"control-visible", {"1321"}, "1", false, false},
      {"control-enabled", {"1321:2"}, "1", false, false},
      {"control-visible", {"1321:2"}, "0", false, false},
      {"control-visible", {"1321:3"}, "no control 1321:3", false, true},
      {"text", {"4242"}, "no control 4242", false, true},
      {"list-count", {"1033"}, "0", false, false},  // a tree is no list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.probe) + (c.args.empty() ? "" : " " + c.args[0]));
    EXPECT_TRUE(IsProbe(c.probe));  // else a script never gets to it
    ProbeValue value;
    std::string error;
    ASSERT_TRUE(RunProbe(top_, c.probe, c.args, &value, &error)) << error;
    // Values come back in the system code page, so the expected UTF-8 is converted; the texts for
    // missing targets are plain ASCII and are compared as they stand.
    EXPECT_EQ(value.value, c.missing ? c.value : Ansi(c.value));
    EXPECT_EQ(value.missing, c.missing);
    if (!c.missing) {
      EXPECT_EQ(value.text, c.text);
    }
  }
}

// A request that can't be understood makes RunProbe return false with the offending word in the
// error. Form and presence are kept apart: 1028:0 is malformed because the count starts at 1,
// while 4242 above is well formed and just missing.
TEST_F(ProbeWindow, RefusesMalformedRequests) {
  struct Case {
    const char* probe;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"text", {"abc"}, "abc is not a control id"}, {"text", {"1028:0"}, "1028:0 is not a control id"},
      {"tree-text", {"x"}, "x is not a number"},    {"item-text", {"1038", "1", "y"}, "y is not a number"},
      {"colour", {"1028"}, "unknown probe colour"},
  };
  for (const auto& c : cases) {
    ProbeValue value;
    std::string error;
    EXPECT_FALSE(RunProbe(top_, c.probe, c.args, &value, &error)) << c.probe;
    EXPECT_EQ(error, c.error);
  }
}

// Compare's return value says whether the question makes sense, `holds` how it came out. A missing
// value may be compared, but neither "!=" nor ">=" holds for it, so a script can't pass such a
// check on a control that isn't there.
TEST(ProbeCompare, NumbersAsNumbersTextsOnlyForEquality) {
  const ProbeValue nine{"9", false, false}, text{"12", true, false}, missing{"no control 1", false, true};
  struct Case {
    ProbeValue value;
    const char* op;
    const char* expected;
    bool ok;
    bool holds;
  } cases[] = {
      {nine, ">=", "10", true, false},  // not a text comparison, where "9" >= "10"
      {nine, "<", "10", true, true},     {nine, "==", "9", true, true},     {nine, "!=", "9", true, false},
      {nine, "<=", "9", true, true},     {nine, ">", "8", true, true},      {text, "==", "12", true, true},
      {text, "!=", "", true, true},      {text, ">=", "1", false, false},   {nine, "=>", "1", false, false},
      {nine, ">=", "abc", false, false}, {missing, "!=", "1", true, false}, {missing, ">=", "0", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value + " " + c.op + " " + c.expected);
    // Starts as the opposite of the expected result, so a Compare that returns true without
    // setting it fails the test.
    bool holds = !c.holds;
    std::string error;
    EXPECT_EQ(Compare(c.value, c.op, c.expected, &holds, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(holds, c.holds);
    }
  }
}

// Modifiers come before the key, joined by plus signs, and may be combined as in Shift+Ctrl+Tab.
// F13, a lone lower-case a or a modifier with nothing behind it make ParseKey return false.
TEST(ProbeKeys, NamesParseToTheirKeysAndModifiers) {
  struct Case {
    const char* name;
    bool ok;
    UINT key;
    bool alt, ctrl, shift;
  } cases[] = {
      {"F5", true, VK_F5, false, false, false},
      {"F12", true, VK_F12, false, false, false},
      {"Backspace", true, VK_BACK, false, false, false},
      {"Alt+Left", true, VK_LEFT, true, false, false},
      {"Alt+Right", true, VK_RIGHT, true, false, false},
      {"Ctrl+A", true, 'A', false, true, false},
      {"Shift+Ctrl+Tab", true, VK_TAB, false, true, true},
      {"F13", false, 0, false, false, false},
      {"Alt+", false, 0, false, false, false},
      {"a", false, 0, false, false, false},
      {"Ctrl+Foo", false, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyStroke key;
    ASSERT_EQ(ParseKey(c.name, &key), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.alt, c.alt);
    EXPECT_EQ(key.ctrl, c.ctrl);
    EXPECT_EQ(key.shift, c.shift);
  }
}

// What the target's message loop meets: the messages, and whether Ctrl reads as held.
struct Heard {
  UINT message;
  WPARAM key;
  bool contextAlt;
  bool ctrlHeld;
};
// Posts the key and takes its messages from the queue on the same thread. Ctrl must be sampled as
// each message is taken out, before ReleaseModifiers, since that is when a real message loop would
// ask for it. Nothing here calls TranslateMessage, so this loop adds no character messages to the
// list.
std::vector<Heard> ListenTo(HWND window, const KeyStroke& key) {
  std::vector<Heard> heard;
  PostKey(window, key);
  MSG msg;
  while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
      heard.push_back({msg.message, msg.wParam, (msg.lParam & (LPARAM{1} << 29)) != 0, GetKeyState(VK_CONTROL) < 0});
    }
  }
  ReleaseModifiers();
  return heard;
}

// Alt+Left must come as WM_SYSKEYDOWN and WM_SYSKEYUP with the context bit set, Ctrl+A as plain
// key messages during which GetKeyState reports Ctrl as held. Each key has to give exactly two
// messages.
TEST(ProbeKeys, ArriveAsTheKeyboardWouldSendThem) {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  KeyStroke altLeft, ctrlA, f5;
  ASSERT_TRUE(ParseKey("Alt+Left", &altLeft) && ParseKey("Ctrl+A", &ctrlA) && ParseKey("F5", &f5));
  struct Case {
    const KeyStroke* key;
    std::vector<Heard> expected;
  } cases[] = {
      {&altLeft, {{WM_SYSKEYDOWN, VK_LEFT, true, false}, {WM_SYSKEYUP, VK_LEFT, true, false}}},
      {&ctrlA, {{WM_KEYDOWN, 'A', false, true}, {WM_KEYUP, 'A', false, true}}},
      {&f5, {{WM_KEYDOWN, VK_F5, false, false}, {WM_KEYUP, VK_F5, false, false}}},
  };
  for (const auto& c : cases) {
    const std::vector<Heard> heard = ListenTo(window, *c.key);
    ASSERT_EQ(heard.size(), c.expected.size());
    for (size_t i = 0; i < heard.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(heard[i].message, c.expected[i].message);
      EXPECT_EQ(heard[i].key, c.expected[i].key);
      EXPECT_EQ(heard[i].contextAlt, c.expected[i].contextAlt);
      EXPECT_EQ(heard[i].ctrlHeld, c.expected[i].ctrlHeld);
    }
  }
  EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0) << "Ctrl stays held after the key";
  DestroyWindow(window);
}

// The answers arrive inside the dialog's own modal loop, as they must for a dialog that a
// command opens.
TEST(DialogAnswersTest, AnswersEveryDialogSoCaptionedInItsOwnLoop) {
  const std::wstring caption = Wide("上传文件确认");
  // One Arm serves both boxes below, so an answer stays in force after its first use. With no
  // answer a box would wait in its modal loop and the test would hang.
  DialogAnswers::Instance().Arm(caption, IDNO, 0, std::wstring());
  EXPECT_EQ(MessageBoxW(nullptr, L"?", caption.c_str(), MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"?", caption.c_str(), MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(DialogAnswers::Instance().Answered(caption), 2);
  EXPECT_EQ(DialogAnswers::Instance().Answered(Wide("别的")), 0);
}

// Hands the edit's text out through the string that DialogBoxParamW's last argument points to. The
// text is read when a button arrives, so it shows what the edit held at that moment: filling it
// after the click would leave the string empty.
INT_PTR CALLBACK PasswordProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    wchar_t typed[64] = {};
    GetDlgItemTextW(dialog, 1425, typed, 64);
    *reinterpret_cast<std::wstring*>(GetWindowLongPtrW(dialog, DWLP_USER)) = typed;
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

TEST(DialogAnswersTest, FindsATemplateCaptionAndFillsTheEditFirst) {
  // Loaded as data: the resources can be read and dialogs built from them, but no code of the
  // library runs.
  HMODULE module = LoadLibraryExA((TestBinFolder() + "KxNetDisk.dll").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(DialogTemplateCaption(module, 139), Wide("上传文件替换确认"));
  EXPECT_EQ(DialogTemplateCaption(module, 9999), L"");
  const std::wstring caption = DialogTemplateCaption(module, 232);
  ASSERT_EQ(caption, Wide("登陆网络硬盘"));
  DialogAnswers::Instance().Arm(caption, IDOK, 1425, L"disk-secret");
  std::wstring typed;
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(232), nullptr, PasswordProc, reinterpret_cast<LPARAM>(&typed)),
            IDOK);
  EXPECT_EQ(typed, L"disk-secret");
  EXPECT_EQ(DialogAnswers::Instance().Answered(caption), 1);
  FreeLibrary(module);
}

}  // namespace
}  // namespace kx
