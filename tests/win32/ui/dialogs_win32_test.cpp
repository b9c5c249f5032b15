#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "kx_version.h"
#include "ui/aboutdlg.h"
#include "ui/diskpassworddlg.h"
#include "ui/downloaderrordlg.h"
#include "ui/passwordsettingsdlg.h"
#include "ui/replaceconfirmdlg.h"
#include "util/text.h"

namespace kx {
namespace {

std::string Caption(HWND hwnd) {
  char buf[256] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

// Sends what a button sends to its dialog. SendMessage returns after the handler has run, so
// result() can be read on the next line.
void Click(const Dialog& dlg, int id) {
  SendMessageA(dlg.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.Item(id)));
}

// A real file the local box can describe.
class LocalFile {
 public:
  LocalFile() {
    char dir[MAX_PATH] = {};
    GetTempPathA(sizeof dir, dir);
    path_ = std::string(dir) + "kx_replace_test.doc";
    // The stream is a temporary that closes at the end of this statement, so all 1234 bytes are on
    // disk before a dialog asks for the size.
    std::ofstream(path_, std::ios::binary) << std::string(1234, 'x');
  }
  ~LocalFile() { DeleteFileA(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ReplaceConfirmTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(frame.Open()); }
  // The size and time describe the file on the network disk; the local side is read from the real
  // file at localPath. The two sizes differ, so a swapped pair of texts is noticed.
  ReplaceConfirmInfo Info(ReplaceConfirmInfo::Direction direction, bool several) {
    ReplaceConfirmInfo info;
    info.direction = direction;
    info.itemName = Gbk("报告.doc");
    info.itemSize = 1234567;
    info.itemModified = 1700000000;
    info.localPath = local.path();
    info.severalItems = several;
    return info;
  }
  TestFrame frame;
  LocalFile local;
};

TEST_F(ReplaceConfirmTest, TextsFollowTheDirection) {
  // 1234567 / 1048576 is about 1.177, shown as 1.18 MB; the local file's 1234 / 1024 is about
  // 1.205, shown as 1.21 KB.
  const std::string disk = Gbk("1.18 MB(1,234,567 字节) \r\n修改时间： ") + FormatDateTime(1700000000) + " ";
  const std::string localText = CReplaceConfirmDlg::LocalFileText(local.path());
  // The file was written just now, so its time cannot be foreseen. rfind from position 0 giving 0
  // means that the text starts with the expected part, and the time after it is not compared.
  EXPECT_EQ(localText.rfind(Gbk("1.21 KB(1,234 字节) \r\n修改时间： "), 0), 0u) << Utf8(localText);
  struct Case {
    ReplaceConfirmInfo::Direction direction;
    const char* title;
    const char* top;
    const char* from;
    const char* to;
    bool diskFirst;
  };
  const Case cases[] = {
      {ReplaceConfirmInfo::Direction::Upload, "上传文件替换确认", "网络硬盘此文件夹中已包含一个名为“报告.doc”的文件",
       "是否将网络硬盘中的文件", "替换为系统磁盘文件", true},
      {ReplaceConfirmInfo::Direction::Download, "下载替换文件确认", "系统此文件夹中已包含一个名为“报告.doc”的文件",
       "是否将系统磁盘中的文件", "替换为网络硬盘中的文件", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    CReplaceConfirmDlg dlg(Info(c.direction, true));
    ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
    EXPECT_EQ(Caption(dlg.hwnd()), Gbk(c.title));
    EXPECT_EQ(dlg.ItemText(IDC_REPLACE_TOPLINE), Gbk(c.top));
    EXPECT_EQ(dlg.ItemText(IDC_REPLACE_LABEL_FROM), Gbk(c.from));
    EXPECT_EQ(dlg.ItemText(IDC_REPLACE_LABEL_TO), Gbk(c.to));
    // For an upload the network disk's description stands in the first box and the local file's in
    // the second; a download has them the other way round.
    EXPECT_EQ(dlg.ItemText(IDC_REPLACE_TEXT_FROM), c.diskFirst ? disk : localText);
    EXPECT_EQ(dlg.ItemText(IDC_REPLACE_TEXT_TO), c.diskFirst ? localText : disk);
  }
}

TEST_F(ReplaceConfirmTest, MissingLocalFileIsCalledDiskFile) {
  EXPECT_EQ(CReplaceConfirmDlg::LocalFileText("C:\\no\\such\\file.doc"), Gbk("磁盘文件"));
  EXPECT_EQ(CReplaceConfirmDlg::LocalFileText(""), Gbk("磁盘文件"));
  // A size of zero is still written out with its unit, unlike a missing local file, which gets a
  // plain name.
  EXPECT_EQ(CReplaceConfirmDlg::DiskFileText(0, 1700000000).rfind(Gbk("0 Byte(0 字节) \r\n"), 0), 0u);
}

TEST_F(ReplaceConfirmTest, SingleItemShowsTwoButtonsMovedRight) {
  // Two dialogs that differ only in the number of items are open side by side, so the difference
  // between their button positions is exactly the shift applied.
  CReplaceConfirmDlg several(Info(ReplaceConfirmInfo::Direction::Upload, true));
  CReplaceConfirmDlg single(Info(ReplaceConfirmInfo::Direction::Upload, false));
  ASSERT_TRUE(several.CreateModeless(frame.hwnd()));
  ASSERT_TRUE(single.CreateModeless(frame.hwnd()));
  for (int id : {IDC_REPLACE_YES, IDC_REPLACE_ALL, IDC_REPLACE_NO, IDC_REPLACE_CANCEL}) {
    EXPECT_TRUE(several.IsItemVisible(id)) << id;
  }
  EXPECT_TRUE(single.IsItemVisible(IDC_REPLACE_YES));
  EXPECT_TRUE(single.IsItemVisible(IDC_REPLACE_NO));
  EXPECT_FALSE(single.IsItemVisible(IDC_REPLACE_ALL));
  EXPECT_FALSE(single.IsItemVisible(IDC_REPLACE_CANCEL));
  EXPECT_EQ(single.ItemRect(IDC_REPLACE_YES).left - several.ItemRect(IDC_REPLACE_YES).left,
            CReplaceConfirmDlg::kYesShift);
  EXPECT_EQ(single.ItemRect(IDC_REPLACE_NO).left - several.ItemRect(IDC_REPLACE_NO).left, CReplaceConfirmDlg::kNoShift);
  // Moved, the two buttons neither overlap nor leave the dialog.
  const RECT yes = single.ItemRect(IDC_REPLACE_YES);
  const RECT no = single.ItemRect(IDC_REPLACE_NO);
  RECT client = {};
  GetClientRect(single.hwnd(), &client);
  EXPECT_LT(yes.right, no.left);
  EXPECT_LE(no.right, client.right);
}

TEST_F(ReplaceConfirmTest, EachButtonGivesItsAnswer) {
  struct Case {
    bool several;
    int control;  // 0: the Esc key
    int answer;
  };
  // Esc gives Cancel while several items are asked about. For a single item the Cancel button is
  // hidden and Esc counts as No.
  const Case cases[] = {
      {true, IDC_REPLACE_YES, CReplaceConfirmDlg::kYes},
      {true, IDC_REPLACE_ALL, CReplaceConfirmDlg::kAll},
      {true, IDC_REPLACE_NO, CReplaceConfirmDlg::kNo},
      {true, IDC_REPLACE_CANCEL, CReplaceConfirmDlg::kCancel},
      {true, 0, CReplaceConfirmDlg::kCancel},
      {false, IDC_REPLACE_YES, CReplaceConfirmDlg::kYes},
      {false, IDC_REPLACE_NO, CReplaceConfirmDlg::kNo},
      {false, 0, CReplaceConfirmDlg::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.several << " " << c.control);
    CReplaceConfirmDlg dlg(Info(ReplaceConfirmInfo::Direction::Download, c.several));
    ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
    if (c.control) {
      Click(dlg, c.control);
    } else {
      // What the dialog manager sends for Esc or the close box.
      SendMessageA(dlg.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Even after its answer the dialog object keeps the result, so it can be read without a modal
    // loop.
    EXPECT_EQ(dlg.result(), c.answer);
  }
}

// A timer callback has no argument for the test's own data, so the dialog reaches ClickAll through
// this pointer. It is set before DoModal and cleared after it.
CReplaceConfirmDlg* g_modal = nullptr;
void CALLBACK ClickAll(HWND, UINT, UINT_PTR id, DWORD) {
  // The timer may fire before the dialog has its window. It is then left running and tries again
  // at the next tick.
  if (!g_modal || !g_modal->hwnd()) return;
  // Stopped before the click, so that the button is pressed once.
  KillTimer(nullptr, id);
  Click(*g_modal, IDC_REPLACE_ALL);
}

TEST_F(ReplaceConfirmTest, ModalRunReturnsTheAnswer) {
  CReplaceConfirmDlg dlg(Info(ReplaceConfirmInfo::Direction::Upload, true));
  g_modal = &dlg;
  // Must be set before DoModal, which does not return until the dialog ends; the dialog's own
  // message loop dispatches the timer.
  SetTimer(nullptr, 0, 10, ClickAll);
  EXPECT_EQ(dlg.DoModal(frame.hwnd()), CReplaceConfirmDlg::kAll);
  g_modal = nullptr;
  EXPECT_EQ(dlg.hwnd(), nullptr);
}

// The name with the build's version, the maker's line, and the site as a link that opens it.
TEST(AboutDialog, ShowsTheVersionAndOpensTheSiteFromItsLink) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  std::vector<std::string> opened;
  CAboutDlg dlg("http://disk.example:8080", [&](const std::string& site) { opened.push_back(site); });
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  EXPECT_EQ(Caption(dlg.hwnd()), Gbk("关于Kx网络硬盘"));
  EXPECT_EQ(dlg.ItemText(IDC_ABOUT_NAME), Gbk("Kx网络硬盘 ") + KX_VERSION);
  EXPECT_FALSE(dlg.ItemText(IDC_ABOUT_MAKER).empty());
  EXPECT_EQ(dlg.ItemText(IDC_ABOUT_LINK), "http://disk.example:8080");
  EXPECT_NE(GetWindowLongPtrA(dlg.Item(IDC_ABOUT_LINK), GWL_STYLE) & SS_NOTIFY, 0) << "the link takes clicks";
  SendMessageA(dlg.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_ABOUT_LINK, STN_CLICKED),
               reinterpret_cast<LPARAM>(dlg.Item(IDC_ABOUT_LINK)));
  EXPECT_EQ(opened, std::vector<std::string>{"http://disk.example:8080"});
  Click(dlg, IDOK);
  EXPECT_EQ(dlg.result(), IDOK);
}

TEST(DiskPasswordDialog, OkHandsTheTextOverOnceAndEmptiesTheEdit) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  int finds = 0;
  CDiskPasswordDlg dlg([&] { ++finds; });
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  EXPECT_EQ(Caption(dlg.hwnd()), Gbk("登陆网络硬盘"));
  EXPECT_EQ(dlg.ItemText(IDC_DISK_PASSWORD_PROMPT), Gbk("请输入您的密码："));
  EXPECT_EQ(dlg.ItemText(IDC_DISK_PASSWORD_FIND), Gbk("找回密码"));
  EXPECT_NE(GetWindowLongPtrA(dlg.Item(IDC_DISK_PASSWORD_EDIT), GWL_STYLE) & ES_PASSWORD, 0);
  Click(dlg, IDC_DISK_PASSWORD_FIND);
  EXPECT_EQ(finds, 1);
  // -1 stands for no answer yet: the find button runs its callback and leaves the dialog open.
  EXPECT_EQ(dlg.result(), -1);  // still open
  dlg.SetItemText(IDC_DISK_PASSWORD_EDIT, Gbk("密码abc123"));
  Click(dlg, IDOK);
  EXPECT_EQ(dlg.result(), IDOK);
  // The text has left the edit by the time OK is done, and the dialog object holds it until it is
  // taken.
  EXPECT_EQ(dlg.ItemText(IDC_DISK_PASSWORD_EDIT), "");
  EXPECT_EQ(dlg.TakePassword(), Gbk("密码abc123"));
  // The first call took the text out, so a second one gets an empty string.
  EXPECT_EQ(dlg.TakePassword(), "");
}

TEST(DiskPasswordDialog, CancelGivesNoText) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  // An empty callback is allowed; the click on the find button below must cope with it.
  CDiskPasswordDlg dlg(nullptr);
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  dlg.SetItemText(IDC_DISK_PASSWORD_EDIT, "secret");
  Click(dlg, IDC_DISK_PASSWORD_FIND);  // no page to open: nothing happens
  Click(dlg, IDCANCEL);
  EXPECT_EQ(dlg.result(), IDCANCEL);
  // Cancel empties the edit as well, and nothing is kept for TakePassword.
  EXPECT_EQ(dlg.ItemText(IDC_DISK_PASSWORD_EDIT), "");
  EXPECT_EQ(dlg.TakePassword(), "");
}

// The checks before the password task: each failure keeps the dialog open with its box and
// empties the edits it names; what passes is handed over once.
TEST(PasswordSettingsDialog, ChecksTheOldPasswordTheRepeatAndTheLength) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  struct Case {
    const char* what;
    bool hasPassword;
    bool removal;
    const char* old;
    const char* first;
    const char* again;
    const char* box;  // empty: accepted
    const char* caption;
    const char* handed;
  };
  const Case cases[] = {
      {"first password of 6 bytes", false, false, "", "abc123", "abc123", "", "", "abc123"},
      {"a change of 16 bytes", true, false, "old-pw", "0123456789abcdef", "0123456789abcdef", "", "", "0123456789abcdef"},
      {"the old one mistyped", true, false, "wrong", "abc123", "abc123", "您输入的旧密码错误！", "修改密码失败", ""},
      {"the repeat differs", true, false, "old-pw", "abc123", "abc124", "您两次输入的新密码不相同！", "修改密码失败", ""},
      {"5 bytes", false, false, "", "abc12", "abc12", "新密码长度应该为6位至16位之间！", "修改密码失败", ""},
      {"17 bytes", true, false, "old-pw", "0123456789abcdefg", "0123456789abcdefg", "新密码长度应该为6位至16位之间！",
       "修改密码失败", ""},
      {"two-byte characters count as bytes", false, false, "", "密码密码", "密码密码", "", "", "密码密码"},
      {"removal with the password", true, true, "", "", "", "", "", "TOLV"},
      {"removal mistyped", true, true, "", "", "", "您输入的密码错误！", "取消密码保护失败", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> checked;
    CPasswordSettingsDlg dlg(c.hasPassword, [&](const std::string& t) {
      checked.push_back(t);
      return t == "old-pw";
    });
    std::vector<std::pair<std::string, std::string>> boxes;
    dlg.errorBox = [&](const std::string& text, const std::string& caption) { boxes.emplace_back(text, caption); };
    ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
    EXPECT_EQ(Caption(dlg.hwnd()), Gbk("网络硬盘密码设置"));
    EXPECT_EQ(IsWindowEnabled(dlg.Item(IDC_PASSWORD_UNSET)) != FALSE, c.hasPassword);
    EXPECT_EQ(IsWindowEnabled(dlg.Item(IDC_PASSWORD_OLD)) != FALSE, c.hasPassword);
    EXPECT_FALSE(IsWindowEnabled(dlg.Item(IDC_PASSWORD_REMOVE)));
    if (!c.hasPassword) {
      EXPECT_EQ(dlg.ItemText(IDC_PASSWORD_OLD), Gbk("您还没有设置密码"));
    }
    if (c.removal) {
      Click(dlg, IDC_PASSWORD_UNSET);
      SendMessageA(dlg.Item(IDC_PASSWORD_UNSET), BM_SETCHECK, BST_CHECKED, 0);
      SendMessageA(dlg.Item(IDC_PASSWORD_SET), BM_SETCHECK, BST_UNCHECKED, 0);
      EXPECT_TRUE(IsWindowEnabled(dlg.Item(IDC_PASSWORD_REMOVE)));
      EXPECT_FALSE(IsWindowEnabled(dlg.Item(IDC_PASSWORD_NEW)));
      dlg.SetItemText(IDC_PASSWORD_REMOVE, c.box[0] ? "wrong" : "old-pw");
    } else {
      if (c.hasPassword) dlg.SetItemText(IDC_PASSWORD_OLD, c.old);
      dlg.SetItemText(IDC_PASSWORD_NEW, Gbk(c.first));
      dlg.SetItemText(IDC_PASSWORD_AGAIN, Gbk(c.again));
    }
    Click(dlg, IDC_PASSWORD_OK);
    if (c.box[0]) {
      EXPECT_EQ(dlg.result(), -1) << "the dialog stays";
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, Gbk(c.box));
      EXPECT_EQ(boxes[0].second, Gbk(c.caption));
    } else {
      EXPECT_EQ(dlg.result(), IDOK);
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(dlg.TakeNewPassword(), Gbk(c.handed));
    EXPECT_EQ(dlg.TakeNewPassword(), "");
    EXPECT_EQ(checked.size(), c.hasPassword ? 1u : 0u) << "the old password is asked for once";
    for (int id : {IDC_PASSWORD_NEW, IDC_PASSWORD_AGAIN, IDC_PASSWORD_REMOVE}) EXPECT_EQ(dlg.ItemText(id), "") << id;
    if (c.hasPassword) {
      EXPECT_EQ(dlg.ItemText(IDC_PASSWORD_OLD), "");
    }
  }
}

class DownloadErrorTest : public ::testing::Test {
 protected:
  // Three entries make two rows, because the middle one has no known file. Row 0 is entry 0 and
  // row 1 is entry 2, so a row number cannot serve as an entry number.
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    entries = {
        {true, Gbk("照片.jpg"), 2048, "C:\\down\\", Gbk("超时")},
        {false, "", 0, "C:\\down\\", Gbk("超时")},  // file unknown: no row
        {true, "b.txt", 10, "D:\\", Gbk("失败")},
    };
  }
  HWND List(CDownloadErrorDlg& dlg) { return dlg.Item(IDC_DOWNLOAD_ERROR_LIST); }
  TestFrame frame;
  std::vector<FailedDownload> entries;
};

TEST_F(DownloadErrorTest, OneTickedRowPerKnownFile) {
  CDownloadErrorDlg dlg(entries);
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  EXPECT_EQ(Caption(dlg.hwnd()), Gbk("下载出错"));
  HWND list = List(dlg);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  const char* titles[5] = {"续传", "下载文件", "大小", "目标路径", "原因"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    char text[64] = {};
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::string(text), Gbk(titles[i]));
    EXPECT_EQ(column.cx, CDownloadErrorDlg::kColumnWidths[i]);
    // A list view keeps its first column left-aligned whatever was asked for, so centering is
    // checked from column 1 on.
    if (i > 0) {
      EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_CENTER);
    }
  }
  // The first column holds just the tick box, so its text is empty. 2048 bytes read as 2.00 KB,
  // while the 10 bytes of the other row stay in bytes.
  const std::vector<std::string> row0 = {"", Gbk("照片.jpg"), "0/2.00 KB", "C:\\down\\", Gbk("超时")};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(dlg.list().ItemText(0, c), row0[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(dlg.list().ItemText(1, 2), "0/10 Byte");
  EXPECT_TRUE(ListView_GetCheckState(list, 0));
  EXPECT_TRUE(ListView_GetCheckState(list, 1));
}

// The answer has one flag per entry, not per row. Ticks {true, false} give {true, false, false}:
// the unticked second row clears entry 2, and entry 1, which has no row, stays false.
TEST_F(DownloadErrorTest, ResumeMarksTheTickedEntriesOnly) {
  struct Case {
    const char* what;
    std::vector<bool> ticks;  // per row
    int button;
    std::vector<bool> resume;  // per entry
  };
  const Case cases[] = {
      {"all ticked", {true, true}, IDOK, {true, false, true}},
      {"second unticked", {true, false}, IDOK, {true, false, false}},
      {"all unticked resumes nothing", {false, false}, IDOK, {false, false, false}},
      {"close resumes nothing", {true, true}, IDCANCEL, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDownloadErrorDlg dlg(entries);
    ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
    for (size_t row = 0; row < c.ticks.size(); ++row) {
      ListView_SetCheckState(List(dlg), static_cast<int>(row), c.ticks[row] ? TRUE : FALSE);
    }
    Click(dlg, c.button);
    // The dialog is hidden but its window still exists, so resume() and the handle remain usable.
    EXPECT_FALSE(IsWindowVisible(dlg.hwnd()));
    EXPECT_EQ(dlg.resume(), c.resume);
  }
}

TEST_F(DownloadErrorTest, SortedRowsStillMarkTheirOwnEntries) {
  CDownloadErrorDlg dlg(entries);
  ASSERT_TRUE(dlg.CreateModeless(frame.hwnd()));
  dlg.list().SortBy(1, true);  // "b.txt" before the Chinese name
  ASSERT_EQ(dlg.list().ItemText(0, 1), "b.txt");
  // After sorting, row 0 is entry 2. Unticking it has to clear the last flag; using the row number
  // as an index would clear the first one instead.
  ListView_SetCheckState(List(dlg), 0, FALSE);
  Click(dlg, IDOK);
  EXPECT_EQ(dlg.resume(), std::vector<bool>({true, false, false}));
}

}  // namespace
}  // namespace kx
