// Requests of other host components worked off by the disk frame: the folder each upload kind
// names, paths already queued, the named folders made on demand, the wait for the disk, the
// directory chooser for a missing folder, refreshes through the pane.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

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
#include "ui/netdiskframe.h"
#include "ui/requestprocessing.h"
#include "ui/selectdirdlg.h"

namespace kx {
namespace {

constexpr uint32_t kPicturesDirId = 2;
constexpr uint32_t kPortraitDirId = 22;

std::string Window(HWND hwnd) {
  char buf[512] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return Utf8(buf);
}

// The frame in the host's panel with its real pane and recorded engines; the disk opens with
// the small fixture listing, which has no folder 20.
class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = NewFrameHost(800, 600);
    ASSERT_NE(host, nullptr);
    frame = NewRecordedFrame(host);
    ASSERT_NE(frame, nullptr);
    defaultChooser = frame->chooseUploadFolder;
    frame->chooseUploadFolder = [this](const std::string& label, uint32_t* folderId) {
      labels.push_back(Utf8(label));
      if (chosen < 0) return false;
      *folderId = static_cast<uint32_t>(chosen);
      return true;
    };
    frame->ShowFrame(true, true);
  }
  void TearDown() override {
    frame->DataManager().WaitForPrune();
    DestroyWindow(host);  // frees the frame with its window
  }

  CDiskPaneViewContainer& box() { return frame->paneDialog().container(); }
  RecordedEngines& engines() { return static_cast<RecordedEngines&>(box().engines()); }
  CKxDiskDataManager& data() { return frame->DataManager(); }
  // The root listing arrives, then (unless told) the sharing friends, which process the queues.
  void Open(bool friends = true) {
    listing = FixtureListing();
    box().OnRootListing(0, &listing);
    PumpPending();
    if (friends) ArriveFriends();
  }
  void ArriveFriends() {
    box().OnSharingFriends(0, {10000});
    PumpPending();
  }
  void Upload(const std::vector<const char*>& utf8Paths, int32_t kind, uint32_t cookie = 0) {
    std::vector<std::string> paths;
    for (const char* p : utf8Paths) paths.push_back(Gbk(p));
    frame->AddUploadRequest(paths, &kind, cookie);
  }
  // The engines' calls since `from`, in UTF-8.
  std::vector<std::string> CallsSince(size_t from) {
    std::vector<std::string> calls;
    for (size_t i = from; i < engines().calls.size(); ++i) calls.push_back(Utf8(engines().calls[i]));
    return calls;
  }
  int Calls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : engines().calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::string DocumentsPath() { return Utf8(data().GetItemPath(data().FindDir(kDocumentsDirId))); }
  // The queued uploads as "kind:path|path", in order.
  std::vector<std::string> Queued() {
    std::vector<std::string> queued;
    for (const UploadRequest& r : frame->Requests().Uploads()) {
      std::string line = std::to_string(r.kind) + ":";
      for (size_t i = 0; i < r.paths.size(); ++i) line += (i ? "|" : "") + Utf8(r.paths[i]);
      queued.push_back(line);
    }
    return queued;
  }

  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  DiskListing listing;
  std::vector<std::string> labels;  // what the chooser was shown
  int64_t chosen = -1;              // the chooser's answer; -1 is Cancel
  std::function<bool(const std::string&, uint32_t*)> defaultChooser;
};

TEST(UploadTargets, EachKindNamesAFolder) {
  struct Case {
    int32_t kind;
    uint32_t folderId;
    unsigned nameId;
  };
  const Case cases[] = {
      {-1, 1, 0},     {-2, 2, 0},     {-3, 3, 0},     {-4, 18, 0},           {-5, 20, 0},          {-7, 22, 0},
      {1, 1, 0},      {2, 2, 0},      {3, 3, 0},      {18, 18, 0},           {20, 20, 0},          {22, 22, 0},
      {23, 23, 0},    {50, 50, 0},    {-6, 0, 57641}, {-8, 0, 57852},        {0, 0, 57642},        {4, 0, 57642},
      {19, 0, 57642}, {-9, 0, 57642}, {21, 0, 57642}, {INT32_MIN, 0, 57642}, {INT32_MAX, 0, 57642}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const UploadTarget t = TargetOfKind(c.kind);
    EXPECT_EQ(t.nameId, c.nameId);
    if (c.nameId == 0) {
      EXPECT_EQ(t.folderId, c.folderId);
    }
  }
  EXPECT_EQ(Utf8(LoadKxString(57641)), "聊天记录");
  EXPECT_EQ(Utf8(LoadKxString(57642)), "其他");
  EXPECT_EQ(Utf8(LoadKxString(57852)), "数据备份");
}

TEST(UploadTargets, TheChoosersLabelIsCutAfter120BytesWithinCharacters) {
  const std::string prefix = Gbk("待上传");  // 6 bytes
  const std::string chinese = Gbk("文");     // 2 bytes
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string label;
  };
  const std::string fits(114, 'a');
  const Case cases[] = {
      {"paths run together", {"C:\\a.txt", "D:\\b.doc"}, prefix + "C:\\a.txt" + "D:\\b.doc"},
      {"exactly 120 bytes", {fits}, prefix + fits},
      {"one byte over", {fits + "b"}, prefix + fits + "..."},
      {"a character across the cut", {std::string(113, 'a') + chinese}, prefix + std::string(113, 'a') + "..."},
      {"a character ending at the cut",
       {std::string(112, 'a') + chinese + "c"},
       prefix + std::string(112, 'a') + chinese + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PendingUploadLabel(c.paths), c.label);
  }
}

TEST_F(RequestsTest, KindsAreUploadedIntoTheirFoldersWithTheCookie) {
  Open();
  struct Case {
    int32_t kind;
    const char* path;
    std::string call;
  };
  const std::string docs = DocumentsPath();
  const Case cases[] = {{-1, "C:\\1.txt", "UploadInto C:\\1.txt|1|7"},
                        {-3, "C:\\3.txt", "UploadInto C:\\3.txt|3|7"},
                        {-4, "C:\\fav.url", "UploadInto C:\\fav.url|18|7"},
                        {-7, "C:\\face.bmp", "UploadInto C:\\face.bmp|22|7"},
                        {2, "C:\\2.jpg", "UploadInto C:\\2.jpg|2|7"},
                        {-6, "C:\\chat.db", "MakeRequestedDir " + docs + "|聊天记录"},
                        {-8, "C:\\backup.bak", "MakeRequestedDir " + docs + "|数据备份"},
                        {9, "C:\\other.txt", "MakeRequestedDir " + docs + "|其他"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const size_t before = engines().calls.size();
    Upload({c.path}, c.kind, 7);
    EXPECT_EQ(CallsSince(before), std::vector<std::string>{c.call});
  }
  EXPECT_EQ(Queued(), (std::vector<std::string>{"-6:C:\\chat.db", "-8:C:\\backup.bak", "9:C:\\other.txt"}));
  EXPECT_TRUE(labels.empty());
  // A null kind is kind 1.
  const size_t before = engines().calls.size();
  frame->AddUploadRequest({Gbk("C:\\null.txt")}, nullptr, 0);
  EXPECT_EQ(CallsSince(before), std::vector<std::string>{"UploadInto C:\\null.txt|1|0"});
}

// While a record waits for its folder, the same file of the same kind in any letter case is
// not asked for again; another kind, or the same file once handed on, is.
TEST_F(RequestsTest, AFileWaitingUnderItsKindIsNotQueuedTwice) {
  Open();
  Upload({"C:\\聊天\\Chat.DB", "C:\\聊天\\b.db"}, -6, 1);
  struct Case {
    const char* what;
    std::vector<const char*> paths;
    int32_t kind;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"other letters, dropped", {"c:\\聊天\\chat.db"}, -6, {"-6:C:\\聊天\\Chat.DB|C:\\聊天\\b.db"}},
      {"only the new path stays",
       {"C:\\聊天\\B.DB", "C:\\聊天\\c.db"},
       -6,
       {"-6:C:\\聊天\\Chat.DB|C:\\聊天\\b.db", "-6:C:\\聊天\\c.db"}},
      {"another kind",
       {"C:\\聊天\\chat.db"},
       -8,
       {"-6:C:\\聊天\\Chat.DB|C:\\聊天\\b.db", "-6:C:\\聊天\\c.db", "-8:C:\\聊天\\chat.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Upload(c.paths, c.kind, 2);
    EXPECT_EQ(Queued(), c.queued);
  }
  // The folders are made; everything goes, and the same file may then come again.
  ASSERT_NE(data().AddDir(300, Gbk("聊天记录"), kDocumentsDirId, 0, 0), nullptr);
  ASSERT_NE(data().AddDir(301, Gbk("数据备份"), kDocumentsDirId, 0, 0), nullptr);
  engines().creationsRunning[0]();
  EXPECT_TRUE(frame->Requests().Uploads().empty());
  Upload({"c:\\聊天\\chat.db"}, -6);
  EXPECT_EQ(engines().calls.back(), Gbk("UploadInto c:\\聊天\\chat.db|300|0"));
}

TEST_F(RequestsTest, RequestsBeforeTheDiskIsOpenStartItsOpeningOnceAndWait) {
  const int openings = Calls("OpenRoot");  // the first show's
  EXPECT_EQ(openings, 1);
  Upload({"C:\\a.txt"}, 1, 3);
  EXPECT_TRUE(frame->AddPortraitRequest());
  EXPECT_FALSE(frame->AddPortraitRequest());
  frame->AddRefreshRequest(kFixtureProjectDir);
  EXPECT_EQ(Calls("OpenRoot"), 1) << "the opening runs: nothing more is asked";
  EXPECT_EQ(Calls("UploadInto"), 0);
  EXPECT_EQ(Calls("PublishPortrait"), 0);

  // A failed opening ends it; the next request asks again.
  box().OnRootListing(1, nullptr);
  PumpPending();
  Upload({"C:\\b.txt"}, 1);
  EXPECT_EQ(Calls("OpenRoot"), 2);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"1:C:\\a.txt", "1:C:\\b.txt"}));

  // The root arrives; refreshes wait for the sharing friends, whose arrival processes.
  const size_t before = engines().calls.size();
  Open(false);
  frame->ProcessRequests();
  EXPECT_EQ(CallsSince(before), (std::vector<std::string>{"ListSharingFriends", "PublishPortrait",
                                                          "UploadInto C:\\a.txt|1|3", "UploadInto C:\\b.txt|1|0"}));
  EXPECT_EQ(frame->Requests().Refreshes(), std::vector<uint32_t>{kFixtureProjectDir});
  EXPECT_FALSE(frame->Requests().PortraitPending());
  ArriveFriends();
  EXPECT_EQ(engines().calls.back(), "ListFolder 100");
  EXPECT_TRUE(frame->Requests().Empty());
  EXPECT_EQ(Calls("OpenRoot"), 2);
  EXPECT_FALSE(frame->ProcessRequests()) << "nothing waits";
  // Once handed on, the same file may come again.
  Upload({"C:\\a.txt"}, 1);
  EXPECT_EQ(Calls("UploadInto C:\\a.txt|1|0"), 1);
  EXPECT_TRUE(frame->AddPortraitRequest());
  EXPECT_EQ(Calls("PublishPortrait"), 2);
}

TEST_F(RequestsTest, ANamedFolderIsAskedForOnceAndItsFilesFollowItsCreation) {
  Upload({"C:\\chat\\a.db"}, -6, 11);
  Upload({"C:\\b.txt"}, 1);
  Open();
  const std::string docs = DocumentsPath();
  EXPECT_EQ(Calls("MakeRequestedDir"), 1);
  EXPECT_EQ(Calls("MakeRequestedDir " + Gbk(docs.c_str()) + "|" + Gbk("聊天记录")), 1);
  EXPECT_EQ(Calls("UploadInto"), 0) << "the loop ends at the creation";
  EXPECT_EQ(Queued(), (std::vector<std::string>{"1:C:\\b.txt", "-6:C:\\chat\\a.db"})) << "moved to the end";
  EXPECT_TRUE(frame->Requests().Uploads()[1].folderAsked);

  // Processing again before the creation ends asks for nothing more.
  frame->ProcessRequests();
  EXPECT_EQ(Calls("MakeRequestedDir"), 1);
  EXPECT_EQ(Calls("UploadInto C:\\b.txt|1|0"), 1);
  EXPECT_EQ(Queued(), std::vector<std::string>{"-6:C:\\chat\\a.db"});

  // The folder is made: its end processes again, and the files go into it.
  const DiskItem* made = data().AddDir(300, Gbk("聊天记录"), kDocumentsDirId, 0, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(engines().creationsRunning.size(), 1u);
  engines().creationsRunning[0]();
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\chat\\a.db|" + std::to_string(made->DirId()) + "|11");
  EXPECT_TRUE(frame->Requests().Uploads().empty());
  // Now the folder exists: a later request goes straight into it.
  Upload({"C:\\chat\\c.db"}, -6);
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\chat\\c.db|" + std::to_string(made->DirId()) + "|0");

  // A creation that fails leaves its record waiting, never asked for again.
  Upload({"C:\\x.bak"}, -8);
  ASSERT_EQ(engines().creationsRunning.size(), 2u);
  engines().creationsRunning[1]();
  frame->ProcessRequests();
  EXPECT_EQ(Calls("MakeRequestedDir"), 2);
  EXPECT_EQ(Queued(), std::vector<std::string>{"-8:C:\\x.bak"});
}

TEST_F(RequestsTest, WithoutTheDocumentsFolderNamedTargetsStopEverything) {
  ASSERT_NE(data().AddDir(kPicturesDirId, Gbk("我的图片"), kOwnRootId, 0, 0), nullptr);
  ArriveFriends();
  Upload({"C:\\b.jpg"}, 2);
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\b.jpg|2|0");
  Upload({"C:\\a.db"}, -6);
  Upload({"C:\\c.jpg"}, 2);
  frame->AddRefreshRequest(kPicturesDirId);
  EXPECT_FALSE(frame->ProcessRequests());
  EXPECT_EQ(Calls("MakeRequestedDir"), 0);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"-6:C:\\a.db", "2:C:\\c.jpg"}));
  EXPECT_EQ(frame->Requests().Refreshes(), std::vector<uint32_t>{kPicturesDirId}) << "refreshes wait too";
}

TEST_F(RequestsTest, AMissingSystemFolderAsksTheUserEachTimeUntilChosen) {
  Open();
  Upload({"C:\\notes\\a.txt", "C:\\notes\\b.txt"}, -5, 9);  // folder 20 is not on this disk
  EXPECT_EQ(labels, std::vector<std::string>{"待上传C:\\notes\\a.txtC:\\notes\\b.txt"});
  EXPECT_EQ(Queued(), std::vector<std::string>{"-5:C:\\notes\\a.txt|C:\\notes\\b.txt"}) << "Cancel keeps it";
  EXPECT_EQ(Calls("UploadInto"), 0);

  // It comes back at the next processing; records behind a cancelled one still go.
  Upload({"C:\\c.txt"}, 1);
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\c.txt|1|0");
  chosen = kFixtureProjectDir;
  frame->ProcessRequests();
  EXPECT_EQ(labels.size(), 3u);
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\notes\\a.txt|C:\\notes\\b.txt|100|9");
  EXPECT_TRUE(frame->Requests().Uploads().empty());
}

// A request that arrives while the chooser runs its loop waits for the run going on, which
// takes it up afterwards; the queue is never changed under it.
TEST_F(RequestsTest, RequestsArrivingWhileTheChooserRunsAreTakenUpAfterIt) {
  Open();
  int shown = 0;
  frame->chooseUploadFolder = [&](const std::string&, uint32_t* folderId) {
    if (++shown == 1) {
      Upload({"C:\\during.txt"}, 1);
      frame->AddRefreshRequest(kFixtureProjectDir);
      EXPECT_EQ(Calls("UploadInto"), 0) << "nothing runs inside the dialog";
    }
    *folderId = kPicturesDirId;
    return true;
  };
  Upload({"C:\\a.txt"}, 23);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Calls("UploadInto C:\\a.txt|2|0"), 1);
  EXPECT_EQ(Calls("UploadInto C:\\during.txt|1|0"), 1);
  EXPECT_EQ(engines().calls.back(), "ListFolder 100");
  EXPECT_TRUE(frame->Requests().Empty());
}

TEST_F(RequestsTest, RefreshesGoThroughThePane) {
  Open(false);
  frame->AddRefreshRequest(kFixtureProjectDir);
  EXPECT_EQ(Calls("ListFolder"), 0) << "the pane refuses before the friends are known";
  ArriveFriends();
  EXPECT_EQ(engines().calls.back(), "ListFolder 100");
  EXPECT_TRUE(frame->Requests().Refreshes().empty());

  // While the folder is listed a second refresh waits for a later processing.
  frame->AddRefreshRequest(kFixtureProjectDir);
  EXPECT_EQ(Calls("ListFolder 100"), 1);
  EXPECT_EQ(frame->Requests().Refreshes(), std::vector<uint32_t>{kFixtureProjectDir});

  // Any other id is a friend's number: the friend's folder is added and listed.
  frame->AddRefreshRequest(77);
  EXPECT_EQ(engines().calls.back(), "ListFolder " + std::to_string(FRIEND_DIR_BASE + 77));
  HWND tree = box().tree();
  EXPECT_EQ(ChildTexts(tree, box().NodeOf(data().SharedRoot())), (std::vector<std::string>{"公共资源", "(77)"}));
  EXPECT_EQ(frame->Requests().Refreshes(), std::vector<uint32_t>{kFixtureProjectDir});
}

// The frame's own chooser is the directory dialog, modal over the frame: its title and label
// as shown, answered from a hook when it becomes active.
TEST_F(RequestsTest, TheFramesChooserIsTheDirectoryDialogTitledForUploads) {
  frame->chooseUploadFolder = defaultChooser;
  Open();
  static std::vector<std::string> seen;
  static WPARAM press = IDCANCEL;
  seen.clear();
  HHOOK hook = SetWindowsHookExA(
      WH_CBT,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        HWND dlg = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_ACTIVATE && GetDlgItem(dlg, IDC_SELECT_DIR_TREE)) {
          seen.push_back(Window(dlg) + " / " + Window(GetDlgItem(dlg, IDC_SELECT_DIR_HEADING)));
          PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  Upload({"C:\\a.txt"}, 20);
  press = IDOK;  // the root is selected at first
  frame->ProcessRequests();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(seen, (std::vector<std::string>{"选择上传目录 / 待上传C:\\a.txt", "选择上传目录 / 待上传C:\\a.txt"}));
  EXPECT_EQ(engines().calls.back(), "UploadInto C:\\a.txt|0|0");
  EXPECT_TRUE(frame->Requests().Uploads().empty());
}

class SelectDirTest : public RequestsTest {
 protected:
  HTREEITEM Root(const CSelectDirDlg& dlg) { return TreeView_GetRoot(dlg.tree()); }
  void Press(CSelectDirDlg& dlg, int id) {
    SendMessageA(dlg.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.Item(id)));
  }
};

TEST_F(SelectDirTest, ShowsTheOwnFoldersAndKeepsTheChosenOne) {
  Open();
  CSelectDirDlg dlg(&data());
  ASSERT_TRUE(dlg.CreateModeless(host));
  EXPECT_EQ(Window(dlg.hwnd()), "选择网络硬盘目录");
  EXPECT_EQ(Utf8(dlg.heading()), "选择目录");
  HWND tree = dlg.tree();
  HTREEITEM root = Root(dlg);
  EXPECT_EQ(Utf8(TreeText(tree, root)), "我的网络硬盘");
  EXPECT_EQ(TreeView_GetSelection(tree), root);
  EXPECT_TRUE(TreeView_GetItemState(tree, root, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_EQ(TreeView_GetNextSibling(tree, root), nullptr) << "friends' shares are not offered";
  // Folders only, in the tree's order; files stay out.
  EXPECT_EQ(ChildTexts(tree, root),
            (std::vector<std::string>{"个人助理", "我的文档", "我的图片", "我的多媒体", "项目资料"}));
  EXPECT_TRUE(ChildTexts(tree, dlg.NodeOf(kDocumentsDirId)).empty());
  EXPECT_EQ(ChildTexts(tree, dlg.NodeOf(kFixtureProjectDir)),
            (std::vector<std::string>{"二〇二六年报告", "新建文件夹", "新建文件夹1"}));
  EXPECT_NE(dlg.NodeOf(kPortraitDirId), nullptr);

  struct Case {
    const char* what;
    uint32_t select;
    int button;
    bool chosen;
  };
  const Case cases[] = {{"a folder", kFixtureReportDir, IDOK, true},
                        {"the root", kOwnRootId, IDOK, true},
                        {"cancelled", kFixtureProjectDir, IDCANCEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSelectDirDlg chooser(&data(), Gbk("选择上传目录"), Gbk("待上传C:\\a.txt"));
    ASSERT_TRUE(chooser.CreateModeless(host));
    EXPECT_EQ(Window(chooser.hwnd()), "选择上传目录");
    EXPECT_EQ(Utf8(chooser.heading()), "待上传C:\\a.txt");
    TreeView_SelectItem(chooser.tree(), chooser.NodeOf(c.select));
    Press(chooser, c.button);
    EXPECT_EQ(chooser.chosen(), c.chosen);
    if (c.chosen) {
      EXPECT_EQ(chooser.chosenId(), c.select);
    }
  }
}

TEST_F(SelectDirTest, AFolderRemovedWhileTheDialogShowsIsNotChosen) {
  Open();
  CSelectDirDlg dlg(&data());
  ASSERT_TRUE(dlg.CreateModeless(host));
  TreeView_SelectItem(dlg.tree(), dlg.NodeOf(kFixtureReportDir));
  DiskItem* report = data().FindDir(kFixtureReportDir);
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(data().RemoveItem(report->localKey, false));
  Press(dlg, IDOK);
  EXPECT_FALSE(dlg.chosen());
  EXPECT_EQ(dlg.result(), -1) << "the dialog stays";
  TreeView_SelectItem(dlg.tree(), dlg.NodeOf(kFixtureProjectDir));
  Press(dlg, IDOK);
  EXPECT_TRUE(dlg.chosen());
  EXPECT_EQ(dlg.chosenId(), kFixtureProjectDir);
}

}  // namespace
}  // namespace kx
