// The pane dialog and its container in the disk frame, filled from a small listing: the tree
// and the list in each view mode, the history, the address box, the message panel, the hint
// texts, the command states, the checks before each operation, the keys and the context menu.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/panecontrols.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/upgradetipdlg.h"
#include "ui/panerules.h"
#include "ui/xpmenu.h"
#include "util/text.h"

namespace kx {
namespace {

// One message box the pane asked for, with its texts turned from GBK into UTF-8, so that tests can
// compare them with plain literals.
struct Box {
  std::string text;  // UTF-8
  std::string title;
  UINT flags;
};

// Puts a disk frame of 1024 by 768 in a host window, with engines whose calls are written down. A
// test plays the service itself: it hands a listing or another answer to the container, lets the
// messages run, then reads the controls and the engines' calls.
class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = NewFrameHost(1024, 768);
    ASSERT_NE(host, nullptr);
    frame = NewRecordedFrame(host);
    ASSERT_NE(frame, nullptr);
    SetWindowPos(host, nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    // Stands in for the real message box, which would wait for a user: the texts are kept in boxes
    // and the current value of answer comes back at once. A test sets answer before the command
    // that asks.
    pane().container().messageBox = [this](const std::string& text, const std::string& title, UINT flags) {
      boxes.push_back({Utf8(text), Utf8(title), flags});
      return answer;
    };
  }
  void TearDown() override {
    // Waits for the data manager first, while the frame can still be asked for it; after
    // DestroyWindow the pointer is not to be used.
    frame->DataManager().WaitForPrune();
    DestroyWindow(host);
  }

  CDiskPaneDialog& pane() { return frame->paneDialog(); }
  CDiskPaneViewContainer& box() { return pane().container(); }
  // An unchecked cast. It holds because SetUp makes the frame with NewRecordedFrame; with other
  // engines it would read a wrong type.
  RecordedEngines& engines() { return static_cast<RecordedEngines&>(box().engines()); }
  HWND tree() { return box().tree(); }
  HWND list() { return box().itemList(); }
  std::string Hint() { return Utf8(pane().HintText()); }
  std::string Address() { return Utf8(pane().AddressText()); }
  bool Enabled(UINT id) { return frame->QueryCommand(id).enabled; }
  // By the window's rules, for commands the module cannot carry out yet.
  bool Allowed(UINT id) {
    PaneSelection s = box().Selection();
    // Enabled asks the frame; this asks only the rule, with the same selection and view mode. The
    // flag for the own root's subfolders comes from the frame, so it is set on the copy before the
    // rule is asked.
    s.ownRootHasSubfolders = frame->OwnRootHasSubfolders();
    return CommandRuleFor(id, &s, frame->viewMode()).enabled;
  }

  // First show, then the root listing arrives.
  void Open(const DiskAccountInfo& account = DiskAccountInfo{}) {
    // The order is that of a real opening: account data, first show, then the answer to the
    // request the show made. listing is a member so that a test can hand the same one in again
    // after a refresh. The pump at the end lets posted messages settle before anything is read.
    frame->DataManager().SetAccountInfo(account);
    frame->ShowFrame(true, true);
    listing = FixtureListing();
    if (extendListing) extendListing(&listing);
    box().OnRootListing(0, &listing);
    PumpPending();
  }
  // Entries a test adds to the fixture's listing before Open.
  std::function<void(DiskListing*)> extendListing;
  HTREEITEM Node(uint32_t dirId) { return box().NodeOf(frame->DataManager().FindDir(dirId)); }
  HTREEITEM FileNode(int n) { return box().NodeOf(frame->DataManager().FindFile(FixtureFileKey(n))); }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Select(HTREEITEM node) {
    ASSERT_NE(node, nullptr);
    box().UserSelect(node);
  }
  // Counts the calls that start with the prefix. The arguments follow the verb, so "ListFolder"
  // counts "ListFolder 100", and a longer prefix can narrow it.
  int Calls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : engines().calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  void Key(UINT vk, bool ctrl = false, UINT msg = WM_KEYUP) { PressKey(*frame, tree(), vk, ctrl, msg); }

  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  DiskListing listing;
  std::vector<Box> boxes;
  int answer = IDYES;
};

// No listing is handed in here, so the pane stays in the state between the request and its answer.
// The key, the direct call and the second show must each leave the one request standing.
TEST_F(PaneTest, FirstShowOpensTheDiskOnceAndWaits) {
  frame->ShowFrame(true, true);
  EXPECT_EQ(Calls("OpenRoot"), 1);
  EXPECT_TRUE(box().busy());
  EXPECT_TRUE(pane().waitCursor());
  EXPECT_EQ(Utf8(pane().MessageText()), "正在刷新列表，请稍候...");
  // Nothing but help, the player choice and the view menu while the disk opens.
  EXPECT_FALSE(Enabled(kCmdRefresh));
  EXPECT_FALSE(Enabled(kCmdBack));
  EXPECT_TRUE(Enabled(kCmdHelpMenu));
  EXPECT_TRUE(Allowed(kCmdPlayerChoice));
  EXPECT_TRUE(Enabled(kCmdViewMenu));
  Key(VK_F5);
  box().OpenDisk();
  frame->ShowFrame(true, true);
  EXPECT_EQ(Calls("OpenRoot"), 1) << "F5 and a second show while opening do nothing";
}

TEST_F(PaneTest, RootListingFillsBothRootsAndShowsTheOwnRoot) {
  Open();
  EXPECT_FALSE(box().busy());
  EXPECT_FALSE(pane().waitCursor());
  EXPECT_FALSE(pane().MessageShown());
  EXPECT_FALSE(pane().firstOpen());
  // The friends are asked for once the own root has arrived, and are not answered here; the shared
  // root stands in the tree all the same.
  EXPECT_EQ(Calls("ListSharingFriends"), 1);
  HTREEITEM own = TreeView_GetRoot(tree());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Utf8(TreeText(tree(), own)), "我的网络硬盘");
  EXPECT_EQ(Utf8(TreeText(tree(), TreeView_GetNextSibling(tree(), own))), "共享网络硬盘");
  EXPECT_EQ(ChildTexts(tree(), own),
            (std::vector<std::string>{"个人助理", "我的文档", "我的图片", "我的多媒体", "项目资料"}));
  EXPECT_EQ(ChildTexts(tree(), Node(1)),
            (std::vector<std::string>{"readme.txt", "会议记录.txt(待续传)", "年度总结.doc"}));
  EXPECT_EQ(Address(), "我的网络硬盘:\\");
  EXPECT_EQ(box().history().count(), 1);
  EXPECT_TRUE(Enabled(kCmdRefresh));
  EXPECT_TRUE(Enabled(kCmdPasswordSettings)) << "the own root has folders now";
  EXPECT_TRUE(Allowed(kCmdSearch));
}

TEST_F(PaneTest, FailedListingsOnTheFirstOpenSayWhy) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {1022, "对不起，您的网络硬盘版本太低！"},
      {1023, "对不起，服务器忙！"},
      {1024, "对不起，服务器正在升级中！"},
      {6, "刷新列表失败，请重试！"},
  };
  // One show serves all four failures: as the first opening does not end with a failure, the
  // answers can be handed in one after the other.
  frame->ShowFrame(true, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    box().OnRootListing(c.code, nullptr);
    EXPECT_TRUE(pane().firstOpen()) << "only a success ends the first opening";
    EXPECT_EQ(Utf8(pane().MessageText()), c.text);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(box().busy());
  }
  // The retry link's word is a link of the rich edit.
  HWND panel = GetDlgItem(pane().hwnd(), kIdMessagePanel);
  // Rich edit positions count characters, so the prefix is measured as a wide string: 8 characters
  // before 重试, where its GBK form has 16 bytes. The range then covers the word's first character.
  const LONG at = static_cast<LONG>(std::wstring(L"刷新列表失败，请").size());
  CHARRANGE range = {at, at + 1};
  SendMessageA(panel, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  SendMessageA(panel, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  EXPECT_TRUE(format.dwEffects & CFE_LINK);

  // After a success, a failure is a message box.
  listing = FixtureListing();
  box().OnRootListing(0, &listing);
  EXPECT_FALSE(pane().MessageShown());
  // The same code as the last case above, 6, now with the disk already open: the panel stays
  // hidden and a box speaks instead.
  box().OnRootListing(6, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "刷新列表失败");
  EXPECT_FALSE(pane().MessageShown());
}

TEST_F(PaneTest, FirstOpenNoticeFollowsTheAccountLevel) {
  // With 800 of 1000 used, 200 are left and nothing is said; at 801 the 199 left bring the notice.
  // 2000 used of 1000 gives no notice, so the difference must not wrap round to a huge rest. Level
  // 7 hears nothing even with one byte left.
  const struct {
    uint32_t level, used, total;
    const char* notice;
  } cases[] = {
      {1, 800, 1000, ""},
      {1, 801, 1000, "尊敬的Kx会员，您的剩余空间仅为 199 Byte，立即升级，获取更大空间。"},
      {101, 0, 2048, "您的剩余空间仅为 2.00 KB，立即升级,获取更大空间。"},
      {2, 0, 3 * 1048576, "您的剩余空间为 3.00 MB，立即升级，获取更大空间。"},
      {2, 2000, 1000, ""},
      {7, 999, 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(Utf8(UpgradeNotice(c.level, c.used, c.total)), c.notice);
  }
  DiskAccountInfo account;
  account.accountLevel = 2;
  account.capacity = 3 * 1048576;
  Open(account);
  ASSERT_EQ(pane().notices().size(), 2u);
  EXPECT_EQ(pane().notices()[1], CDiskPaneDialog::kUpgradeMark);
  ASSERT_NE(pane().upgradeTip(), nullptr);

  // The notice sits inside the pane, just above the status panel's place, and follows the pane:
  // at the right edge of a wide one, at the left edge of one narrower than itself.
  for (const int width : {1024, 300, 160}) {
    SCOPED_TRACE(width);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, width, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT paneRect = {}, tip = {};
    GetWindowRect(pane().hwnd(), &paneRect);
    GetWindowRect(pane().upgradeTip()->hwnd(), &tip);
    EXPECT_GE(tip.left, paneRect.left);
    EXPECT_LE(tip.bottom, paneRect.bottom);
    EXPECT_GE(tip.top, paneRect.top);
    // Decided by the pane's measured width and not by the width of the loop, as the pane need not
    // be as wide as its frame.
    if (paneRect.right - paneRect.left >= CUpgradeTipDlg::kSize.cx) {
      EXPECT_EQ(tip.left, paneRect.right - CUpgradeTipDlg::kSize.cx);
    } else {
      EXPECT_EQ(tip.left, paneRect.left);
    }
  }
}

TEST_F(PaneTest, ViewModesShowTheFolderInTheTreeOrTheList) {
  Open();
  Select(Node(1));
  const struct {
    UINT command;
    DWORD style;
  } cases[] = {
      {kCmdViewLargeIcons, LVS_ICON},
      {kCmdViewSmallIcons, LVS_SMALLICON},
      {kCmdViewList, LVS_LIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(frame->RouteCommand(c.command));
    EXPECT_TRUE(frame->QueryCommand(c.command).checked);
    EXPECT_FALSE(IsWindowVisible(tree()));
    EXPECT_TRUE(IsWindowVisible(list()));
    // The view types share the bits of this mask; the other style bits say nothing about the mode.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(list(), GWL_STYLE)) & LVS_TYPEMASK, c.style);
    EXPECT_EQ(ListTexts(list()), (std::vector<std::string>{"readme.txt", "会议记录.txt(待续传)", "年度总结.doc"}));
    EXPECT_EQ(GetFocus(), list());
  }
  // A folder opened from the list becomes the current one.
  Select(Node(kFixtureProjectDir));
  EXPECT_EQ(ListTexts(list()), (std::vector<std::string>{"二〇二六年报告", "新建文件夹", "新建文件夹1", "计划.xls"}));
  ASSERT_TRUE(frame->RouteCommand(kCmdViewTree));
  EXPECT_TRUE(IsWindowVisible(tree()));
  EXPECT_FALSE(IsWindowVisible(list()));
  EXPECT_EQ(frame->viewMode(), kViewTree);
}

// The entries run root, project folder, report folder: count 3. Two steps back reach index 0, two
// forward index 2, and neither changes the count. Going up is a new visit, so it adds a fourth
// entry instead of moving the index back.
TEST_F(PaneTest, HistoryBackForwardUpAndTheAddressBox) {
  Open();
  Select(Node(kFixtureProjectDir));
  Select(Node(kFixtureReportDir));
  EXPECT_EQ(Address(), "我的网络硬盘:\\项目资料\\二〇二六年报告\\");
  EXPECT_EQ(box().history().count(), 3);
  Select(Node(kFixtureReportDir));
  EXPECT_EQ(box().history().count(), 3) << "the current folder is not added twice";

  ASSERT_TRUE(frame->RouteCommand(kCmdBack));
  EXPECT_EQ(Address(), "我的网络硬盘:\\项目资料\\");
  EXPECT_TRUE(Enabled(kCmdForward));
  ASSERT_TRUE(frame->RouteCommand(kCmdBack));
  EXPECT_EQ(Address(), "我的网络硬盘:\\");
  EXPECT_FALSE(Enabled(kCmdBack));
  frame->RouteCommand(kCmdBack);
  EXPECT_EQ(box().history().index(), 0) << "back at the first entry does nothing";
  ASSERT_TRUE(frame->RouteCommand(kCmdForward));
  ASSERT_TRUE(frame->RouteCommand(kCmdForward));
  EXPECT_EQ(Address(), "我的网络硬盘:\\项目资料\\二〇二六年报告\\");
  EXPECT_FALSE(Enabled(kCmdForward));

  ASSERT_TRUE(frame->RouteCommand(kCmdUp));
  EXPECT_EQ(Address(), "我的网络硬盘:\\项目资料\\");
  EXPECT_EQ(box().history().count(), 4) << "up is recorded";
  ASSERT_TRUE(frame->RouteCommand(kCmdUp));
  EXPECT_FALSE(Enabled(kCmdUp)) << "the root has no parent";

  // A file's folder is the one shown; the address box goes where it is told.
  Select(FileNode(1));
  EXPECT_EQ(Address(), "我的网络硬盘:\\我的文档\\");
  EXPECT_TRUE(box().GoToAddress(Gbk("我的网络硬盘:\\项目资料\\二〇二六年报告\\")));
  EXPECT_EQ(box().ItemOf(TreeView_GetSelection(tree())), frame->DataManager().FindDir(kFixtureReportDir));
  EXPECT_FALSE(box().GoToAddress(Gbk("我的网络硬盘:\\没有这个\\")));
}

TEST_F(PaneTest, TenSelectionsKeepAtMostNineEntries) {
  Open();
  // Ten folders on top of the root that Open recorded make eleven visits, two more than are kept.
  const uint32_t dirs[] = {1, 2, 3, kFixtureProjectDir, kFixtureReportDir, 102, 103, 17, 18, 19};
  for (uint32_t id : dirs) Select(Node(id));
  EXPECT_LE(box().history().count(), 9);
  // After old entries have dropped off the front, the index still has to point at the latest one.
  EXPECT_EQ(box().history().index(), box().history().count() - 1);
  // Selecting by keyboard is recorded as a click is.
  SetFocus(tree());
  const int before = box().history().count();
  Select(Node(1));
  // Sent to the control itself, which moves its selection as for a real key, so the pane hears of
  // it only through the tree's notification.
  SendMessageA(tree(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_NE(TreeView_GetSelection(tree()), Node(1));
  EXPECT_EQ(box().history().count(), before <= 8 ? before + 2 : 9);
}

TEST_F(PaneTest, NavigationHistoryRules) {
  NavigationHistory h;
  // Ten entries with room for nine: 1 drops out and 2 to 10 stay, with 10 current. The two steps
  // back give 9 and 8. Recording 42 there cuts 9 and 10 off and leaves 2 to 8 and 42.
  for (uintptr_t n = 1; n <= 10; ++n) h.Record(n);
  EXPECT_EQ(h.count(), 9);
  EXPECT_EQ(h.nodes().front(), 2u);
  EXPECT_EQ(h.Back(), 9u);
  EXPECT_EQ(h.Back(), 8u);
  EXPECT_TRUE(h.Record(42)) << "a new folder drops the entries after the current one";
  EXPECT_EQ(h.nodes().back(), 42u);
  EXPECT_FALSE(h.CanForward());
  EXPECT_FALSE(h.Record(42));
  // Forgetting the current last entry must leave the index on the new last one, not past the end.
  h.Forget(42);
  EXPECT_EQ(h.index(), h.count() - 1);
  NavigationHistory empty;
  // 0 is the answer for no entry, so it cannot serve as a node.
  EXPECT_EQ(empty.Back(), 0u);
  EXPECT_EQ(empty.Forward(), 0u);
}

TEST_F(PaneTest, SelectionStatusTexts) {
  Open();
  Select(Node(1));
  EXPECT_EQ(Hint(), "我的文档 目录 2个有效文件， 1个待传文件， 0个有效目录。");
  Select(FileNode(1));
  // 2025-12-22 in any time zone of a day's width.
  EXPECT_EQ(Hint().substr(0, 22), "最后更新:2025.12.2");
  // 1,234,567 bytes divided by 1,048,576 give 1.18; below 1024 the size is shown in whole bytes,
  // as for the next file.
  EXPECT_NE(Hint().find(" 大小:1.18MB"), std::string::npos);
  Select(FileNode(2));
  EXPECT_NE(Hint().find(" 大小:512字节"), std::string::npos);

  ASSERT_TRUE(frame->RouteCommand(kCmdViewList));
  Select(Node(kFixtureProjectDir));
  EXPECT_EQ(Hint(), "项目资料 目录 1个有效文件， 0个待传文件， 3个有效目录。");
  Key('a', true);
  // The four rows are the three folders and the one file counted below; with several items
  // selected the hint has counts only, without a folder's name.
  EXPECT_EQ(ListView_GetSelectedCount(list()), 4u) << "Ctrl+A selects the whole list";
  EXPECT_EQ(Hint(), "1个有效文件， 0个待传文件， 3个有效目录。");
  // -1 addresses all rows at once; with nothing selected the hint must become empty instead of
  // keeping the last counts.
  ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
  EXPECT_EQ(Hint(), "");

  // In the second row the text gets an extra part for folders still to be made; with none of them
  // it is left off.
  const struct {
    SelectionCounts counts;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "0个有效文件， 0个待传文件， 0个有效目录。"},
      {{3, 1, 2, 2}, "3个有效文件， 1个待传文件， 2个有效目录。，2个待建目录"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(CountsText(c.counts)), c.text);
  EXPECT_EQ(Utf8(FileLabel(Gbk("a.txt"), true, false)), "a.txt(待续传)");
  EXPECT_EQ(Utf8(FileLabel(Gbk("a.txt"), false, true)), "a.txt(未上传)");
  // 1023 and 1024 are the two sides of the step from bytes to KB.
  EXPECT_EQ(Utf8(HintSize(1023)), "1023字节");
  EXPECT_EQ(Utf8(HintSize(1024)), "1.00KB");
  EXPECT_EQ(Utf8(HintSize(1048576)), "1.00MB");
}

TEST_F(PaneTest, CommandStatesFollowTheSelection) {
  // A song, a partial one and a film in "我的多媒体": only the song plays online.
  extendListing = [](DiskListing* l) {
    // The hook runs inside Open, before the listing is handed over, so it has to be set before
    // Open is called. The entries need keys that no other file of the listing has.
    const struct {
      int n;
      const char* name;
      uint32_t attributes;
    } media[] = {{6, "晨曲.MP3", 0}, {7, "片段.wma", ATTR_PARTIAL}, {8, "片段.mov", 0}};
    for (const auto& m : media) {
      DiskFileEntry f;
      f.key = FixtureFileKey(m.n);
      f.parentId = 3;
      f.size = f.auxSize = 4096;
      f.attributes = m.attributes;
      f.name = Gbk(m.name);
      l->files.push_back(f);
    }
  };
  Open();
  const auto file = [&] { return FileNode(4); };
  const struct {
    const char* what;
    std::function<HTREEITEM()> node;
    std::vector<UINT> enabled;
    std::vector<UINT> disabled;
  } cases[] = {
      {"own root",
       [&] { return Node(0); },
       // A folder plays the media files at any depth below it.
       {kCmdNewFolder, kCmdUploadFiles, kCmdRefresh, kCmdPlayOnline},
       {kCmdDelete, kCmdRename, kCmdSetShare, kCmdUp}},
      {"system folder",
       [&] { return Node(1); },
       {kCmdNewFolder, kCmdUp, kCmdDownload},
       {kCmdDelete, kCmdRename, kCmdSetShare}},
      {"own folder",
       [&] { return Node(kFixtureProjectDir); },
       // A folder mails the files below it.
       {kCmdDelete, kCmdRename, kCmdSetShare, kCmdProperties, kCmdMail},
       {kCmdPlayOnline, kCmdUploadFavorites}},
      {"empty folder", [&] { return Node(102); }, {kCmdDelete}, {kCmdMail, kCmdPlayOnline}},
      {"file", file, {kCmdMail, kCmdDownloadLink, kCmdDelete, kCmdRename}, {kCmdSetShare, kCmdResume, kCmdPlayOnline}},
      {"media file", [&] { return FileNode(6); }, {kCmdPlayOnline, kCmdDownloadLink}, {}},
      {"partial media file", [&] { return FileNode(7); }, {kCmdResume}, {kCmdPlayOnline, kCmdMail}},
      {"folder holding a media file", [&] { return Node(3); }, {kCmdPlayOnline, kCmdMail}, {kCmdDownloadLink}},
      {"unfinished file", [&] { return FileNode(3); }, {kCmdResume}, {kCmdMail}},
      {"favorites",
       [&] { return Node(kFavoritesDirId); },
       {kCmdUploadFavorites, kCmdDownloadFavorites},
       {kCmdDelete, kCmdActivatePortrait}},
      {"shared root", [&] { return Node(kSharedRootId); }, {}, {kCmdNewFolder, kCmdUploadFiles, kCmdDelete}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.node());
    for (UINT id : c.enabled) EXPECT_TRUE(Allowed(id)) << id;
    for (UINT id : c.disabled) EXPECT_FALSE(Allowed(id)) << id;
    // The enabled ones are asked of the frame as well; for the disabled ones the rules alone are
    // checked.
    for (UINT id : c.enabled) EXPECT_TRUE(Enabled(id)) << id;
  }
  engines().idle = false;
  EXPECT_FALSE(Enabled(kCmdRefresh)) << "refresh waits for idle engines";
}

// The properties dialog of one file, an unfinished upload, one folder and three items, and
// what its OK asks of the engines.
TEST_F(PaneTest, PropertiesDescribeTheSelectionAndTheirOkRemarksAndRenames) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  const std::string fileTime = FormatDateTime(kFixtureStamp);
  struct Case {
    const char* what;
    std::vector<DiskItem*> items;
    bool file;
    const char* typeEnd;  // the type text ends so
    const char* size;
    const char* contents;
    const char* location;
  };
  // Sizes are shown twice, rounded and in bytes: 3,000 / 1024 is 2.93 KB. The three items add up
  // to 1,234,567 + 512 + 3,000 = 1,238,079 bytes, with the unfinished upload counted in the size
  // but listed apart in the contents.
  const Case cases[] = {
      {"a file", {data.FindFile(FixtureFileKey(1))}, true, "", "1.18 MB(1,234,567 字节)", "", "我的网络硬盘:\\我的文档\\"},
      {"an unfinished upload", {data.FindFile(FixtureFileKey(3))}, true, "(待续传)", "2.93 KB(3,000 字节)", "",
       "我的网络硬盘:\\我的文档\\"},
      {"a folder", {data.FindDir(kFixtureProjectDir)}, false, "目录", "20.00 KB(20,480 字节)",
       "1个有效文件， 0个待传文件， 3个有效目录。", "我的网络硬盘:\\"},
      {"three items",
       {data.FindFile(FixtureFileKey(1)), data.FindFile(FixtureFileKey(2)), data.FindFile(FixtureFileKey(3))}, false, "",
       "1.18 MB(1,238,079 字节)", "2个有效文件， 1个待传文件， 0个有效目录。", "我的网络硬盘:\\我的文档\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItemInfo info = box().Describe(c.items);
    EXPECT_EQ(info.several, c.items.size() > 1);
    EXPECT_EQ(info.file, c.file);
    const std::string type = Utf8(info.type);
    // Compares only the end of the type text, so an empty typeEnd accepts any type.
    EXPECT_EQ(type.substr(type.size() - std::string(c.typeEnd).size()), c.typeEnd);
    EXPECT_EQ(Utf8(info.size), c.size);
    EXPECT_EQ(Utf8(info.contents), c.contents);
    EXPECT_EQ(Utf8(info.location), c.location);
    if (c.items.size() == 1) {
      EXPECT_EQ(info.created, fileTime);
      EXPECT_EQ(info.modified, fileTime);
      EXPECT_TRUE(info.mayRename);
      EXPECT_TRUE(info.mayRemark);
    }
  }
  EXPECT_EQ(box().Describe({data.FindFile(FixtureFileKey(3))}).overlay, 13);
  EXPECT_FALSE(box().Describe({data.FindDir(1)}).mayRename) << "a system folder keeps its name";

  // The dialog through the command: the general page shows the texts; OK sends the remark,
  // cut to 60 characters, then the rename.
  Select(FileNode(2));
  ASSERT_TRUE(frame->RouteCommand(kCmdProperties));
  ASSERT_EQ(box().propertiesDialogs().size(), 1u);
  CPropertiesDlg* dialog = box().propertiesDialogs().front();
  EXPECT_TRUE(IsWindowVisible(dialog->hwnd()));
  Dialog* page = dialog->page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Utf8(page->ItemText(IDC_PROP_NAME)), "readme.txt");
  EXPECT_EQ(Utf8(page->ItemText(IDC_PROP_TYPE_LABEL)), "文件类型:");
  EXPECT_EQ(Utf8(page->ItemText(IDC_PROP_SIZE)), "512 Byte(512 字节)");
  EXPECT_FALSE(page->IsItemVisible(IDC_PROP_CONTENTS)) << "a file has no contents row";
  std::string remark;
  // 注 has two bytes in GBK. The 70 typed are 140 bytes, the 60 kept 120, so the limit is seen to
  // count characters and not bytes.
  for (int i = 0; i < 70; ++i) remark += Gbk("注");
  page->SetItemText(IDC_PROP_REMARK, remark);
  page->SetItemText(IDC_PROP_NAME, "readme2.txt");
  engines().calls.clear();
  // SendMessage returns after the dialog has handled OK. By then it has left the container's list,
  // and the pointer must not be used any more until it is set again.
  SendMessageA(dialog->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PROP_OK, BN_CLICKED), 0);
  EXPECT_TRUE(box().propertiesDialogs().empty()) << "the dialog has gone";
  const std::string path = data.GetItemPath(data.FindFile(FixtureFileKey(2)));
  std::string kept;
  for (int i = 0; i < 60; ++i) kept += Gbk("注");
  // The count is exact and the order is fixed: both calls name the item by the path it has before
  // the rename, so the remark has to go out first.
  ASSERT_EQ(engines().calls.size(), 2u);
  EXPECT_EQ(engines().calls[0], "Remark " + path + "|" + kept);
  EXPECT_EQ(engines().calls[1], "Rename " + path + "|readme2.txt");

  // Cancel changes nothing; an unchanged OK asks for nothing.
  for (UINT button : {static_cast<UINT>(IDC_PROP_CANCEL), static_cast<UINT>(IDC_PROP_OK)}) {
    engines().calls.clear();
    ASSERT_TRUE(frame->RouteCommand(kCmdProperties));
    ASSERT_EQ(box().propertiesDialogs().size(), 1u);
    dialog = box().propertiesDialogs().front();
    // Only the cancelled dialog gets a changed remark. So one round shows that a change is
    // dropped, the other that OK compares with the old values before it asks for anything.
    if (button == IDC_PROP_CANCEL) dialog->page()->SetItemText(IDC_PROP_REMARK, "changed");
    SendMessageA(dialog->hwnd(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    EXPECT_TRUE(box().propertiesDialogs().empty());
    EXPECT_TRUE(engines().calls.empty()) << button;
  }
}

// A double click on a file's row opens it: not an unfinished upload, a program only after the
// warning; a folder's row shows the folder.
TEST_F(PaneTest, ADoubleClickedFileIsDownloadedToBeOpened) {
  // Built by hand in the same order as in Open, with the program added before the listing is
  // handed in. Its upper-case ending shows that programs are recognised whatever the case.
  listing = FixtureListing();
  DiskFileEntry program;
  program.key = FixtureFileKey(7);
  program.parentId = 1;
  program.size = program.auxSize = 10;
  program.name = "setup.EXE";
  listing.files.push_back(program);
  frame->DataManager().SetAccountInfo(DiskAccountInfo{});
  frame->ShowFrame(true, true);
  box().OnRootListing(0, &listing);
  PumpPending();
  ASSERT_TRUE(frame->RouteCommand(kCmdViewList));
  CKxDiskDataManager& data = frame->DataManager();
  // Sends the notification the list would send its parent on a double click. The row number comes
  // from ListItems, whose order is that of the rows; an item that is not shown fails the ASSERT,
  // which leaves only the lambda.
  auto doubleClick = [&](const DiskItem* item) {
    const std::vector<DiskItem*> rows = box().ListItems();
    const auto at = std::find(rows.begin(), rows.end(), item);
    ASSERT_NE(at, rows.end());
    NMITEMACTIVATE nm = {};
    nm.hdr.hwndFrom = list();
    nm.hdr.idFrom = kIdItemList;
    nm.hdr.code = NM_DBLCLK;
    nm.iItem = static_cast<int>(at - rows.begin());
    SendMessageA(box().hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&nm));
  };
  struct Case {
    const char* what;
    ItemId key;
    int answer;
    const char* box;  // asked first, "" for none
    bool opened;
  };
  const Case cases[] = {
      {"a file", FixtureFileKey(2), IDYES, "", true},
      {"an unfinished upload", FixtureFileKey(3), IDYES, "不是有效文件或者该文件不完整，无法下载！", false},
      {"a program, answered no", FixtureFileKey(7), IDNO, "警告：“setup.EXE”具有潜在的不安全因素。", false},
      {"a program, answered yes", FixtureFileKey(7), IDYES, "警告：“setup.EXE”具有潜在的不安全因素。", true},
  };
  Select(Node(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engines().calls.clear();
    boxes.clear();
    answer = c.answer;
    const DiskItem* file = data.FindFile(c.key);
    ASSERT_NE(file, nullptr);
    doubleClick(file);
    if (c.box[0]) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.substr(0, std::string(c.box).size()), c.box);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // The whole list of calls is compared, so a refused case also fails if anything else was asked
    // of the engines.
    EXPECT_EQ(engines().calls, c.opened ? std::vector<std::string>{"OpenFile " + data.GetItemPath(file)}
                                        : std::vector<std::string>{});
  }
  Select(Node(0));
  engines().calls.clear();
  doubleClick(data.FindDir(1));
  EXPECT_EQ(TreeView_GetSelection(tree()), Node(1)) << "a folder's row shows the folder";
  EXPECT_TRUE(engines().calls.empty());
}

// Ctrl+X holds own items and paste moves them into the folder shown; Ctrl+C holds a
// friend's; the shell's files on the clipboard are uploaded, and the latest of the two wins.
TEST_F(PaneTest, PasteMovesCutItemsAndUploadsTheShellsFiles) {
  Open();
  // The system clipboard is shared with the desktop. Files left on it would enable paste and break
  // the first check.
  EmptySystemClipboard(host);
  CKxDiskDataManager& data = frame->DataManager();
  const std::string report = data.GetItemPath(data.FindDir(kFixtureReportDir));
  Select(Node(kFixtureReportDir));
  EXPECT_FALSE(Enabled(kCmdPaste)) << "nothing to paste yet";
  Key('X', true);
  Select(Node(1));
  ASSERT_TRUE(Enabled(kCmdPaste));
  engines().calls.clear();
  Key('V', true);
  EXPECT_EQ(engines().calls, std::vector<std::string>{"Move " + report + "|1"});
  EXPECT_FALSE(Enabled(kCmdPaste)) << "a cut is pasted once";

  // A folder does not go into itself or below itself; a system folder is not cut.
  Select(Node(kFixtureProjectDir));
  Key('X', true);
  Select(Node(kFixtureReportDir));
  engines().calls.clear();
  boxes.clear();
  ASSERT_TRUE(frame->RouteCommand(kCmdPaste));
  EXPECT_TRUE(engines().calls.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "移动目录“项目资料”失败！");
  Select(Node(1));
  Key('X', true);
  Select(Node(2));
  // Nothing is held at this point: the system folder was not taken, and the folder whose paste was
  // refused is no longer there either.
  EXPECT_FALSE(Enabled(kCmdPaste));

  // The shell's copy comes after the cut: its files are uploaded.
  Select(Node(kFixtureReportDir));
  Key('X', true);
  PutShellFiles(host, {"C:\\a.txt", "C:\\b.txt"});
  Select(Node(2));
  engines().calls.clear();
  Key('V', true);
  // The folder cut before is the older of the two, so the files are uploaded into folder 2 and no
  // move is asked for.
  EXPECT_EQ(engines().calls, std::vector<std::string>{"UploadInto C:\\a.txt|C:\\b.txt|2|0"});
  EmptySystemClipboard(host);
  EXPECT_FALSE(Enabled(kCmdPaste));
}

// The engines are told the folder by its id: the selected folder, or the folder of the
// selected file.
TEST_F(PaneTest, UploadsGoIntoTheSelectedFolderById) {
  Open();
  struct Case {
    const char* what;
    std::function<HTREEITEM()> node;
    UINT command;
    const char* call;
  };
  // File 4 lies in the project folder, whose id is 100, so an upload beside it has to name 100 and
  // not the file.
  const Case cases[] = {
      {"files into a folder", [&] { return Node(kFixtureReportDir); }, kCmdUploadFiles, "UploadFiles 101"},
      {"a folder into a folder", [&] { return Node(1); }, kCmdUploadFolder, "UploadFolder 1"},
      {"next to a selected file", [&] { return FileNode(4); }, kCmdUploadFiles, "UploadFiles 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.node());
    engines().calls.clear();
    ASSERT_TRUE(frame->RouteCommand(c.command));
    EXPECT_EQ(engines().calls, std::vector<std::string>{c.call});
  }
}

TEST_F(PaneTest, NewFolderTakesTheFirstFreeName) {
  Open();
  Select(Node(kFixtureProjectDir));
  ASSERT_TRUE(frame->RouteCommand(kCmdNewFolder));
  const std::string parent = frame->DataManager().GetItemPath(frame->DataManager().FindDir(kFixtureProjectDir));
  // 新建文件夹 and 新建文件夹1 are taken in this folder, so 2 is the first free number.
  ASSERT_EQ(engines().calls.back(), "MakeDir " + parent + "|" + Gbk("新建文件夹2"));
  Select(Node(1));
  frame->RouteCommand(kCmdNewFolder);
  // Only the name after the bar is checked; in a folder without such a name no number is added.
  EXPECT_EQ(engines().calls.back().substr(engines().calls.back().find('|') + 1), Gbk("新建文件夹"));
  const size_t calls = engines().calls.size();
  Select(Node(kSharedRootId));
  // Run on the container directly and not through RouteCommand, so that the command's own check
  // has to refuse it.
  box().RunCommand(kCmdNewFolder);
  EXPECT_EQ(engines().calls.size(), calls) << "no new folder among friends' shares";
}

TEST_F(PaneTest, RenameChecksTheTypedName) {
  // Two names beside the renamed one, in mixed case: readme.txt has to meet Readme.TXT, while OLD
  // counts as no change of old.
  const std::vector<std::string> siblings = {Gbk("计划.xls"), "Readme.TXT"};
  // The limit is 127 bytes: 200 letters are cut to 127. With 126 letters and 计, two bytes, the 128
  // would be one too many, and a cut at 127 would split the character, so 126 stay.
  const std::string long200(200, 'a');
  const struct {
    std::string typed;
    RenameCheck::Outcome outcome;
    std::string name;
    uint32_t message;
  } cases[] = {
      {"  new name  ", RenameCheck::Outcome::Rename, "new name", 0},
      {"   ", RenameCheck::Outcome::Nothing, "", 0},
      {"OLD", RenameCheck::Outcome::Nothing, "OLD", 0},
      {"a:b", RenameCheck::Outcome::BadCharacters, "a:b", 23939},
      {"a\"b", RenameCheck::Outcome::BadCharacters, "a\"b", 23939},
      {"readme.txt", RenameCheck::Outcome::SameName, "readme.txt", 23940},
      {long200, RenameCheck::Outcome::Rename, std::string(127, 'a'), 0},
      // 126 bytes and then a two-byte character: the cut leaves no half of it.
      {std::string(126, 'b') + Gbk("计划"), RenameCheck::Outcome::Rename, std::string(126, 'b'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const RenameCheck check = CheckRename("old", c.typed, siblings);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.name, c.name);
    EXPECT_EQ(check.message, c.message);
  }
  EXPECT_EQ(Utf8(LoadKxString(23939)), "文件名中不能包括以下字符:\n\\ / : * ? \" < > |");

  // Through the tree's label editor: the message, and the old label stays.
  Open();
  HTREEITEM node = FileNode(4);
  Select(node);
  ASSERT_TRUE(frame->RouteCommand(kCmdRename));
  HWND edit = TreeView_GetEditControl(tree());
  ASSERT_NE(edit, nullptr);
  SetWindowTextA(edit, "a:b.xls");
  Key(VK_RETURN);
  EXPECT_EQ(TreeView_GetEditControl(tree()), nullptr) << "Enter closes the editor";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Utf8(LoadKxString(23939)));
  EXPECT_EQ(Utf8(TreeText(tree(), node)), "计划.xls");
  EXPECT_EQ(Calls("Rename"), 0);

  Select(FileNode(2));
  ASSERT_TRUE(frame->RouteCommand(kCmdRename));
  // Differs from 年度总结.doc in the same folder by case alone, and is refused for it.
  SetWindowTextA(TreeView_GetEditControl(tree()), Gbk("年度总结.DOC").c_str());
  TreeView_EndEditLabelNow(tree(), FALSE);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "不能存在同名文件或文件夹!");
  EXPECT_EQ(Calls("Rename"), 0);

  // The same file again, this time with a free name between blanks. The one call recorded shows
  // that the two refusals before sent nothing, and that the blanks were taken off before the name
  // was sent.
  ASSERT_TRUE(frame->RouteCommand(kCmdRename));
  SetWindowTextA(TreeView_GetEditControl(tree()), Gbk(" 说明.txt ").c_str());
  TreeView_EndEditLabelNow(tree(), FALSE);
  EXPECT_EQ(Calls("Rename"), 1);
  EXPECT_EQ(engines().calls.back(),
            "Rename " + frame->DataManager().GetItemPath(frame->DataManager().FindFile(FixtureFileKey(2))) + "|" +
                Gbk("说明.txt"));
  EXPECT_EQ(Utf8(TreeText(tree(), FileNode(2))), "说明.txt");
}

TEST_F(PaneTest, DeleteChecksBeforeAsking) {
  // Each further candidate is a copy with the flags of one reason changed, so a wrong result
  // points at that reason.
  DeleteCandidate own;
  own.name = Gbk("计划.xls");
  own.isFile = true;
  DeleteCandidate share = own;
  share.friendItem = true;
  // Copied from own and not from share: a friend's folder right under the shared root may be
  // deleted, an item of the friend's that is not right under it may not.
  DeleteCandidate friendFolder = own;
  friendFolder.isFile = false;
  friendFolder.friendItem = friendFolder.underSharedRoot = true;
  DeleteCandidate system = own;
  system.isFile = false;
  system.systemFolder = true;
  DeleteCandidate busy = own;
  busy.busy = true;
  DeleteCandidate pending = own;
  pending.pending = true;
  const struct {
    DeleteCandidate item;
    DeleteCheck::Outcome outcome;
    const char* text;
  } one[] = {
      {own, DeleteCheck::Outcome::AskDelete, "是否删除文件“计划.xls”？"},
      {friendFolder, DeleteCheck::Outcome::AskDelete, "是否删除目录“计划.xls”？"},
      {share, DeleteCheck::Outcome::Refuse, "不能删除共享目录！"},
      {system, DeleteCheck::Outcome::Refuse, "不能删除系统目录！"},
      {busy, DeleteCheck::Outcome::Refuse, "该项正在被操作中， 不能删除！"},
      {pending, DeleteCheck::Outcome::AskRemovePending, "是否删除该未执行成功的任务？"},
  };
  for (const auto& c : one) {
    SCOPED_TRACE(c.text);
    const DeleteCheck check = CheckDeleteOne(c.item);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(Utf8(check.text), c.text);
  }
  // The order of the checks shows in the mixed rows: with a share and a system folder both present
  // the system folder decides, and only this refusal is marked as an error. One refused item is
  // enough to refuse them all.
  const struct {
    std::vector<DeleteCandidate> items;
    DeleteCheck::Outcome outcome;
    const char* text;
    bool error;
  } several[] = {
      {{own, friendFolder}, DeleteCheck::Outcome::AskDelete, "是否删除选中文件或目录项？", false},
      {{own, share, system}, DeleteCheck::Outcome::Refuse, "待删除列表中包含系统目录， 不能删除！", true},
      {{own, share}, DeleteCheck::Outcome::Refuse, "不能删除共享目录！", false},
      {{busy, own}, DeleteCheck::Outcome::Refuse, "待删除列表中包含正在操作的数据项，请稍候重试！", false},
  };
  for (const auto& c : several) {
    SCOPED_TRACE(c.text);
    const DeleteCheck check = CheckDeleteSeveral(c.items);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(Utf8(check.text), c.text);
    EXPECT_EQ(check.error, c.error);
  }
}

TEST_F(PaneTest, DeleteAsksAndQueuesWithTheFavoritesFlag) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  DiskItem* favorite = data.FindFile(FixtureFileKey(5));
  ASSERT_NE(favorite, nullptr);
  Select(FileNode(5));
  answer = IDNO;
  ASSERT_TRUE(frame->RouteCommand(kCmdDelete));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "是否删除文件“首页.url”？");
  EXPECT_EQ(Calls("Delete"), 0) << "No deletes nothing";
  answer = IDYES;
  frame->RouteCommand(kCmdDelete);
  // The last field is the flag: 128 for this favorite, 0 for the ordinary file further down.
  EXPECT_EQ(engines().calls.back(), "Delete " + data.GetItemPath(favorite) + "|128");

  Select(FileNode(4));
  // The engines report this path as busy, so the delete is refused before any question. Once the
  // path is taken out, the same command goes through.
  engines().busyPaths = {data.GetItemPath(data.FindFile(FixtureFileKey(4)))};
  frame->RouteCommand(kCmdDelete);
  EXPECT_EQ(boxes.back().text, "该项正在被操作中， 不能删除！");
  engines().busyPaths.clear();
  frame->RouteCommand(kCmdDelete);
  EXPECT_EQ(engines().calls.back(), "Delete " + data.GetItemPath(data.FindFile(FixtureFileKey(4))) + "|0");

  // The list's selection of several, with a system folder among them.
  frame->RouteCommand(kCmdViewList);
  Select(Node(0));
  // Index -1 selects every row of the root's list, the system folders with them.
  ListView_SetItemState(list(), -1, LVIS_SELECTED, LVIS_SELECTED);
  const int deletes = Calls("Delete");
  box().RunCommand(kCmdDelete);
  EXPECT_EQ(boxes.back().text, "待删除列表中包含系统目录， 不能删除！");
  EXPECT_EQ(boxes.back().title, "错误");
  EXPECT_EQ(Calls("Delete"), deletes);
}

TEST_F(PaneTest, SharingFriendsFillTheSharedRoot) {
  Open();
  // Open has asked once. The first three failures ask again, the fourth does not: 1 + 3 calls.
  for (int i = 0; i < 4; ++i) box().OnSharingFriends(1, {});
  EXPECT_EQ(Calls("ListSharingFriends"), 1 + 3) << "a failure is asked again three times";
  EXPECT_FALSE(box().RefreshFolder(kFixtureProjectDir)) << "no refresh before the friends are known";
  int processed = 0;
  // Counts the calls. The container runs it when the friends have arrived, and one answer has to
  // run it once.
  box().processRequests = [&] { return ++processed > 0; };
  box().OnSharingFriends(0, {10000, 5});
  EXPECT_EQ(processed, 1);
  HTREEITEM shared = Node(kSharedRootId);
  EXPECT_EQ(ChildTexts(tree(), shared), (std::vector<std::string>{"(5)", "公共资源"}));
  EXPECT_TRUE(TreeView_GetItemState(tree(), shared, TVIS_EXPANDED) & TVIS_EXPANDED);
  HTREEITEM common = box().NodeOf(frame->DataManager().FindFriendFolder(10000));
  EXPECT_TRUE(TreeView_GetItemState(tree(), common, TVIS_BOLD) & TVIS_BOLD);
  // The waiting entry gives the folder a child, without which the tree would have nothing to open
  // and could not start the listing.
  EXPECT_EQ(ChildTexts(tree(), common), (std::vector<std::string>{"正在刷新列表中..."}));
  // Opening a friend's folder lists it, once.
  Select(common);
  SendMessageA(tree(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(engines().calls.back(), "ListFolder " + std::to_string(FRIEND_DIR_BASE + 10000));
  // Closing and opening again before the answer has come must not ask a second time.
  SendMessageA(tree(), WM_KEYDOWN, VK_LEFT, 0);
  SendMessageA(tree(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(Calls("ListFolder"), 1);

  // Refreshing a folder lists it again behind a waiting entry; a second refresh waits.
  ASSERT_TRUE(box().RefreshFolder(kFixtureProjectDir));
  EXPECT_EQ(engines().calls.back(), "ListFolder 100");
  EXPECT_EQ(ChildTexts(tree(), Node(kFixtureProjectDir)), (std::vector<std::string>{"正在刷新列表中..."}));
  EXPECT_FALSE(box().RefreshFolder(kFixtureProjectDir));
  // The unfinished upload goes from the tree with its folder's entries, and resume all with it.
  EXPECT_TRUE(Enabled(kCmdResumeAll));
  ASSERT_TRUE(box().RefreshFolder(1));
  EXPECT_FALSE(Enabled(kCmdResumeAll));
  // An id that is no folder is a friend's number.
  ASSERT_TRUE(box().RefreshFolder(77));
  // 77 becomes a folder id by adding FRIEND_DIR_BASE, and a friend not seen before gets a new node
  // under the shared root.
  EXPECT_EQ(engines().calls.back(), "ListFolder " + std::to_string(FRIEND_DIR_BASE + 77));
  EXPECT_EQ(ChildTexts(tree(), shared), (std::vector<std::string>{"(5)", "公共资源", "(77)"}));
}

// The engines change the data manager; SyncTree brings the tree in line, dropping the nodes of
// items already freed without reading them.
TEST_F(PaneTest, SyncTreeFollowsWhatTheEnginesChanged) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  EXPECT_FALSE(box().SyncTree()) << "nothing changed";
  Select(FileNode(4));  // 计划.xls, whose item goes below
  struct Case {
    const char* what;
    std::function<void()> change;
    uint32_t dir;
    const char* present;  // a child of `dir` afterwards
    const char* absent;   // not one any more
  };
  // The cases run on one tree, each on what those before left. The row with an empty change looks
  // at the other end of the move: the folder has to be gone from its old parent as well.
  const Case cases[] = {
      {"a new folder goes before the files", [&] { data.AddDir(500, Gbk("新的"), 1, kFixtureStamp, 0); }, 1, "新的",
       nullptr},
      {"a rename", [&] { data.UpdateName(FixtureFileKey(2), true, Gbk("说明.txt")); }, 1, "说明.txt", "readme.txt"},
      {"a freed unfinished file", [&] { data.RemoveItem(FixtureFileKey(3), true); }, 1, nullptr,
       "会议记录.txt(待续传)"},
      {"a moved folder", [&] { data.RelocateItem(ItemId::FolderKey(kFixtureReportDir), false, 1); }, 1,
       "二〇二六年报告", nullptr},
      {"...and gone from where it was", [] {}, kFixtureProjectDir, nullptr, "二〇二六年报告"},
      {"the selected file freed", [&] { data.RemoveItem(FixtureFileKey(4), true); }, kFixtureProjectDir, nullptr,
       "计划.xls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    box().SyncTree();
    const std::vector<std::string> texts = ChildTexts(tree(), Node(c.dir));
    if (c.present) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.present), texts.end());
    }
    if (c.absent) {
      EXPECT_EQ(std::find(texts.begin(), texts.end(), c.absent), texts.end());
    }
  }
  const std::vector<std::string> documents = ChildTexts(tree(), Node(1));
  ASSERT_GE(documents.size(), 2u);
  EXPECT_EQ(documents[0], "新的");
  EXPECT_EQ(documents[1], "二〇二六年报告");
  EXPECT_FALSE(Enabled(kCmdResumeAll)) << "the only unfinished upload is gone";
  // Each item the list gives is read, so the file freed while it was selected must not be among
  // them.
  for (DiskItem* item : box().ListItems()) EXPECT_NE(item->name, Gbk("计划.xls"));
}

// The data manager tells what it changed; the tree and the list follow without a sync of the
// whole tree, and a node whose item was freed goes without being read.
TEST_F(PaneTest, TheTreeAndTheListFollowTheDataManagersChanges) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  // Small icons, so that there is a list to compare with the tree; it shows folder 1 through all
  // the cases.
  box().SetViewMode(kViewSmallIcons);
  Select(Node(1));
  ASSERT_TRUE(Enabled(kCmdResumeAll));
  struct Case {
    const char* what;
    std::function<void()> change;
    uint32_t dir;
    const char* present;  // a child of `dir` afterwards
    const char* absent;   // not one any more
    bool listed;          // `dir` is the folder the list shows
  };
  const Case cases[] = {
      {"a folder added", [&] { data.AddDir(500, Gbk("新的"), 1, kFixtureStamp, 0); }, 1, "新的", nullptr, true},
      {"a file added", [&] { data.AddFile(FixtureFileKey(8), Gbk("新.txt"), 1, 1, 1, kFixtureStamp, 0, 0); }, 1,
       "新.txt", nullptr, true},
      {"a rename", [&] { data.UpdateName(FixtureFileKey(2), true, Gbk("说明.txt")); }, 1, "说明.txt", "readme.txt",
       true},
      {"an upload complete", [&] { data.MarkUploadComplete(data.FindFile(FixtureFileKey(3))); }, 1, "会议记录.txt",
       "会议记录.txt(待续传)", true},
      {"a folder moved in", [&] { data.RelocateItem(ItemId::FolderKey(kFixtureReportDir), false, 1); }, 1,
       "二〇二六年报告", nullptr, true},
      {"...and gone from where it was", [] {}, kFixtureProjectDir, nullptr, "二〇二六年报告", false},
      {"a file freed", [&] { data.RemoveItem(FixtureFileKey(1), true); }, 1, nullptr, "年度总结.doc", true},
      {"a folder freed with what it holds",
       [&] { data.RemoveItem(ItemId::FolderKey(kFixtureReportDir), false); }, 1, nullptr, "二〇二六年报告", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No SyncTree after this: the checks right below see only what the data manager's notices have
    // done.
    c.change();
    const std::vector<std::string> texts = ChildTexts(tree(), Node(c.dir));
    const std::vector<std::string> rows = ListTexts(list());
    if (c.present) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.present), texts.end());
      if (c.listed) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.present), rows.end());
      }
    }
    if (c.absent) {
      EXPECT_EQ(std::find(texts.begin(), texts.end(), c.absent), texts.end());
      if (c.listed) {
        EXPECT_EQ(std::find(rows.begin(), rows.end(), c.absent), rows.end());
      }
    }
  }
  EXPECT_FALSE(Enabled(kCmdResumeAll)) << "the only unfinished upload is complete";
  // A sync that finds nothing to change shows that the notices had already brought the whole tree
  // in line.
  EXPECT_FALSE(box().SyncTree()) << "nothing was left for a whole sync to do";
}

// A leaving file comes back once its upload has ended, unless it was freed meanwhile.
TEST_F(PaneTest, ALeavingItemReturnsWhenItStayed) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  struct Case {
    int file;
    bool freed;
    bool shownAfter;
  };
  const Case cases[] = {{1, false, true}, {2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DiskItem* item = data.FindFile(FixtureFileKey(c.file));
    ASSERT_NE(item, nullptr);
    // Copied, because in the second case the item is freed before the label is used again.
    const std::string label = Utf8(item->name);
    box().ItemLeaving(item);
    // Changes the folder while the file is leaving. The ids 601 and 602 differ, as both cases work
    // on the same tree.
    data.AddDir(600 + static_cast<uint32_t>(c.file), "x", 1, kFixtureStamp, 0);
    std::vector<std::string> texts = ChildTexts(tree(), Node(1));
    EXPECT_EQ(std::find(texts.begin(), texts.end(), label), texts.end()) << "a change beside it does not bring it back";
    if (c.freed) data.RemoveItem(FixtureFileKey(c.file), true);
    // File 1 was kept and has to come back; file 2 was freed in between, and its pointer must not
    // be followed.
    box().ReturnLeaving();
    texts = ChildTexts(tree(), Node(1));
    EXPECT_EQ(std::find(texts.begin(), texts.end(), label) != texts.end(), c.shownAfter);
  }
}

// A file an upload replaces leaves the tree and the list before the data manager frees it, and
// comes back when the replacement failed and the item stayed.
TEST_F(PaneTest, AnItemLeavingIsNotDrawnUntilTheNextSync) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  box().SetViewMode(kViewSmallIcons);
  struct Case {
    int file;
    bool freed;  // the data manager let it go before the sync
    bool shownAfter;
  };
  const Case cases[] = {{1, false, true}, {2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Select(Node(1));
    DiskItem* item = data.FindFile(FixtureFileKey(c.file));
    ASSERT_NE(item, nullptr);
    const std::string label = Utf8(item->name);
    box().ItemLeaving(item);
    EXPECT_EQ(FileNode(c.file), nullptr);
    const std::vector<std::string> before = ListTexts(list());
    EXPECT_EQ(std::find(before.begin(), before.end(), label), before.end());
    // Leaving the folder and coming back fills the list anew from the data manager, which still
    // has the item; it must be left out then too.
    Select(Node(kFixtureProjectDir));
    Select(Node(1));
    const std::vector<std::string> rows = ListTexts(list());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), label), rows.end()) << "the list is filled without it";
    if (c.freed) data.RemoveItem(FixtureFileKey(c.file), true);
    // Here the full sync is what ends the leaving, where the test before used ReturnLeaving.
    box().SyncTree();
    const std::vector<std::string> texts = ChildTexts(tree(), Node(1));
    EXPECT_EQ(std::find(texts.begin(), texts.end(), label) != texts.end(), c.shownAfter);
  }
}

TEST(PaneRules, FailedOperationsSayWhatFailed) {
  struct Case {
    PaneOperation op;
    bool isFile;
    const char* name;
    int32_t code;
    const char* text;
  };
  // A failure with code 1029 gets a second line with the reason, code 4 does not. The texts are
  // compared whole: the one for deleting has a blank before 失败, the one for moving has none.
  const Case cases[] = {
      {PaneOperation::MakeDir, false, "甲", 4, "新建目录失败！"},
      {PaneOperation::Rename, true, "a.txt", 4, "重命名失败！"},
      {PaneOperation::Rename, true, "a.txt", 1029, "重命名失败！\n很抱歉，信息内容无法发布！"},
      {PaneOperation::Remark, false, "甲", 1029, "修改备注失败！\n很抱歉，信息内容无法发布！"},
      {PaneOperation::Delete, true, "a.txt", 4, "删除文件“a.txt” 失败！"},
      {PaneOperation::Delete, false, "甲", 4, "删除目录“甲” 失败！"},
      {PaneOperation::Move, false, "甲", 4, "移动目录“甲”失败！"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(OperationFailureText(c.op, c.isFile, Gbk(c.name), c.code)), c.text) << c.text;
  }
}

TEST_F(PaneTest, KeysRunTheirCommands) {
  Open();
  Key(VK_F5);
  // Open made the first request, so 2 means that the key made one more.
  EXPECT_EQ(Calls("OpenRoot"), 2) << "F5 opens the disk again when refresh is enabled";
  EXPECT_TRUE(box().busy());
  // Ends the opening F5 began. Without it the container would stay busy, and the next F5 would be
  // refused for that and not for the working engines.
  box().OnRootListing(0, &listing);
  engines().idle = false;
  Key(VK_F5);
  EXPECT_EQ(Calls("OpenRoot"), 2) << "not while an engine is at work";
  engines().idle = true;
  const size_t calls = engines().calls.size();
  Key('n', true);
  ASSERT_EQ(engines().calls.size(), calls + 1);
  EXPECT_EQ(engines().calls.back().rfind("Command 32844", 0), 0u) << "Ctrl+N opens the notepad";
  Key('f', true);
  EXPECT_TRUE(box().searchBarShown()) << "Ctrl+F shows the search bar";
  box().SearchCommand();
  Key('V', true);
  EXPECT_NE(engines().calls.back().rfind("Command 22811", 0), 0u) << "paste is disabled with nothing to paste";
  MSG other = {};
  other.hwnd = host;
  other.message = WM_KEYUP;
  other.wParam = VK_F5;
  EXPECT_FALSE(frame->PreTranslateMessage(&other)) << "keys of other windows are not the pane's";
}

TEST_F(PaneTest, ContextMenuFollowsTheFolder) {
  Open();
  auto ids = [&] {
    XPMenu menu;
    box().BuildContextMenu(menu);
    std::vector<UINT> out;
    // GetMenuItemID gives 0 for a separator and -1 for an entry with a submenu, which is why sep
    // and sub below have these values.
    for (int i = 0; i < GetMenuItemCount(menu.handle()); ++i) out.push_back(GetMenuItemID(menu.handle(), i));
    return out;
  };
  const UINT sep = 0;
  const UINT sub = static_cast<UINT>(-1);
  // The end that the menus compared here have in common; the commands of a special folder come
  // before it.
  const std::vector<UINT> tail = {kCmdPlayOnline,
                                  kCmdSetShare,
                                  kCmdMail,
                                  kCmdDownloadLink,
                                  sep,
                                  kCmdDownload,
                                  kCmdPaste,
                                  kCmdRefresh,
                                  sep,
                                  kCmdDelete,
                                  kCmdRename,
                                  kCmdNewFolder,
                                  sep,
                                  kCmdResume,
                                  kCmdResumeAll,
                                  sep,
                                  kCmdProperties,
                                  sep,
                                  kCmdSearch,
                                  kCmdHelpPage,
                                  kCmdUpgradeAlias};
  // The upload submenu goes in front and the common end behind, so a case names just what its
  // folder adds.
  auto with = [&](std::vector<UINT> head) {
    head.insert(head.begin(), sub);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  Select(Node(kFixtureProjectDir));
  EXPECT_EQ(ids(), with({}));
  Select(Node(kFavoritesDirId));
  EXPECT_EQ(ids(), with({kCmdUploadFavorites, kCmdDownloadFavorites, kCmdFavorites, sep}));
  Select(Node(kNotepadDirId));
  EXPECT_EQ(ids(), with({kCmdNotepad, sep}));
  Select(Node(22));
  EXPECT_EQ(ids(), with({kCmdActivatePortrait, sep}));
  // The upload entry is grey where nothing can be uploaded.
  XPMenu menu;
  Select(Node(kSharedRootId));
  box().BuildContextMenu(menu);
  // Position 0 is the upload submenu. It is asked by position because it has no command id.
  EXPECT_TRUE(GetMenuState(menu.handle(), 0, MF_BYPOSITION) & MF_GRAYED);
}

// The list holds no items of its own: a folder of many files shows each row's name, size and
// date, selects, sorts, renames and opens the right item, and keeps the selection through a sync.
TEST_F(PaneTest, AFolderOfManyItemsListsAndSelectsRight) {
  constexpr int kFiles = 3000;
  listing = FixtureListing();
  // Makes a key from the letter and the number's four bytes, the rest zero. The same number gives
  // the same key, so an item can be found again later by its number alone.
  auto key = [](int n) {
    unsigned char bytes[kItemIdSize] = {};
    bytes[0] = 'M';
    std::memcpy(bytes + 1, &n, sizeof n);
    return ItemId::FromBytes(bytes);
  };
  for (int i = 0; i < kFiles; ++i) {
    DiskFileEntry f;
    f.key = key(i);
    f.parentId = kFixtureReportDir;
    f.createTime = f.modifyTime = kFixtureStamp;
    // The size is the number itself, so a row can be told by it: row 1 shows 1字节, and 2999 / 1024
    // gives 2.93KB in the last.
    f.size = f.auxSize = static_cast<uint32_t>(i);
    char name[32];
    // Four digits with leading zeros make the order by name the order by number, so row i holds
    // file i.
    std::snprintf(name, sizeof name, "n%04d.txt", i);
    f.name = name;
    listing.files.push_back(f);
  }
  frame->ShowFrame(true, true);
  box().OnRootListing(0, &listing);
  PumpPending();
  ASSERT_TRUE(frame->RouteCommand(kCmdViewSmallIcons));
  Select(Node(kFixtureReportDir));
  CKxDiskDataManager& data = frame->DataManager();
  ASSERT_EQ(ListView_GetItemCount(list()), kFiles);
  const std::vector<DiskItem*> rows = box().ListItems();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFiles));
  auto text = [&](int row, int column) {
    char buffer[260] = {};
    ListView_GetItemText(list(), row, column, buffer, sizeof buffer);
    return Utf8(buffer);
  };
  EXPECT_EQ(text(0, 0), "n0000.txt");
  EXPECT_EQ(text(kFiles - 1, 0), "n2999.txt");
  EXPECT_EQ(text(kFiles - 1, 1), "2.93KB");
  EXPECT_EQ(text(kFiles - 1, 2).substr(0, 9), "2025年12");
  EXPECT_EQ(text(1, 1), "1字节");

  // A range of rows selected: the selection, its hint and what a command would take.
  for (int i = 10; i < 15; ++i) ListView_SetItemState(list(), i, LVIS_SELECTED, LVIS_SELECTED);
  // Kept to compare after the new file: the items have to stay the same, while their row numbers
  // may move.
  const std::vector<DiskItem*> selected = box().SelectedItems();
  ASSERT_EQ(selected.size(), 5u);
  EXPECT_EQ(selected.front()->name, "n0010.txt");
  EXPECT_EQ(Hint(), "5个有效文件， 0个待传文件， 0个有效目录。");

  // A file added by an upload: the rows follow (the data manager's change, or a sync), the
  // selection stays on the same items.
  ASSERT_NE(data.AddFile(key(kFiles), "a-new.txt", 1, 1, kFixtureReportDir, kFixtureStamp, 0, 0), nullptr);
  box().SyncTree();
  EXPECT_EQ(ListView_GetItemCount(list()), kFiles + 1);
  EXPECT_EQ(box().SelectedItems(), selected);
  EXPECT_EQ(Hint(), "5个有效文件， 0个待传文件， 0个有效目录。");

  // A click on the name column sorts by it; again, the other way round.
  NMLISTVIEW click = {};
  click.hdr.hwndFrom = list();
  click.hdr.idFrom = kIdItemList;
  click.hdr.code = LVN_COLUMNCLICK;
  click.iSubItem = 0;
  SendMessageA(box().hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&click));
  // a comes before n, so the new file is first; turned round it is last and n2999.txt is first.
  EXPECT_EQ(text(0, 0), "a-new.txt");
  SendMessageA(box().hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(text(0, 0), "n2999.txt");
  EXPECT_EQ(box().SelectedItems().size(), 5u) << "sorting keeps the selection";
  EXPECT_EQ(box().ListItems()[0], data.FindFile(key(kFiles - 1)));

  // A double-click opens the row's own file.
  engines().calls.clear();
  NMITEMACTIVATE dbl = {};
  dbl.hdr.hwndFrom = list();
  dbl.hdr.idFrom = kIdItemList;
  dbl.hdr.code = NM_DBLCLK;
  // Still sorted downwards: row 0 is file 2999, row 1 file 2998, row 2 file 2997, which is kFiles
  // - 3.
  dbl.iItem = 2;
  SendMessageA(box().hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&dbl));
  EXPECT_EQ(engines().calls, std::vector<std::string>{"OpenFile " + data.GetItemPath(data.FindFile(key(kFiles - 3)))});

  // A rename shows the typed name on its row until the engine has renamed the item.
  ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
  // Row 1 is file 2998, that is kFiles - 2. The five rows selected before were cleared first, so
  // the rename has one item to work on.
  ListView_SetItemState(list(), 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  box().RunCommand(kCmdRename);
  HWND edit = ListView_GetEditControl(list());
  ASSERT_NE(edit, nullptr);
  SetWindowTextA(edit, "renamed.txt");
  SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
  PumpPending();
  EXPECT_EQ(text(1, 0), "renamed.txt");
  EXPECT_EQ(engines().calls.back(), "Rename " + data.GetItemPath(data.FindFile(key(kFiles - 2))) + "|renamed.txt");
}

// The selection's hint follows what an upload changed in the folder selected.
TEST_F(PaneTest, TheSelectionHintFollowsAnUpload) {
  Open();
  Select(Node(1));
  EXPECT_EQ(Hint(), "我的文档 目录 2个有效文件， 1个待传文件， 0个有效目录。");
  CKxDiskDataManager& data = frame->DataManager();
  // An unfinished upload enters the tree: the waiting files go from 1 to 2, the complete ones stay
  // at 2.
  ASSERT_NE(data.AddFile(FixtureFileKey(8), "new.txt", 1, 1, 1, kFixtureStamp, ATTR_PARTIAL, 0), nullptr);
  box().SyncTree();
  EXPECT_EQ(Hint(), "我的文档 目录 2个有效文件， 2个待传文件， 0个有效目录。") << "the upload's entry";
  // Writing the attribute tells nobody; the new name does go through the data manager. After both,
  // the entry counts as complete: 3 and 1.
  data.FindFile(FixtureFileKey(8))->attributes &= ~ATTR_PARTIAL;
  data.UpdateName(FixtureFileKey(8), true, "new2.txt");
  box().SyncTree();
  EXPECT_EQ(Hint(), "我的文档 目录 3个有效文件， 1个待传文件， 0个有效目录。") << "the upload complete";
}

// A new folder is selected as its label edit starts, in the tree and in the list.
TEST_F(PaneTest, ANewFolderIsSelectedForItsName) {
  Open();
  CKxDiskDataManager& data = frame->DataManager();
  for (const UINT mode : {kCmdViewTree, kCmdViewList}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(frame->RouteCommand(mode));
    Select(Node(kFixtureProjectDir));
    // The first folder stays for the second round, so that one needs its own id and name.
    const uint32_t id = mode == kCmdViewTree ? 600 : 601;
    DiskItem* made = data.AddDir(id, Gbk(mode == kCmdViewTree ? "新建文件夹2" : "新建文件夹3"), kFixtureProjectDir,
                                 kFixtureStamp, 0);
    ASSERT_NE(made, nullptr);
    box().SyncTree();
    box().EditLabelOf(made);
    if (mode == kCmdViewTree) {
      EXPECT_EQ(TreeView_GetSelection(tree()), Node(id));
      EXPECT_NE(TreeView_GetEditControl(tree()), nullptr);
      // TRUE drops the edit, so that no rename is asked for and the next view starts without an
      // open editor.
      TreeView_EndEditLabelNow(tree(), TRUE);
    } else {
      EXPECT_EQ(box().SelectedItems(), std::vector<DiskItem*>{made});
      EXPECT_NE(ListView_GetEditControl(list()), nullptr);
      SendMessageA(list(), LVM_CANCELEDITLABEL, 0, 0);
    }
  }
}

// The keyboard comes back to the tree after a message box of the pane, as it would in a
// dialog of the system's own.
BOOL CALLBACK AnswerNo(HWND window, LPARAM) {
  char cls[16] = {};
  GetClassNameA(window, cls, sizeof cls);
  // #32770 is the window class of system dialogs in general, so being visible and having a No
  // button are asked for too. TRUE goes on to the next window, FALSE ends the search at the box
  // found.
  if (std::string(cls) != "#32770" || !IsWindowVisible(window) || !GetDlgItem(window, IDNO)) return TRUE;
  // Posted, so the timer callback returns first and the box handles the click in its own message
  // loop, as with a user's click.
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDNO)));
  return FALSE;
}

// Runs from inside the message box: its modal loop dispatches the timer on this same thread, whose
// top-level windows are then searched for the box.
void CALLBACK CloseBox(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), AnswerNo, 0); }

TEST_F(PaneTest, TheKeyboardComesBackToTheTreeAfterABox) {
  Open();
  // The keyboard focus goes with the active window, so the host, shown without activation in
  // SetUp, is activated before the focus is set and checked.
  ShowWindow(host, SW_SHOW);
  SetForegroundWindow(host);
  SetActiveWindow(host);
  Select(FileNode(2));
  SetFocus(tree());
  ASSERT_EQ(GetFocus(), tree());
  // Replaces the hook from SetUp by a real box, since only that takes the focus away from the
  // tree.
  box().messageBox = [this](const std::string& text, const std::string& title, UINT flags) {
    // Fires every 50 milliseconds until it is killed, so a tick that comes before the box is up
    // does no harm; a later one answers it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseBox);
    const int answer = MessageBoxA(host, text.c_str(), title.c_str(), flags);
    KillTimer(nullptr, timer);
    return answer;
  };
  engines().calls.clear();
  box().RunCommand(kCmdDelete);  // asks first; No
  PumpPending();
  EXPECT_EQ(GetFocus(), tree());
  EXPECT_EQ(engines().calls, std::vector<std::string>{}) << "answered no";
}

TEST_F(PaneTest, PaneFitsTheFrameWithoutOverlap) {
  Open();
  for (SIZE size : {SIZE{300, 600}, SIZE{1024, 768}}) {
    SCOPED_TRACE(size.cx);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // Turns the screen rectangle into the pane's client coordinates. The RECT is passed as two
    // points, which is what its four fields are.
    auto rect = [&](HWND w) {
      RECT r = {};
      GetWindowRect(w, &r);
      MapWindowPoints(nullptr, pane().hwnd(), reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    RECT client = {};
    GetClientRect(pane().hwnd(), &client);
    const RECT address = rect(GetDlgItem(pane().hwnd(), kIdAddressBox));
    const RECT container = rect(box().hwnd());
    const RECT hint = rect(GetDlgItem(pane().hwnd(), kIdHintLine));
    EXPECT_GE(address.top, 0);
    EXPECT_LE(address.right, client.right);
    // The container may start one pixel above the address box's lower edge, no more.
    EXPECT_GE(container.top, address.bottom - 1);
    EXPECT_LE(container.bottom, hint.top);
    EXPECT_EQ(hint.bottom, client.bottom);
    // The container must get more than half of the pane's height at both sizes; without this a
    // container squeezed to nothing would pass the checks above.
    EXPECT_GT(container.bottom - container.top, client.bottom / 2);
  }
}

}  // namespace
}  // namespace kx
