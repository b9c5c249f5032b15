// The disk frame in its host's window: command states for pane states, routing, the bars'
// layout and fitting, the drop-down and chevron menus, its messages and the request queues.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "kx_string_ids.h"
#include "model/diskitem.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "plugin/application.h"
#include "res/ui_ids.h"
#include "tests/win32/plugin/sinkrecorder.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/websettings.h"
#include "ui/xpmenu.h"

namespace kx {
namespace {

// A pane whose state the test sets; it records what the frame asks of it.
class FakePane : public DiskPane {
 public:
  // Selection() hands out a copy of this, so a test changes what the frame sees by assigning to
  // it. The frame picks up the change when it next asks.
  PaneSelection selection;
  bool openingRoot = false;
  int openings = 0;
  std::vector<UINT> commands;
  std::vector<std::string> hints;
  int layouts = 0;

  PaneSelection Selection() const override { return selection; }
  bool OpeningRoot() const override { return openingRoot; }
  void OpenDisk() override { ++openings; }
  bool RefreshFolder(uint32_t) override { return false; }
  void RunCommand(UINT id) override { commands.push_back(id); }
  // A null text is recorded as a visible mark, because a std::string cannot be built from a null
  // pointer.
  void ShowHint(const char* text) override { hints.push_back(text ? text : "<none>"); }
  void LayOut() override { ++layouts; }
};

// How often the pane dialog asked its engines to open the disk.
int RootOpenings(CKxNetDiskFrame& frame) {
  // The cast is unchecked: it holds only while the pane dialog runs on RecordedEngines, so those
  // must be installed before this is called.
  const auto& engines = static_cast<const RecordedEngines&>(frame.paneDialog().container().engines());
  int n = 0;
  // The comparison binds tighter than +=, so each matching call adds one.
  for (const std::string& call : engines.calls) n += call == "OpenRoot";
  return n;
}

// The host's panel window with the frame in it, as the plug-in object creates it.
class FrameTest : public ::testing::Test {
 protected:
  // The site is set before the frame exists, and the two hooks stand in for opening pages:
  // addresses land in pages instead of a browser. Both kinds of page share that list, in the order
  // they were asked for.
  void SetUp() override {
    SetServiceWebSite("http://disk.example:8080/");
    host = NewFrameHost(1024, 768);
    ASSERT_NE(host, nullptr);
    frame = NewRecordedFrame(host);
    ASSERT_NE(frame, nullptr);
    frame->openPage = [this](const std::string& url) { pages.push_back(url); };
    frame->openBrowseDialog = [this](const std::string& title, const std::string& url, int cx, int cy) {
      browseTitle = title;
      pages.push_back(url);
      browseSize = {cx, cy};
    };
    Resize(1024, 768);
  }
  void TearDown() override {
    // Must not be followed by a delete of frame. The pane is a member of the fixture, so it is
    // still there while the window goes down.
    DestroyWindow(host);  // frees the frame with its window
    // The site is kept outside the fixture and would otherwise carry over into later tests.
    SetServiceWebSite("");
  }
  // The frame is sized by hand after its host, since the test relies on no resizing by the host
  // window. Pumping lets queued layout messages run before anything is measured.
  void Resize(int cx, int cy) {
    SetWindowPos(host, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    PumpPending();
  }
  // The root listing has arrived: the own root has a folder.
  void ListRoot() { ASSERT_NE(frame->DataManager().AddDir(100, "docs", kOwnRootId, 0, 0), nullptr); }
  // The update message is sent rather than requested, so the buttons already show the new states
  // when this returns.
  void UsePane(const PaneSelection& s) {
    pane.selection = s;
    frame->SetPane(&pane);
    SendMessageA(frame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  }
  bool ButtonEnabled(const ToolBar& bar, UINT id) { return SendMessageA(bar.bar(), TB_ISBUTTONENABLED, id, 0) != 0; }
  // Gives the rectangle in the frame's client coordinates. GetWindowRect answers in screen
  // coordinates, and a RECT is mapped as two points, hence the count of 2.
  RECT ChildRect(HWND child) {
    RECT r = {};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, frame->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  FakePane pane;
  std::vector<std::string> pages;
  std::string browseTitle;
  SIZE browseSize = {0, 0};
};

// A separator comes out as 0, so lists compared with this one must have a 0 wherever a separator
// stands.
std::vector<UINT> Ids(const XPMenu& menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < menu.ItemCount(); ++i) ids.push_back(GetMenuItemID(menu.handle(), i));
  return ids;
}

// The starting point for most cases: the disk is open at its own root, with one history entry and
// nothing selected. A test then sets just the fields it is about.
PaneSelection Open() {
  PaneSelection s;
  s.ownRootHasSubfolders = true;
  s.folder = PaneFolder::Own;
  s.historyCount = 1;
  return s;
}

TEST(FrameCommandStates, FollowThePaneState) {
  struct Case {
    const char* what;
    std::function<void(PaneSelection&)> state;
    std::vector<UINT> enabled;
    std::vector<UINT> disabled;
  };
  const Case cases[] = {
      {"the disk not opened yet",
       [](PaneSelection& s) { s = PaneSelection(); },
       {kCmdRefresh, kCmdHelpMenu, kCmdHelpPage, kCmdUpgrade, kCmdViewMenu, kCmdViewTree, kCmdFavorites,
        kCmdPlayerChoice, kCmdUpperChevron, kCmdLowerChevron},
       {kCmdBack, kCmdForward, kCmdUp, kCmdDownload, kCmdUploadFiles, kCmdSearch, kCmdNotepad, kCmdPasswordSettings,
        kCmdPaste, kCmdDelete, kCmdResumeAll}},
      {"opening: only help, player choice and the view menu",
       [](PaneSelection& s) {
         s.busy = true;
         s.historyIndex = 1;
         s.historyCount = 3;
         s.files = 1;
       },
       {kCmdHelpMenu, kCmdHelpPage, kCmdHomePage, kCmdUpgradeAlias, kCmdPlayerChoice, kCmdViewMenu, kCmdViewList},
       {kCmdRefresh, kCmdBack, kCmdForward, kCmdDownload, kCmdDownloadAlias, kCmdSearch, kCmdNotepad,
        kCmdPasswordSettings, kCmdFavorites, kCmdUploadFiles, kCmdDelete}},
      {"at the first of three history entries",
       [](PaneSelection& s) {
         s.historyIndex = 0;
         s.historyCount = 3;
         s.selectedHasParent = true;
       },
       {kCmdForward, kCmdUp, kCmdSearch, kCmdNotepad, kCmdPasswordSettings, kCmdUploadFiles, kCmdUploadFolder,
        kCmdNewFolder},
       {kCmdBack}},
      {"at the last history entry",
       [](PaneSelection& s) {
         s.historyIndex = 2;
         s.historyCount = 3;
       },
       {kCmdBack},
       {kCmdForward, kCmdUp}},
      {"search results shown: back ends the search, views and the history wait",
       [](PaneSelection& s) {
         s.searchResults = true;
         s.historyIndex = 0;
         s.historyCount = 3;
         s.selectedHasParent = true;
       },
       {kCmdBack, kCmdViewMenu},
       {kCmdForward, kCmdUp, kCmdViewTree, kCmdViewLargeIcons, kCmdUploadFiles}},
      {"an engine at work", [](PaneSelection& s) { s.enginesIdle = false; }, {kCmdSearch}, {kCmdRefresh}},
      {"one file of the own disk that does not play",
       [](PaneSelection& s) {
         s.files = 1;
         s.mailable = true;
       },
       {kCmdDownload, kCmdDownloadAlias, kCmdDownloadLink, kCmdMail, kCmdProperties, kCmdDelete, kCmdRename},
       {kCmdPlayOnline, kCmdSetShare, kCmdResume, kCmdUploadFavorites, kCmdActivatePortrait}},
      {"a playable file",
       [](PaneSelection& s) {
         s.files = 1;
         s.playable = true;
       },
       {kCmdPlayOnline, kCmdDownloadLink},
       {}},
      {"a folder holding a playable file, with other files",
       [](PaneSelection& s) {
         s.folders = 1;
         s.files = 2;
         s.playable = true;
         s.mailable = true;
       },
       {kCmdPlayOnline, kCmdMail},
       {kCmdDownloadLink}},
      {"two files",
       [](PaneSelection& s) {
         s.files = 2;
         s.mailable = true;
       },
       {kCmdDownload, kCmdMail, kCmdDelete},
       {kCmdPlayOnline, kCmdDownloadLink, kCmdProperties, kCmdRename}},
      {"one folder of the own disk",
       [](PaneSelection& s) { s.folders = 1; },
       {kCmdSetShare, kCmdDownload, kCmdProperties, kCmdRename, kCmdDelete},
       {kCmdPlayOnline, kCmdMail}},
      {"a fixed folder keeps its name and place",
       [](PaneSelection& s) {
         s.folders = 1;
         s.fixedFolders = 1;
       },
       {kCmdDownload, kCmdProperties},
       {kCmdDelete, kCmdRename, kCmdSetShare}},
      {"a friend's file can be fetched, not changed",
       [](PaneSelection& s) {
         s.folder = PaneFolder::Shared;
         s.files = 1;
         s.playable = true;
       },
       {kCmdDownload, kCmdPlayOnline},
       {kCmdDelete, kCmdRename, kCmdUploadFiles, kCmdNewFolder, kCmdSetShare}},
      {"a local item not yet uploaded: its properties tell what waits",
       [](PaneSelection& s) { s.pending = 1; },
       {kCmdDelete, kCmdProperties},
       {kCmdDownload, kCmdRename, kCmdPlayOnline}},
      {"a local item and a disk file",
       [](PaneSelection& s) {
         s.pending = 1;
         s.files = 1;
         s.playable = true;
         s.mailable = true;
       },
       {kCmdDelete},
       {kCmdProperties, kCmdDownload, kCmdRename, kCmdPlayOnline, kCmdMail}},
      {"an unfinished upload",
       [](PaneSelection& s) {
         s.files = 1;
         s.unfinished = 1;
         s.anyUnfinished = true;
       },
       {kCmdResume, kCmdResumeAll},
       {kCmdMail}},
      {"the favorites folder",
       [](PaneSelection& s) { s.folder = PaneFolder::Favorites; },
       {kCmdUploadFavorites, kCmdDownloadFavorites, kCmdUploadFiles},
       {kCmdActivatePortrait}},
      {"a portrait",
       [](PaneSelection& s) {
         s.folder = PaneFolder::Portrait;
         s.files = 1;
       },
       {kCmdActivatePortrait},
       {kCmdUploadFavorites}},
      {"the clipboard holds items", [](PaneSelection& s) { s.canPaste = true; }, {kCmdPaste}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneSelection s = Open();
    c.state(s);
    for (UINT id : c.enabled) {
      SCOPED_TRACE(id);
      const CommandState state = CommandRuleFor(id, &s, kViewTree);
      EXPECT_TRUE(state.known);
      EXPECT_TRUE(state.enabled);
      EXPECT_TRUE(CommandStateFor(id, &s, kViewTree).enabled);
    }
    for (UINT id : c.disabled) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(CommandRuleFor(id, &s, kViewTree).enabled);
      EXPECT_FALSE(CommandStateFor(id, &s, kViewTree).enabled);
    }
  }
}

TEST(FrameCommandStates, WithoutAPaneOnlyTheFramesOwnCommandsWork) {
  for (UINT id : {kCmdHelpMenu, kCmdHelpPage, kCmdUpgrade, kCmdHomePage, kCmdFavorites, kCmdViewMenu}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(CommandRuleFor(id, nullptr, kViewTree).enabled);
  }
  for (UINT id : {kCmdRefresh, kCmdDownload, kCmdViewTree, kCmdPlayerChoice, kCmdBack}) {
    SCOPED_TRACE(id);
    const CommandState state = CommandRuleFor(id, nullptr, kViewTree);
    EXPECT_FALSE(state.known);
    EXPECT_FALSE(state.enabled);
  }
  EXPECT_FALSE(CommandStateFor(40000, nullptr, kViewTree).known) << "not a command of the disk window";
}

TEST(FrameCommandStates, TheSearchButtonIsPressedWhileTheBarShowsAndSaysSo) {
  PaneSelection s = Open();
  EXPECT_FALSE(CommandStateFor(kCmdSearch, &s, kViewTree).checked);
  EXPECT_EQ(TipFor(kCmdSearch, false), Gbk("搜索网络硬盘"));
  // The pressed look and the tip change together: the same button that opened the search bar now
  // offers to end the search.
  s.searchBar = true;
  EXPECT_TRUE(CommandStateFor(kCmdSearch, &s, kViewTree).checked);
  EXPECT_EQ(TipFor(kCmdSearch, true), Gbk("结束搜索"));
  EXPECT_EQ(TipFor(kCmdDownload, false), Gbk("下载"));
}

TEST_F(FrameTest, ButtonsShowThePanesStatesAfterAnIdleUpdate) {
  // The placeholder pane has no disk: nothing to go back to, refresh can be asked for.
  SendMessageA(frame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  EXPECT_FALSE(ButtonEnabled(frame->upperBar(), kCmdBack));
  EXPECT_TRUE(ButtonEnabled(frame->upperBar(), kCmdRefresh));
  EXPECT_FALSE(ButtonEnabled(frame->lowerBar(), kCmdPasswordSettings));

  PaneSelection s = Open();
  s.files = 1;
  s.historyIndex = 1;
  s.historyCount = 2;
  UsePane(s);
  EXPECT_FALSE(ButtonEnabled(frame->lowerBar(), kCmdPasswordSettings)) << "the frame's data has no folder yet";
  ListRoot();
  SendMessageA(frame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  struct Case {
    const ToolBar* bar;
    UINT id;
    bool enabled;
  };
  const Case cases[] = {{&frame->upperBar(), kCmdBack, true},
                        {&frame->upperBar(), kCmdForward, false},
                        {&frame->upperBar(), kCmdDownload, true},
                        {&frame->upperBar(), kCmdSearch, true},
                        {&frame->lowerBar(), kCmdPlayOnline, false},
                        {&frame->lowerBar(), kCmdSetShare, false},
                        {&frame->lowerBar(), kCmdPasswordSettings, true},
                        {&frame->lowerBar(), kCmdFavorites, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ButtonEnabled(*c.bar, c.id), c.enabled);
  }

  frame->SetPane(nullptr);
  SendMessageA(frame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  EXPECT_FALSE(ButtonEnabled(frame->upperBar(), kCmdDownload)) << "a command with no target is disabled";
  EXPECT_TRUE(ButtonEnabled(frame->upperBar(), kCmdHelpMenu));
}

TEST_F(FrameTest, CommandsGoToThePaneOnlyWhenPossible) {
  PaneSelection s = Open();
  s.files = 1;
  UsePane(s);
  for (UINT id : {kCmdDownload, kCmdDownloadAlias, kCmdDelete, kCmdSetShare, kCmdPlayerChoice, kCmdViewSmallIcons}) {
    SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
  // 1036 is download; setting a share needs one folder.
  EXPECT_EQ(pane.commands,
            std::vector<UINT>({kCmdDownload, kCmdDownload, kCmdDelete, kCmdPlayerChoice, kCmdViewSmallIcons}));
  EXPECT_EQ(frame->viewMode(), kViewSmallIcons);

  int favorites = 0;
  struct Listener {
    AliveMarker alive;
    int* count;
    void OnFavorites() { ++*count; }
  } listener{AliveMarker(), &favorites};
  frame->favoritesCommand.Register(&listener, &Listener::OnFavorites, listener.alive);
  SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdFavorites, 0), 0);
  EXPECT_EQ(favorites, 1) << "the favorites organiser is the host's: the frame only tells of the command";
  EXPECT_EQ(pane.commands.size(), 5u) << "the frame's own commands stay with the frame";
  s.busy = true;
  UsePane(s);
  SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdFavorites, 0), 0);
  EXPECT_EQ(favorites, 1) << "not while the disk is being opened";
}

TEST_F(FrameTest, WebPagesOpenOnTheServicesSite) {
  SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdHelpPage, 0), 0);
  SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdHomePage, 0), 0);
  // The help page's name is appended to the site as set in SetUp, which ends in a slash; the home
  // page is the site itself.
  EXPECT_EQ(pages, std::vector<std::string>({"http://disk.example:8080/function.htm", "http://disk.example:8080/"}));
}

TEST_F(FrameTest, TheUpgradePageCarriesTheUserAndTheValueAddedSignature) {
  ComPtr<HostCore> core(new HostCore());
  core->SetUser(10001, "demo");
  std::string valueAdded;
  for (int i = 0; i < 32; ++i) valueAdded += static_cast<char>(0xA0 + i);
  core->SetSignatures(std::string(24, 's'), valueAdded);
  CKxNetDiskFrame* signedIn = new CKxNetDiskFrame(core.Get());
  ASSERT_TRUE(signedIn->CreateIn(host, 1002));
  std::vector<std::string> urls;
  signedIn->openBrowseDialog = [&](const std::string& title, const std::string& url, int cx, int cy) {
    urls.push_back(url);
    EXPECT_EQ(title, Gbk("升级Kx网络硬盘"));
    EXPECT_EQ(cx, 630);
    EXPECT_EQ(cy, 470);
  };
  const std::string expected =
      "http://disk.example:8080/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=10001&clientkey="
      "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
  EXPECT_EQ(signedIn->UpgradePageUrl(), expected);
  // The menu command, its second number, and the lower bar's label open the page in the
  // module's browse dialog.
  SendMessageA(signedIn->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdUpgrade, 0), 0);
  SendMessageA(signedIn->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdUpgradeAlias, 0), 0);
  SendMessageA(signedIn->hwnd(), kMsgBarLabelClick, 0, 0);
  EXPECT_EQ(urls, std::vector<std::string>(3, expected));
  EXPECT_TRUE(signedIn->lowerBar().labelEnabled());
  DestroyWindow(signedIn->hwnd());
  core->Shutdown();
}

TEST_F(FrameTest, AnUpgradePageWithoutASignatureHasAnEmptyKey) {
  // Missing values leave their parameters in place: the user number is 0 and the key is empty.
  EXPECT_EQ(frame->UpgradePageUrl(),
            "http://disk.example:8080/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=0&clientkey=");
}

TEST_F(FrameTest, HintsGoToThePaneAndTheCaptionStripRaisesItsEvent) {
  UsePane(Open());
  const std::string hint = Gbk("升级我的网络硬盘");
  // The text travels as a plain pointer in the message. That works because SendMessage returns
  // only after the frame has handled it, while hint is still alive.
  EXPECT_EQ(SendMessageA(frame->hwnd(), kMsgBarHint, 0, reinterpret_cast<LPARAM>(hint.c_str())), 0);
  // A message without text still goes to the pane, as a null pointer. The result is 0 when a pane
  // took the hint and 1 when there is none.
  EXPECT_EQ(SendMessageA(frame->hwnd(), kMsgBarHint, 0, 0), 0);
  EXPECT_EQ(pane.hints, std::vector<std::string>({hint, "<none>"}));
  frame->SetPane(nullptr);
  EXPECT_EQ(SendMessageA(frame->hwnd(), kMsgBarHint, 0, 0), 1) << "no pane to show it";

  std::vector<int32_t> fired;
  struct Listener {
    AliveMarker alive;
    std::vector<int32_t>* fired;
    void OnSelect(int32_t v) { fired->push_back(v); }
  } listener{AliveMarker(), &fired};
  frame->captionSelect.Register(&listener, &Listener::OnSelect, listener.alive);
  CCaptionStrip& strip = frame->captionStrip();
  EXPECT_EQ(GetDlgCtrlID(strip.hwnd()), 0xE805);
  EXPECT_EQ(strip.selected(), 0);
  SendMessageA(strip.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_CAPTION_ASSISTANT, BN_CLICKED),
               reinterpret_cast<LPARAM>(strip.Item(IDC_CAPTION_ASSISTANT)));
  EXPECT_EQ(strip.selected(), 1);
  // The event's value is not the caption's index: the assistant caption is selected as 1, while
  // the listener receives 0.
  EXPECT_EQ(fired, std::vector<int32_t>({0}));
  EXPECT_EQ(strip.ItemText(IDC_CAPTION_DISK), Gbk("Kx网络硬盘"));
  EXPECT_EQ(strip.ItemText(IDC_CAPTION_ASSISTANT), Gbk("Kx个人助理"));
}

TEST_F(FrameTest, TheFirstShowOpensTheDiskUnlessItIsOpenOrOpening) {
  struct Case {
    const char* what;
    bool rootHasSubfolders;
    bool openingRoot;
    bool firstShow;
    int openings;
  };
  // Listed last: the root's folder stays.
  const Case cases[] = {{"a new disk", false, false, true, 1},
                        {"an opening already runs", false, true, true, 0},
                        {"a later show", false, false, false, 0},
                        {"already listed", true, false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pane starts afresh in each round, so openings counts from 0. The frame and its data are
    // carried over from case to case.
    pane = FakePane();
    // Set to the opposite of what the frame's data says, so a frame that trusted the pane would
    // give the wrong count.
    pane.selection.ownRootHasSubfolders = !c.rootHasSubfolders;  // the frame's data decides
    if (c.rootHasSubfolders) ListRoot();
    pane.openingRoot = c.openingRoot;
    frame->SetPane(&pane);
    frame->ShowFrame(true, c.firstShow);
    EXPECT_EQ(pane.openings, c.openings);
    // IsWindowVisible also needs the parents to be visible. With a hidden host it is false even
    // for a shown frame, so that case is let through.
    EXPECT_TRUE(IsWindowVisible(frame->hwnd()) || !IsWindowVisible(host));
    frame->ShowFrame(false, false);
    // The style bit is read directly, because behind a hidden host IsWindowVisible would be false
    // whether or not the frame had been hidden.
    EXPECT_FALSE(GetWindowLongPtrA(frame->hwnd(), GWL_STYLE) & WS_VISIBLE);
  }
}

TEST_F(FrameTest, TheViewMenuChecksTheLastModeChosen) {
  UsePane(Open());
  XPMenu menu;
  frame->BuildDropDownMenu(kCmdViewMenu, menu);
  ASSERT_EQ(Ids(menu), std::vector<UINT>({kCmdViewTree, kCmdViewLargeIcons, kCmdViewSmallIcons, kCmdViewList}));
  // Brings the menu up to date with the frame first, then collects the checked items. More than
  // one item in the list means that an old check was left behind.
  auto checked = [&] {
    UpdateMenuCommands(menu.handle(), *frame);
    std::vector<UINT> ids;
    for (UINT id : Ids(menu)) {
      if (GetMenuState(menu.handle(), id, MF_BYCOMMAND) & MF_CHECKED) ids.push_back(id);
    }
    return ids;
  };
  EXPECT_EQ(checked(), std::vector<UINT>({kCmdViewTree}));
  for (UINT id : {kCmdViewList, kCmdViewLargeIcons}) {
    SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    EXPECT_EQ(checked(), std::vector<UINT>({id}));
  }
  // Search results shown: every view item is grey, and choosing one changes nothing.
  pane.selection.searchResults = true;
  UpdateMenuCommands(menu.handle(), *frame);
  for (UINT id : Ids(menu)) EXPECT_TRUE(GetMenuState(menu.handle(), id, MF_BYCOMMAND) & MF_GRAYED) << id;
  SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(kCmdViewTree, 0), 0);
  // The last mode accepted was large icons; the refused tree command has not changed it.
  EXPECT_EQ(frame->viewMode(), kViewLargeIcons);

  XPMenu help;
  frame->BuildDropDownMenu(kCmdHelpMenu, help);
  EXPECT_EQ(Ids(help), std::vector<UINT>({kCmdHelpPage, kCmdUpgrade, kCmdHomePage}));
}

// Sizes as the host lays the panel out: narrow as a side bar and a full screen.
TEST_F(FrameTest, LayoutStacksStripBarsAndPaneWithoutOverlap) {
  for (SIZE size : {SIZE{300, 600}, SIZE{1024, 768}}) {
    SCOPED_TRACE(size.cx);
    Resize(size.cx, size.cy);
    const RECT strip = ChildRect(frame->captionStrip().hwnd());
    const RECT upper = ChildRect(frame->upperBar().hwnd());
    const RECT pane = ChildRect(frame->paneDialog().hwnd());
    const RECT lower = ChildRect(frame->lowerBar().hwnd());
    EXPECT_EQ(strip.top, 0);
    // Each edge equals the next one's start, so the four parts have neither gaps nor overlaps from
    // the top of the frame to its bottom.
    EXPECT_EQ(upper.top, strip.bottom);
    EXPECT_EQ(pane.top, upper.bottom);
    EXPECT_EQ(lower.top, pane.bottom);
    EXPECT_EQ(lower.bottom, size.cy);
    // The pane takes what the bars leave and must keep more than half: over 300 of 600 pixels at
    // the narrow size.
    EXPECT_GT(pane.bottom - pane.top, size.cy / 2);
    for (const RECT& r : {strip, upper, pane, lower}) {
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.right, size.cx);
    }
    // PaneRect answers in the frame's client coordinates, the same as ChildRect, so the two can be
    // compared directly.
    const RECT paneRect = frame->PaneRect();
    EXPECT_TRUE(EqualRect(&paneRect, &pane));
    // Both captions lie inside the strip.
    for (int i = 0; i < 2; ++i) EXPECT_LE(frame->captionStrip().CaptionRect(i).right, size.cx);
  }
}

TEST_F(FrameTest, ButtonsThatDoNotFitGoToTheChevronAndComeBack) {
  struct Case {
    int width;
    bool upperChevron;
    bool lowerChevron;
  };
  // At 300 pixels every button still fits; narrower, the first that does not goes first.
  const Case cases[] = {
      {1024, false, false}, {300, false, false}, {200, true, true}, {120, true, true}, {1024, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Resize(c.width, 600);
    for (ToolBar* bar : {&frame->upperBar(), &frame->lowerBar()}) {
      const bool chevron = bar == &frame->upperBar() ? c.upperChevron : c.lowerChevron;
      EXPECT_EQ(bar->IsChevronShown(), chevron);
      // The chevron shows exactly when something is hidden.
      EXPECT_EQ(bar->HiddenButtons().empty(), !chevron);
      // The buttons shown and the chevron fit in the bar, left of the label.
      RECT client = {};
      GetClientRect(bar->bar(), &client);
      const int count = static_cast<int>(SendMessageA(bar->bar(), TB_BUTTONCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        TBBUTTON b = {};
        SendMessageA(bar->bar(), TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b));
        // A hidden button takes no place in the bar, so its rectangle says nothing about the fit.
        if (b.fsState & TBSTATE_HIDDEN) continue;
        RECT r = {};
        SendMessageA(bar->bar(), TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        EXPECT_LE(r.right, client.right) << b.idCommand;
      }
      RECT barRect = {};
      GetWindowRect(bar->bar(), &barRect);
      // The inner toolbar's rectangle is brought into the outer window's coordinates, in which the
      // label's rectangle is given.
      MapWindowPoints(nullptr, bar->hwnd(), reinterpret_cast<POINT*>(&barRect), 2);
      const RECT label = bar->LabelRect();
      // An empty rectangle means that there is no label to run into.
      if (label.right > label.left) {
        EXPECT_LE(barRect.right, label.left);
      }
    }
  }
}

std::vector<std::string> Texts(const XPMenu& menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < menu.ItemCount(); ++i) {
    const UINT id = GetMenuItemID(menu.handle(), i);
    if (id == 0) {
      texts.push_back("|");
    } else if (id == kCmdUploadFiles) {
      texts.push_back(Utf8(LoadKxString(kIdsUpload)));
    } else {
      texts.push_back(Utf8(LoadKxString(MenuTextOf(id))));
    }
  }
  return texts;
}

TEST_F(FrameTest, ChevronMenusListTheHiddenButtonsAsMenuItems) {
  // A width at which the upper bar hides everything from refresh on: the menu starts at
  // refresh, not at the separator before it, and brings the items of both drop-downs.
  Resize(2000, 600);
  int upTo = 0;
  for (int i = 0; i < 4; ++i) {
    RECT r = {};
    SendMessageA(frame->upperBar().bar(), TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    upTo += r.right - r.left;
  }
  // One pixel less than the first four items and the chevron need together, so the fourth item is
  // the first to be hidden.
  Resize(upTo + ToolBar::kChevronWidth - 1, 600);
  // Id 0 confirms that the fourth item is a separator. It leads the hidden list, and the menu must
  // leave it out at its top.
  ASSERT_EQ(frame->upperBar().HiddenButtons().front(), 0u);
  XPMenu upper;
  frame->BuildChevronMenu(kCmdUpperChevron, upper);
  EXPECT_EQ(Texts(upper), std::vector<std::string>({"刷新(&F)      F5", "下载(&Y)", "上传", "搜索(&F)  Ctrl+F", "|",
                                                    "树形结构", "大图标", "小图标", "列表", "帮助(&H)     F10",
                                                    "在线升级(&T) F2", "浏览网页(&B)"}));
  // At 160 pixels the lower bar's label leaves room for a few buttons; the menu lists the rest.
  Resize(160, 600);
  const std::vector<UINT> hidden = frame->lowerBar().HiddenButtons();
  ASSERT_FALSE(hidden.empty());
  XPMenu lower;
  frame->BuildChevronMenu(kCmdLowerChevron, lower);
  // The lower menu repeats the hidden buttons one for one and in the same order.
  EXPECT_EQ(Ids(lower), hidden);
  const std::vector<std::string> all = {"在线播放(&P)",   "设置共享(&S)", "网络记事本(&N)",
                                        "网络收藏夹(&O)", "邮件转发(&M)", "密码设置(&E)"};
  // Buttons are hidden from the right, so the expected texts are the tail of the full list. With
  // two hidden, those are the last two: mail forwarding and password settings.
  EXPECT_EQ(Texts(lower), std::vector<std::string>(all.end() - static_cast<long>(hidden.size()), all.end()));
}

// The plug-in object makes this frame; requests that come before the disk is open wait in
// its queues and ask for the opening.
TEST(FrameRequests, WaitForTheDiskAndAskForItsOpening) {
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  auto* app = new CKxNetDiskApplication();
  ASSERT_EQ(app->Create(parent, FALSE), S_OK);
  auto* frame = dynamic_cast<CKxNetDiskFrame*>(app->Frame());
  ASSERT_NE(frame, nullptr);
  // Replaces the engines before the first request, so that openings are recorded, and gives
  // RootOpenings the type its cast relies on.
  frame->paneDialog().container().SetEngines(std::make_unique<RecordedEngines>());
  char name[64] = {};
  GetClassNameA(frame->Handle(), name, sizeof name);
  EXPECT_STREQ(name, "KxNetDiskFrame");

  RecordingSink sink;
  PathList paths({"C:\\Chat\\a.db"});
  // Windows paths ignore case, so this names the same file as paths.
  PathList sameOtherCase({"c:\\chat\\A.DB"});
  DWORD cookie = 0;
  // An upload that wants to be notified needs a sink. The call fails before it queues anything or
  // asks for the disk.
  EXPECT_EQ(app->UploadFilesNotify(paths.Get(), nullptr, nullptr, &cookie), E_FAIL);
  EXPECT_TRUE(frame->Requests().Uploads().empty()) << "a refused sink queues nothing";
  EXPECT_EQ(RootOpenings(*frame), 0);

  ASSERT_EQ(app->UploadFilesNotify(paths.Get(), nullptr, &sink, &cookie), S_OK);
  // A dropped duplicate still reports success. The queue keeps the first request with its cookie,
  // so the notification asked for earlier is not lost.
  EXPECT_EQ(app->UploadFiles(sameOtherCase.Get(), nullptr), S_OK);  // a duplicate: dropped
  ASSERT_EQ(frame->Requests().Uploads().size(), 1u);
  EXPECT_EQ(frame->Requests().Uploads()[0].cookie, cookie);
  EXPECT_EQ(frame->Requests().Uploads()[0].kind, 1);

  EXPECT_EQ(app->RefreshFolder(7), S_OK);
  EXPECT_EQ(app->RefreshFolder(7), S_OK);
  // Repeated refreshes of one folder merge: two calls with 7 leave a single 7.
  EXPECT_EQ(frame->Requests().Refreshes(), std::vector<uint32_t>{7});
  EXPECT_EQ(app->RequestPortraitUpload(0), S_OK);
  EXPECT_EQ(app->RequestPortraitUpload(0), E_ABORT) << "one portrait request at a time";
  EXPECT_GE(RootOpenings(*frame), 1) << "waiting requests ask for the disk to be opened";

  const char* items[] = {"C:\\a.txt", nullptr};
  StringArray withNull{items, 2};
  // One null item refuses the whole list. The valid path before it is not queued either, so the
  // count below stays at 1.
  EXPECT_EQ(app->UploadFiles(&withNull, nullptr), E_INVALIDARG);
  EXPECT_EQ(frame->Requests().Uploads().size(), 1u);

  // Released while the sink is still in scope, because a queued upload was given its address and
  // the sink keeps no count of its users. The parent window goes last, after the application that
  // was created in it.
  app->Release();
  DestroyWindow(parent);
}

}  // namespace
}  // namespace kx
