// The disk search in the pane, on the fixture listing with the engines' calls recorded: the bar
// and its states, results of the own disk, a friend's folder listed first and walked when its
// listing ends, stopping, and the end of the search view.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32/screenshot.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "res/search_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"

namespace kx {
namespace {

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = NewFrameHost(800, 600);
    ASSERT_NE(host, nullptr);
    frame = NewRecordedFrame(host);
    ASSERT_NE(frame, nullptr);
    SetWindowPos(host, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    box().messageBox = [this](const std::string& text, const std::string&, UINT) {
      asked.push_back(Utf8(text));
      return answer;
    };
    frame->ShowFrame(true, true);
    listing = FixtureListing();
    box().OnRootListing(0, &listing);
    PumpPending();
  }
  void TearDown() override {
    frame->DataManager().WaitForPrune();
    DestroyWindow(host);
  }

  CDiskPaneDialog& pane() { return frame->paneDialog(); }
  CDiskPaneViewContainer& box() { return pane().container(); }
  CSearchBar& bar() { return pane().searchBar(); }
  RecordedEngines& engines() { return static_cast<RecordedEngines&>(box().engines()); }
  std::string Count() { return Utf8(bar().ItemText(IDC_SEARCH_COUNT)); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    HWND list = box().searchList();
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[260] = {};
      ListView_GetItemText(list, i, 0, text, sizeof text);
      rows.push_back(Utf8(text));
    }
    return rows;
  }
  void Search(const char* text, int scopeIndex) {
    bar().SetItemText(IDC_SEARCH_TEXT, Gbk(text));
    SendMessageA(bar().Item(IDC_SEARCH_SCOPE), CB_SETCURSEL, scopeIndex, 0);
    bar().OnEnter();
  }
  bool Finished() { return PumpUntil([&] { return bar().state() == CSearchBar::kFinished; }, 10000); }
  int RowNamed(const char* name) {
    const std::vector<std::string> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), name);
    return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
  }
  void SelectOnly(const std::vector<int>& rows) {
    ListView_SetItemState(box().searchList(), -1, 0, LVIS_SELECTED);
    for (int row : rows) ListView_SetItemState(box().searchList(), row, LVIS_SELECTED, LVIS_SELECTED);
  }
  // The list's notification as a mouse would send it, through the container.
  void Notify(UINT code) {
    NMITEMACTIVATE nm = {};
    nm.hdr.hwndFrom = box().searchList();
    nm.hdr.idFrom = kIdSearchList;
    nm.hdr.code = code;
    nm.iItem = ListView_GetNextItem(box().searchList(), -1, LVNI_SELECTED);
    SendMessageA(box().hwnd(), WM_NOTIFY, kIdSearchList, reinterpret_cast<LPARAM>(&nm));
  }
  void Shot(const char* name) {
    const char* dir = std::getenv("KX_TEST_SHOTS");
    if (!dir) return;
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string error;
    EXPECT_TRUE(SaveWindowImage(host, std::string(dir) + "\\" + name, &error)) << error;
  }

  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  DiskListing listing;
  std::vector<std::string> asked;
  int answer = IDYES;
};

TEST_F(SearchTest, TheCommandShowsTheBarAndAnEmptyTextStartsNothing) {
  EXPECT_FALSE(pane().searchBarShown());
  frame->RouteCommand(kCmdSearch);
  PumpPending();
  EXPECT_TRUE(pane().searchBarShown());
  EXPECT_TRUE(IsWindowVisible(bar().hwnd()));
  EXPECT_TRUE(frame->QueryCommand(kCmdSearch).checked) << "the tool bar's button is drawn sunken";
  EXPECT_EQ(CSearchBar::kInput, bar().state());
  EXPECT_EQ(CSearchBar::kDisabled, bar().imageFrame());
  bar().OnEnter();
  PumpPending();
  EXPECT_EQ(CSearchBar::kInput, bar().state()) << "Enter on an empty text does nothing";
  // The address box moved down by the bar's height.
  RECT barRect = {}, address = {};
  GetWindowRect(bar().hwnd(), &barRect);
  GetWindowRect(GetDlgItem(pane().hwnd(), kIdAddressBox), &address);
  EXPECT_GE(address.top, barRect.bottom);
  bar().SetItemText(IDC_SEARCH_TEXT, "x");
  EXPECT_EQ(CSearchBar::kNormal, bar().imageFrame());
  Shot("search-bar.bmp");
}

TEST_F(SearchTest, ASearchOfTheOwnDiskListsTheMatchesAndEndingTheViewBringsTheTreeBack) {
  const std::string address = Utf8(pane().AddressText());
  frame->RouteCommand(kCmdSearch);
  Search("txt,DOC", 1);
  EXPECT_EQ(CSearchBar::kSearching, bar().state());
  ASSERT_TRUE(Finished());
  EXPECT_EQ("搜索结果", Utf8(pane().AddressText())) << "the address keeps its text after the search";
  // In the tree's order: folders first, files by name.
  EXPECT_EQ((std::vector<std::string>{"readme.txt", "会议记录.txt", "年度总结.doc"}), Rows());
  EXPECT_EQ("找到3个结果。", Count());
  EXPECT_TRUE(IsWindowVisible(box().searchList()));
  EXPECT_FALSE(IsWindowVisible(box().tree()));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(pane().hwnd(), kIdAddressBox)));
  EXPECT_TRUE(box().Selection().searchResults);
  EXPECT_FALSE(frame->QueryCommand(kCmdForward).enabled);
  // The rows are the selection: downloading them names their paths.
  ListView_SetItemState(box().searchList(), -1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(3u, box().SelectedItems().size());
  box().RunCommand(kCmdDownload);
  ASSERT_FALSE(engines().calls.empty());
  EXPECT_NE(std::string::npos, engines().calls.back().find("Download")) << engines().calls.back();
  Shot("search-results.bmp");

  // A new search from the finished bar; punctuation only makes every item a result.
  bar().RunCommand();
  EXPECT_EQ(CSearchBar::kInput, bar().state());
  Search(",  &.", 1);
  ASSERT_TRUE(Finished());
  const std::vector<std::string> all = Rows();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ("我的网络硬盘", all.front()) << "the own root is a candidate too";
  EXPECT_EQ(17u, all.size()) << "the root, 11 folders and 5 files";

  // The search command ends the view: the tree and the address come back, the bar goes.
  frame->RouteCommand(kCmdSearch);
  PumpPending();
  EXPECT_TRUE(asked.empty()) << "no question once the search has finished";
  EXPECT_FALSE(pane().searchBarShown());
  EXPECT_FALSE(IsWindowVisible(box().searchList()));
  EXPECT_TRUE(IsWindowVisible(box().tree()));
  EXPECT_EQ(address, Utf8(pane().AddressText()));
  EXPECT_FALSE(box().Selection().searchResults);
}

TEST_F(SearchTest, AFriendsFolderIsListedFirstAndStoppingKeepsTheRowsFound) {
  box().OnSharingFriends(0, {10002});
  DiskItem* friendDir = frame->DataManager().FindFriendFolder(10002);
  ASSERT_NE(nullptr, friendDir);
  engines().calls.clear();
  frame->RouteCommand(kCmdSearch);
  Search("doc", 0);  // 所有
  PumpUntil([&] { return Rows().size() >= 1; }, 5000);
  PumpPending();
  EXPECT_EQ((std::vector<std::string>{"年度总结.doc"}), Rows());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(pane().hwnd(), kIdAddressBox))) << "off while the search runs";
  EXPECT_NE(engines().calls.end(), std::find_if(engines().calls.begin(), engines().calls.end(), [](const std::string& c) {
              return c.rfind("ListFolder", 0) == 0;
            })) << "the friend's folder is asked for";
  EXPECT_EQ(CSearchBar::kSearching, bar().state()) << "the search waits for the friend's listing";
  EXPECT_EQ("已经找到1个结果...", Count());
  EXPECT_TRUE(bar().stopStrip());
  Shot("search-searching.bmp");

  // The listing arrives: the friend's folder is walked and the count goes on from 1.
  DiskListing shares;
  DiskDirEntry d;
  d.id = 700;
  d.parentId = 0;
  d.name = Gbk("共享文档");
  d.attributes = ATTR_SHARED;
  shares.dirs.push_back(d);
  DiskFileEntry f;
  f.key = FixtureFileKey(9);
  f.parentId = 700;
  f.name = Gbk("friend.DOC");
  shares.files.push_back(f);
  frame->DataManager().ApplyFriendListing(friendDir, shares);
  box().FolderListed(friendDir, true);
  ASSERT_TRUE(Finished());
  EXPECT_EQ((std::vector<std::string>{"年度总结.doc", "friend.DOC"}), Rows());
  EXPECT_EQ("找到2个结果。", Count());

  // Stopping while a friend is awaited keeps what was found; a listing after that adds nothing.
  bar().RunCommand();
  box().OnSharingFriends(0, {10002, 10003});
  Search("doc", 0);
  PumpUntil([&] { return Rows().size() >= 2; }, 5000);
  PumpPending();
  ASSERT_EQ(CSearchBar::kSearching, bar().state());
  // Ending the view while it runs asks first; No keeps everything.
  answer = IDNO;
  frame->RouteCommand(kCmdSearch);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("您真的要终止本次搜索？", asked[0]);
  EXPECT_TRUE(pane().searchBarShown());
  const size_t found = Rows().size();
  bar().RunCommand();  // stop
  PumpPending();
  EXPECT_EQ(CSearchBar::kFinished, bar().state());
  EXPECT_EQ("找到" + std::to_string(found) + "个结果。", Count());
  DiskItem* third = frame->DataManager().FindFriendFolder(10003);
  ASSERT_NE(nullptr, third);
  DiskListing more;
  DiskFileEntry g;
  g.key = FixtureFileKey(8);
  g.parentId = 0;
  g.name = Gbk("late.doc");
  more.files.push_back(g);
  frame->DataManager().ApplyFriendListing(third, more);
  box().FolderListed(third, true);
  PumpPending();
  EXPECT_EQ(found, Rows().size()) << "nothing of a stopped search arrives";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(pane().hwnd(), kIdAddressBox))) << "stopped, the address box stays off";
}

TEST_F(SearchTest, TheBarsButtonFollowsTheMouseAndItsBoxesShareTheRoomAsTheBarNarrows) {
  frame->RouteCommand(kCmdSearch);
  PumpPending();
  bar().SetItemText(IDC_SEARCH_TEXT, "doc");
  const RECT image = bar().ImageRect();
  const LPARAM inside = MAKELPARAM(image.left + 3, image.top + 3);
  SendMessageA(bar().hwnd(), WM_MOUSEMOVE, 0, inside);
  EXPECT_EQ(CSearchBar::kHover, bar().imageFrame());
  SendMessageA(bar().hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
  EXPECT_EQ(CSearchBar::kPressed, bar().imageFrame());
  SendMessageA(bar().hwnd(), WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(CSearchBar::kSearching, bar().state()) << "a release on the pressed button runs the command";
  EXPECT_EQ(SEARCH_SCOPE_OWN | SEARCH_SCOPE_SHARED, bar().request().scope) << "所有 is selected at start";
  ASSERT_TRUE(Finished());
  bar().RunCommand();
  EXPECT_TRUE(bar().ItemText(IDC_SEARCH_TEXT).empty()) << "the input state starts with an empty text";

  // The image button at the right edge, 5 pixels in; the combo box ends 2 pixels left of it.
  struct Width {
    int bar;
    int edit;   // -1: whatever is left
    int combo;
  };
  for (const Width w : {Width{600, -1, 70}, Width{180, -1, 50}, Width{90, 0, -1}}) {
    SCOPED_TRACE(w.bar);
    MoveWindow(bar().hwnd(), 0, 0, w.bar, bar().Height(), TRUE);
    const RECT button = bar().ImageRect();
    EXPECT_EQ(w.bar - 5, button.right);
    const RECT edit = bar().ItemRect(IDC_SEARCH_TEXT);
    const RECT combo = bar().ItemRect(IDC_SEARCH_SCOPE);
    EXPECT_EQ(button.left - 2, combo.right);
    EXPECT_EQ(5, edit.left);
    EXPECT_EQ(edit.right, combo.left);
    if (w.combo >= 0) {
      EXPECT_EQ(w.combo, combo.right - combo.left);
    }
    if (w.edit >= 0) {
      EXPECT_EQ(w.edit, edit.right - edit.left);
    }
  }
}

// A double-clicked result is opened the way a double-click in the item list opens it: the
// unfinished upload refused, a program asked about first, a folder left alone.
TEST_F(SearchTest, ADoubleClickedFileResultIsOpenedAsTheListOpensIt) {
  DiskListing more = listing;
  DiskFileEntry program;
  program.key = FixtureFileKey(7);
  program.parentId = 1;
  program.name = "setup.EXE";
  program.size = 10;
  more.files.push_back(program);
  box().OnRootListing(0, &more);
  PumpPending();
  frame->RouteCommand(kCmdSearch);
  Search(",  &.", 1);  // every item
  ASSERT_TRUE(Finished());
  CKxDiskDataManager& data = frame->DataManager();
  struct Case {
    const char* row;
    int answer;
    const char* box;  // asked first, "" for none
    int opened;       // the fixture file opened, 0 for none
  };
  const Case cases[] = {
      {"readme.txt", IDYES, "", 2},
      {"会议记录.txt", IDYES, "不是有效文件或者该文件不完整，无法下载！", 0},
      {"setup.EXE", IDNO, "警告：“setup.EXE”具有潜在的不安全因素。", 0},
      {"setup.EXE", IDYES, "警告：“setup.EXE”具有潜在的不安全因素。", 7},
      {"我的文档", IDYES, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + (c.answer == IDNO ? ", answered no" : ""));
    const int row = RowNamed(c.row);
    ASSERT_GE(row, 0);
    SelectOnly({row});
    engines().calls.clear();
    asked.clear();
    answer = c.answer;
    Notify(NM_DBLCLK);
    if (c.box[0]) {
      ASSERT_EQ(1u, asked.size());
      EXPECT_EQ(c.box, asked[0].substr(0, std::string(c.box).size()));
    } else {
      EXPECT_TRUE(asked.empty());
    }
    const DiskItem* file = c.opened ? data.FindFile(FixtureFileKey(c.opened)) : nullptr;
    EXPECT_EQ(file ? std::vector<std::string>{"OpenFile " + data.GetItemPath(file)} : std::vector<std::string>{},
              engines().calls);
  }
  EXPECT_TRUE(IsWindowVisible(box().searchList())) << "opening a file keeps the results";
}

// The right-click menu acts on the selected rows; a selection with a row of a refreshed tree is
// emptied before it opens, so that no command takes only part of it.
void CALLBACK CloseResultMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND menu = FindWindowA("#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) return;
  KillTimer(nullptr, id);
  EndMenu();
}

TEST_F(SearchTest, TheResultMenuEmptiesASelectionWithRowsOfARefreshedTree) {
  frame->RouteCommand(kCmdSearch);
  Search("txt,DOC", 1);
  ASSERT_TRUE(Finished());
  struct Case {
    const char* what;
    bool refreshFirst;
    size_t selectedAfter;
  };
  for (const Case c : {Case{"rows of the tree shown", false, 3}, Case{"rows of a refreshed tree", true, 0}}) {
    SCOPED_TRACE(c.what);
    if (c.refreshFirst) {
      box().OnRootListing(0, &listing);
      PumpPending();
      ASSERT_EQ(3u, Rows().size()) << "the rows stay";
    }
    SelectOnly({0, 1, 2});
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseResultMenu);
    Notify(NM_RCLICK);
    KillTimer(nullptr, timer);
    EXPECT_EQ(c.selectedAfter, box().results().SelectedRows().size());
    EXPECT_EQ(c.selectedAfter, box().SelectedItems().size());
  }
}

// The window paints while a search of a 100,000-item tree runs: the results come in batches
// that leave the queue to paint and input. A friend's folder never listed keeps the search
// running until the end of the test.
TEST_F(SearchTest, TheWindowPaintsWhileASearchOfAHundredThousandItemsRuns) {
  constexpr int kFiles = 100000;
  DiskListing big = listing;
  for (int i = 0; i < kFiles; ++i) {
    DiskFileEntry f;
    unsigned char bytes[kItemIdSize] = {};
    bytes[0] = 'S';
    std::memcpy(bytes + 1, &i, sizeof i);
    f.key = ItemId::FromBytes(bytes);
    f.parentId = kFixtureProjectDir;
    f.createTime = f.modifyTime = kFixtureStamp;
    f.name = "item" + std::to_string(i) + ".doc";
    big.files.push_back(f);
  }
  box().OnRootListing(0, &big);
  PumpPending();
  box().OnSharingFriends(0, {10002});
  frame->RouteCommand(kCmdSearch);
  Search("doc", 0);
  ASSERT_TRUE(PumpUntil([&] { return box().Searching(); }, 10000));
  HWND list = box().searchList();
  int painted = 0;
  bool paintedWhileSearching = false;
  InvalidateRect(list, nullptr, FALSE);
  // The host's own loop: one message at a time, as they come; each paint asks for another.
  ASSERT_TRUE(PumpUntil([&] {
    if (!GetUpdateRect(list, nullptr, FALSE)) {
      ++painted;
      paintedWhileSearching = paintedWhileSearching || box().Searching();
      InvalidateRect(list, nullptr, FALSE);
    }
    return painted >= 3 && box().results().RowCount() > kFiles;
  }, 60000)) << box().results().RowCount() << " rows, painted " << painted;
  EXPECT_TRUE(paintedWhileSearching);
  EXPECT_TRUE(box().Searching()) << "the friend's folder is still awaited";
  EXPECT_EQ(box().results().RowCount(), kFiles + 1) << "the fixture's own .doc as well";
}

TEST_F(SearchTest, ARefreshStopsTheSearchFirstAndRowsOfTheOldTreeAreNeverUsed) {
  box().OnSharingFriends(0, {10002});
  frame->RouteCommand(kCmdSearch);
  Search("doc", 0);
  PumpUntil([&] { return Rows().size() >= 1; }, 5000);
  PumpPending();
  ASSERT_TRUE(box().Searching()) << "waiting for the friend's listing";
  box().OpenDisk();
  EXPECT_FALSE(box().Searching());
  PumpPending();
  EXPECT_EQ(CSearchBar::kFinished, bar().state());
  EXPECT_EQ("找到1个结果。", Count());
  // The new listing replaces every node: the row stays, but names nothing any more.
  box().OnRootListing(0, &listing);
  PumpPending();
  EXPECT_EQ(1u, Rows().size());
  ListView_SetItemState(box().searchList(), -1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(box().SelectedItems().empty());
  EXPECT_EQ(0, box().Selection().files);
}

}  // namespace
}  // namespace kx
