// The disk window against a real kxdiskd, signed in through kxhost's services: the frame's pane
// dialog and container with their real engines, read back from the controls. The service is
// started beside this program by scripts/with-kxdiskd, which names it in the environment;
// without one the suite is skipped. A timer plays the user at the engines' dialogs.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/messagetext.h"
#include "host/accounts.h"
#include "host/hostcore.h"
#include "host/win32/hostservices.h"
#include "host/win32/screenshot.h"
#include "host/win32/winhttpclient.h"
#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "protocol/settings.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/panecontrols.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/statusrules.h"
#include "util/files.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr uint32_t kUser = 10001;
constexpr uint32_t kProtectedUser = 10002;
constexpr char kDiskPassword[] = "disk-pw-7";

struct Service {
  std::string diskHost;
  AccountsAddress accounts;
  std::map<uint32_t, std::string> passwords;
};

// The service scripts/with-kxdiskd started, with the demo accounts' passwords.
bool FindService(Service* s) {
  const char* host = std::getenv("KX_TEST_DISK_HOST");
  const char* accounts = std::getenv("KX_TEST_ACCOUNTS");
  const char* file = std::getenv("KX_TEST_DEMO_ACCOUNTS");
  if (!host || !accounts || !file || !ParseAccountsAddress(accounts, &s->accounts)) return false;
  s->diskHost = host;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string uin, password;
    if (std::getline(fields, uin, '\t') && std::getline(fields, password, '\t')) {
      s->passwords[static_cast<uint32_t>(std::strtoul(uin.c_str(), nullptr, 10))] = password;
    }
  }
  return s->passwords.count(kUser) && s->passwords.count(kProtectedUser);
}

// The user at the dialogs of this thread: the replace question gets `replaceAnswer`, the disk
// password the next of `passwords` (none left: cancel), a message box its first button.
struct DialogPlayer {
  int replaceAnswer = IDC_REPLACE_ALL;
  std::vector<std::string> passwords;
  int replaceDialogs = 0;
  int passwordDialogs = 0;
  std::vector<std::string> replaceTexts;  // the last replace dialog: labels and boxes, in order (GBK)
  std::vector<std::string> boxes;         // UTF-8
};
DialogPlayer* g_player = nullptr;
constexpr char kAnsweredProp[] = "KxTestAnswered";

void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

BOOL CALLBACK AnswerDialog(HWND dialog, LPARAM) {
  char cls[32] = {};
  GetClassNameA(dialog, cls, sizeof cls);
  if (std::string(cls) != "#32770" || !IsWindowVisible(dialog) || GetPropA(dialog, kAnsweredProp)) return TRUE;
  DialogPlayer& p = *g_player;
  if (GetDlgItem(dialog, IDC_REPLACE_ALL)) {
    ++p.replaceDialogs;
    p.replaceTexts.clear();
    for (int id : {IDC_REPLACE_LABEL_FROM, IDC_REPLACE_TEXT_FROM, IDC_REPLACE_LABEL_TO, IDC_REPLACE_TEXT_TO}) {
      char text[512] = {};
      GetDlgItemTextA(dialog, id, text, sizeof text);
      p.replaceTexts.push_back(text);
    }
    Click(dialog, p.replaceAnswer);
  } else if (GetDlgItem(dialog, IDC_DISK_PASSWORD_EDIT)) {
    const size_t n = static_cast<size_t>(p.passwordDialogs++);
    if (n < p.passwords.size()) {
      SetDlgItemTextA(dialog, IDC_DISK_PASSWORD_EDIT, p.passwords[n].c_str());
      Click(dialog, IDOK);
    } else {
      Click(dialog, IDCANCEL);
    }
  } else if (GetDlgItem(dialog, 0xFFFF) && (GetDlgItem(dialog, IDOK) || GetDlgItem(dialog, IDYES))) {
    char text[512] = {};
    GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);
    p.boxes.push_back(Utf8(text));
    Click(dialog, GetDlgItem(dialog, IDOK) ? IDOK : IDNO);
  } else {
    return TRUE;
  }
  SetPropA(dialog, kAnsweredProp, reinterpret_cast<HANDLE>(1));
  return TRUE;
}

void CALLBACK PlayUser(HWND, UINT, UINT_PTR, DWORD) {
  if (g_player) EnumThreadWindows(GetCurrentThreadId(), AnswerDialog, 0);
}

std::string TempRoot() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "kxlive" + std::to_string(GetCurrentProcessId());
}

void WriteLocal(const std::string& path, size_t size, char fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << std::string(size, fill);
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class LiveDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    found = FindService(&service);
    if (found) SetDiscoveryHost(service.diskHost);
    CreateDirectoryA(TempRoot().c_str(), nullptr);
  }

  void SetUp() override {
    if (!found) GTEST_SKIP() << "no storage service: run by scripts/with-kxdiskd";
    g_player = &player;
    timer = SetTimer(nullptr, 0, 20, PlayUser);
  }

  void TearDown() override {
    CloseFrame();
    if (timer) KillTimer(nullptr, timer);
    g_player = nullptr;
    if (core) core->Shutdown();
    core.Reset();
  }

  // Signs in; the first time for a user in this run, a cache file of an earlier run goes.
  void SignIn(uint32_t uin) {
    core = ComPtr<HostCore>(new HostCore());
    WinHostOptions options;
    options.accounts = service.accounts;
    ASSERT_EQ(RegisterWinServices(core.Get(), options), S_OK);
    auto http = CreateWinHttpClient(service.accounts);
    std::string error;
    ASSERT_EQ(kx::SignIn(*http, uin, service.passwords[uin], core.Get(), &error), SignInResult::kOk) << error;
    static std::set<uint32_t> cleared;
    if (cleared.insert(uin).second) {
      CKxDiskDataManager probe(core.Get(), GetBaseFolder(false));
      DeleteFileA(probe.CacheFilePath().c_str());
    }
  }

  void OpenFrame(int cx = 1024, int cy = 768) {
    host = NewFrameHost(cx, cy);
    ASSERT_NE(host, nullptr);
    frame = new CKxNetDiskFrame(core.Get());
    ASSERT_TRUE(frame->CreateIn(host, 1001));
    frame->openPage = [](const std::string&) {};
    frame->openBrowseDialog = [](const std::string&, const std::string&, int, int) {};
    Resize(cx, cy);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    box().messageBox = [this](const std::string& text, const std::string&, UINT) {
      paneBoxes.push_back(Utf8(text));
      return IDYES;
    };
    engines().pickUploads = [this](bool, std::vector<std::string>* paths) {
      *paths = toUpload;
      return !paths->empty();
    };
    listings = 0;
    engines().upload().Center().ListingResult.Register(
        this, [this](uint32_t, const DiskListing&) { ++listings; }, marker);
  }

  void CloseFrame() {
    if (!host) return;
    frame->DataManager().WaitForPrune();
    DestroyWindow(host);  // frees the frame, its engines with it
    host = nullptr;
    frame = nullptr;
  }

  void Resize(int cx, int cy) {
    SetWindowPos(host, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    PumpPending();
  }

  // The first show opens the disk; then the sharing friends and whatever followed.
  void Open() {
    frame->ShowFrame(true, true);
    ASSERT_TRUE(PumpUntil([&] { return !box().busy(); }));
    WaitIdle();
  }
  void WaitIdle() {
    ASSERT_TRUE(PumpUntil([&] { return engines().Idle(); }, 60000));
  }

  // A second client of the same user changes the disk: `change` queues one task on its engine.
  void Elsewhere(const std::function<void(CKxDiskOptWnd2&, CKxDiskDataManager&)>& change) {
    CKxDiskDataManager other(core.Get(), TempRoot());
    CKxDiskOptWnd2 engine;
    engine.Attach(&other, core.Get());
    AliveMarker m;
    int ended = 0;
    int32_t result = -1;
    engine.ListingArrived.Register(
        this,
        [&](int32_t code, const DiskListing& l) {
          if (code == 0) other.ApplyRootListing(l);
        },
        m);
    engine.TaskStateChanged.Register(
        this,
        [&](const DiskTask& t) {
          if (t.state != kStateFinished) return;
          ++ended;
          result = t.result;
        },
        m);
    engine.QueueRefresh();
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; }));
    change(engine, other);
    ASSERT_TRUE(PumpUntil([&] { return ended == 2; }));
    ASSERT_EQ(result, 0);
  }
  void MakeFolderElsewhere(const std::string& name) {
    Elsewhere([&](CKxDiskOptWnd2& e, CKxDiskDataManager& d) { e.QueueMakeDir(d.GetItemPath(d.OwnRoot()), Gbk(name)); });
  }
  // The disk listed again on a new session, which brings the new disk stamp.
  void Relist() {
    engines().upload().Center().CloseSession();
    PressKey(*frame, tree(), VK_F5);
    ASSERT_TRUE(PumpUntil([&] { return !box().busy(); }));
    WaitIdle();
  }

  CDiskPaneDialog& pane() { return frame->paneDialog(); }
  CDiskPaneViewContainer& box() { return pane().container(); }
  DiskEngines& engines() { return static_cast<DiskEngines&>(box().engines()); }
  CKxDiskDataManager& data() { return frame->DataManager(); }
  HWND tree() { return box().tree(); }
  HTREEITEM NodeOf(const DiskItem* item) { return box().NodeOf(item); }
  std::vector<std::string> OwnTexts() { return ChildTexts(tree(), NodeOf(data().OwnRoot())); }
  std::vector<std::string> TextsOf(DiskItem* dir) { return ChildTexts(tree(), NodeOf(dir)); }
  DiskItem* OwnChild(const std::string& name) {
    return data().FindByNamePath(data().GetItemPath(data().OwnRoot()) + Gbk(name), false);
  }
  std::string UploadRowText() {
    char text[256] = {};
    GetDlgItemTextA(pane().statusPanel().row(TransferKind::kUpload).hwnd(), IDC_ROW_TEXT, text, sizeof text);
    return Utf8(text);
  }
  bool UploadRowShown() { return IsWindowVisible(pane().statusPanel().row(TransferKind::kUpload).hwnd()) != FALSE; }

  static bool found;
  static Service service;
  ComPtr<HostCore> core;
  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  DialogPlayer player;
  UINT_PTR timer = 0;
  AliveMarker marker;
  int listings = 0;
  std::vector<std::string> paneBoxes;
  std::vector<std::string> toUpload;
};

bool LiveDisk::found = false;
Service LiveDisk::service;

TEST_F(LiveDisk, TheFirstOpenListsTheSecondDrawsFromTheCacheAndF5ListsAgain) {
  SignIn(kUser);
  OpenFrame();
  Open();
  EXPECT_EQ(listings, 1);
  EXPECT_FALSE(pane().MessageShown()) << Utf8(pane().MessageText());
  const std::vector<std::string> first = OwnTexts();
  for (const char* name : {"我的文档", "我的图片", "我的多媒体"}) EXPECT_TRUE(Contains(first, name)) << name;
  EXPECT_EQ(Utf8(pane().AddressText()), "我的网络硬盘:\\");
  const std::vector<std::string> friends = TextsOf(data().SharedRoot());
  EXPECT_TRUE(std::any_of(friends.begin(), friends.end(), [](const std::string& t) {
    return t.find("公共资源") != std::string::npos;
  })) << "the sharing friends fill the shared root";

  CloseFrame();
  OpenFrame();
  Open();
  EXPECT_EQ(listings, 0) << "an unchanged disk stamp draws the tree from the cache file";
  EXPECT_EQ(OwnTexts(), first);

  // Another client adds a folder; the next session brings the new stamp, and F5 lists.
  MakeFolderElsewhere("别处新建");
  Relist();
  EXPECT_EQ(listings, 1);
  EXPECT_TRUE(Contains(OwnTexts(), "别处新建"));
  EXPECT_TRUE(paneBoxes.empty()) << paneBoxes.front();
}

TEST_F(LiveDisk, NewFolderRenameAndDeleteChangeTheTreeWhenTheEngineHasDone) {
  SignIn(kUser);
  OpenFrame();
  Open();
  box().UserSelect(NodeOf(data().OwnRoot()));
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* shown;   // a child of the own root afterwards
    const char* absent;  // not one any more
  };
  const Step steps[] = {
      {"new folder: its node takes label editing",
       [&] {
         frame->RouteCommand(kCmdNewFolder);
         ASSERT_TRUE(PumpUntil([&] { return TreeView_GetEditControl(tree()) != nullptr; }));
       },
       "新建文件夹", nullptr},
      {"the typed name is sent as a rename",
       [&] {
         SetWindowTextA(TreeView_GetEditControl(tree()), Gbk("甲方案").c_str());
         TreeView_EndEditLabelNow(tree(), FALSE);
         WaitIdle();
       },
       "甲方案", "新建文件夹"},
      {"delete, answered yes",
       [&] {
         box().UserSelect(NodeOf(OwnChild("甲方案")));
         frame->RouteCommand(kCmdDelete);
         WaitIdle();
       },
       nullptr, "甲方案"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const std::vector<std::string> texts = OwnTexts();
    if (step.shown) {
      EXPECT_TRUE(Contains(texts, step.shown));
      EXPECT_NE(OwnChild(step.shown), nullptr) << "the data manager has it too";
    }
    if (step.absent) {
      EXPECT_FALSE(Contains(texts, step.absent));
      EXPECT_EQ(OwnChild(step.absent), nullptr);
    }
  }
  EXPECT_EQ(paneBoxes.size(), 1u) << "only the delete question";
}

// The service refuses an edit of a folder another client deleted: the tree keeps it and says so.
TEST_F(LiveDisk, AnEditTheServiceRefusesLeavesTheTreeAndSaysWhy) {
  SignIn(kUser);
  OpenFrame();
  Open();
  MakeFolderElsewhere("丙方案");
  Relist();
  ASSERT_NE(OwnChild("丙方案"), nullptr);
  Elsewhere([](CKxDiskOptWnd2& e, CKxDiskDataManager& d) {
    e.QueueDelete(d.GetItemPath(d.FindByNamePath(d.GetItemPath(d.OwnRoot()) + Gbk("丙方案"), false)), 0);
  });
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* box;  // the last box the pane showed
  };
  const Case cases[] = {
      {"rename",
       [&] {
         box().UserSelect(NodeOf(OwnChild("丙方案")));
         frame->RouteCommand(kCmdRename);
         ASSERT_TRUE(PumpUntil([&] { return TreeView_GetEditControl(tree()) != nullptr; }));
         SetWindowTextA(TreeView_GetEditControl(tree()), Gbk("丁方案").c_str());
         TreeView_EndEditLabelNow(tree(), FALSE);
         EXPECT_TRUE(Contains(OwnTexts(), "丁方案")) << "the label takes the name at once";
         WaitIdle();
       },
       "重命名失败！"},
      {"delete",
       [&] {
         box().UserSelect(NodeOf(OwnChild("丙方案")));
         frame->RouteCommand(kCmdDelete);
         WaitIdle();
       },
       "删除目录“丙方案” 失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    paneBoxes.clear();
    c.act();
    ASSERT_FALSE(paneBoxes.empty());
    EXPECT_EQ(paneBoxes.back(), c.box);
    EXPECT_TRUE(Contains(OwnTexts(), "丙方案"));
    EXPECT_FALSE(Contains(OwnTexts(), "丁方案"));
    EXPECT_NE(OwnChild("丙方案"), nullptr);
  }
}

TEST_F(LiveDisk, UploadingAFolderShowsItsRowsAndTheSummary) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string folder = TempRoot() + "\\" + Gbk("上传目录");
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\" + Gbk("子目录")).c_str(), nullptr);
  WriteLocal(folder + "\\" + Gbk("一.txt"), 6 << 20, 'a');
  WriteLocal(folder + "\\" + Gbk("二.txt"), 100, 'b');
  WriteLocal(folder + "\\" + Gbk("子目录") + "\\" + Gbk("三.txt"), 0, 'c');
  toUpload = {folder};

  // Each event's listener runs before the panel's: it reads what the event before left.
  std::vector<std::string> rows;
  auto record = [&] {
    const std::string text = UploadRowText();
    if (!text.empty() && (rows.empty() || rows.back() != text)) rows.push_back(text);
  };
  engines().upload().TaskStateChanged.Register(
      this, [&](const DiskTask&) { record(); }, marker);
  // Screenshots for a person to look at, when asked for.
  const char* shotsDir = std::getenv("KX_TEST_SHOTS");
  const std::string shots = shotsDir ? shotsDir : "";
  bool shot = false;
  box().UserSelect(NodeOf(data().OwnRoot()));
  frame->RouteCommand(kCmdUploadFolder);
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!shots.empty() && !shot && UploadRowText().find('%') != std::string::npos) {
          // The window during the transfer, at both sizes.
          shot = true;
          std::string error;
          for (const SIZE size : {SIZE{300, 600}, SIZE{1024, 768}}) {
            // Laid out and painted at once, before the transfer moves on.
            SetWindowPos(host, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(frame->hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            const std::string name = "\\transfer-" + std::to_string(size.cx) + "x" + std::to_string(size.cy) + ".bmp";
            EXPECT_TRUE(SaveWindowImage(host, shots + name, &error)) << error;
          }
          Resize(1024, 768);
        }
        return engines().Idle();
      },
      60000));
  record();

  const std::string summary = Utf8(FillString(kIdsUploadOk, {"3"}));
  EXPECT_TRUE(UploadRowShown());
  EXPECT_EQ(UploadRowText(), summary);
  EXPECT_TRUE(Contains(rows, Utf8(FillString(kIdsCreatingFile, {Gbk("一.txt")})))) << rows.size();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
    return r.rfind("一.txt:", 0) == 0 && r.find("%") != std::string::npos;
  })) << "the progress of the large file";
  DiskItem* uploaded = OwnChild("上传目录");
  ASSERT_NE(uploaded, nullptr);
  EXPECT_EQ(TextsOf(uploaded), (std::vector<std::string>{"子目录", "一.txt", "二.txt"}));
  EXPECT_EQ(TextsOf(uploaded->subDirs.front().get()), std::vector<std::string>{"三.txt"});
  ASSERT_TRUE(PumpUntil([&] { return !UploadRowShown(); })) << "the summary hides on its timer";
  EXPECT_TRUE(player.boxes.empty()) << player.boxes.front();
}

// An upload another messenger component asked for reports to it through the frame with its
// cookie, and the upload engine's state is what its sink reads.
TEST_F(LiveDisk, ARequestedUploadReportsToTheFrame) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\" + Gbk("请求.bin");
  WriteLocal(local, 3 << 20, 'r');
  constexpr uint32_t kCookie = 77;
  std::vector<std::pair<int32_t, uint32_t>> notes;
  UploadEngineState during;
  frame->taskNotify.Register(
      this,
      [&](int32_t kind, uint32_t cookie) {
        notes.emplace_back(kind, cookie);
        if (kind == kTaskNotifyProgress) during = frame->UploadEngine();
      },
      marker);
  engines().upload().UploadPaths({local}, 1, kCookie);
  WaitIdle();
  // A success ends with the whole file reported as progress; only a failure reports an end.
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), std::make_pair(kTaskNotifyProgress, kCookie));
  EXPECT_TRUE(std::all_of(notes.begin(), notes.end(), [&](const auto& n) { return n.second == kCookie; }));
  EXPECT_EQ(during.filePath, local);
  EXPECT_EQ(during.bytesTotal, 3u << 20);
  EXPECT_EQ(during.bytesDone, 3u << 20);
  EXPECT_EQ(frame->UploadEngine().resultCode, 0);
  EXPECT_TRUE(player.boxes.empty()) << "a requested task shows no box";
}

// A request for a kind that has a named folder in 我的文档: the folder is made once, then the
// file goes into it, reported with the requester's cookie.
TEST_F(LiveDisk, AnExternalRequestMakesItsFolderAndUploadsIntoIt) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\" + Gbk("备份.dat");
  WriteLocal(local, 1000, 'k');
  std::vector<uint32_t> cookies;
  frame->taskNotify.Register(
      this, [&](int32_t, uint32_t cookie) { cookies.push_back(cookie); }, marker);
  const int32_t kBackupKind = -8;
  frame->AddUploadRequest({local}, &kBackupKind, 91);
  ASSERT_TRUE(PumpUntil([&] { return frame->Requests().Empty() && engines().Idle(); }, 60000));
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  const std::vector<std::string> texts = TextsOf(documents);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "数据备份"), 1);
  DiskItem* backup = data().FindByNamePath(data().GetItemPath(documents) + Gbk("数据备份"), false);
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(TextsOf(backup), std::vector<std::string>{"备份.dat"});
  ASSERT_FALSE(cookies.empty());
  EXPECT_TRUE(std::all_of(cookies.begin(), cookies.end(), [](uint32_t c) { return c == 91; }));
  EXPECT_TRUE(TreeView_GetEditControl(tree()) == nullptr) << "a requested folder is not edited";
}

TEST_F(LiveDisk, ReplacingThreeFilesAsksOnceWithAllAndForEachWithNo) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\three";
  CreateDirectoryA(local.c_str(), nullptr);
  const std::vector<std::string> names = {"替换一.txt", "替换二.txt", "替换三.txt"};
  toUpload.clear();
  for (const std::string& n : names) {
    toUpload.push_back(local + "\\" + Gbk(n));
    WriteLocal(toUpload.back(), 10, 'x');
  }
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  box().UserSelect(NodeOf(documents));
  frame->RouteCommand(kCmdUploadFiles);
  WaitIdle();
  ASSERT_EQ(player.replaceDialogs, 0);

  struct Case {
    int answer;
    size_t newSize;
    int dialogs;         // replace questions asked
    uint32_t sizeAfter;  // of each file on the disk
  };
  const Case cases[] = {{IDC_REPLACE_ALL, 20, 1, 20}, {IDC_REPLACE_NO, 30, 3, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    player.replaceAnswer = c.answer;
    player.replaceDialogs = 0;
    for (const std::string& path : toUpload) WriteLocal(path, c.newSize, 'y');
    frame->RouteCommand(kCmdUploadFiles);
    WaitIdle();
    EXPECT_EQ(player.replaceDialogs, c.dialogs);
    const std::vector<std::string> texts = TextsOf(data().FindDir(1));
    for (const std::string& n : names) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), n), 1) << n;
      const DiskItem* f = data().FindByNamePath(data().GetItemPath(data().FindDir(1)) + Gbk(n), true);
      ASSERT_NE(f, nullptr) << n;
      EXPECT_EQ(f->size, c.sizeAfter) << n;
    }
  }
}

// The local file is smaller and older than the disk's, so that neither can pass for the other.
TEST_F(LiveDisk, TheDownloadReplaceDialogShowsTheLocalFileAndTheDisksEachUnderItsLabel) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string source = TempRoot() + "\\" + Gbk("下载替换");
  CreateDirectoryA(source.c_str(), nullptr);
  WriteLocal(source + "\\changed.txt", 8, 'd');
  toUpload = {source + "\\changed.txt"};
  box().UserSelect(NodeOf(data().FindDir(1)));
  frame->RouteCommand(kCmdUploadFiles);
  WaitIdle();
  const DiskItem* item = data().FindByNamePath(data().GetItemPath(data().FindDir(1)) + "changed.txt", true);
  ASSERT_NE(item, nullptr);
  const std::string treePath = data().GetItemPath(item);
  ASSERT_EQ(item->size, 8u);

  const std::string back = TempRoot() + "\\back";
  CreateDirectoryA(back.c_str(), nullptr);
  const std::string local = back + "\\changed.txt";
  WriteLocal(local, 6, 'l');
  const time_t localTime = static_cast<time_t>(item->modifyTime) - 3600;
  {
    HANDLE h = CreateFileA(local.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ULARGE_INTEGER t;
    t.QuadPart = static_cast<unsigned long long>(localTime) * 10000000ULL + 116444736000000000ULL;
    const FILETIME ft = {t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  engines().pickDownloadFolder = [&](std::string* folder) {
    *folder = back;
    return true;
  };
  const std::string timeLine = Gbk(" \r\n修改时间： ");
  const std::vector<std::string> shown = {
      Gbk("是否将系统磁盘中的文件"), "6 Byte(6" + Gbk(" 字节)") + timeLine + FormatDateTime(localTime) + " ",
      Gbk("替换为网络硬盘中的文件"), "8 Byte(8" + Gbk(" 字节)") + timeLine + FormatDateTime(item->modifyTime) + " "};
  struct Case {
    int answer;
    size_t sizeAfter;
  };
  for (const Case& c : {Case{IDC_REPLACE_NO, 6}, Case{IDC_REPLACE_YES, 8}}) {
    SCOPED_TRACE(c.answer);
    player.replaceAnswer = c.answer;
    player.replaceDialogs = 0;
    engines().Download({treePath});
    WaitIdle();
    EXPECT_EQ(player.replaceDialogs, 1) << treePath << " " << (player.boxes.empty() ? "" : player.boxes.back());
    EXPECT_EQ(player.replaceTexts, shown);
    std::ifstream in(local, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), c.sizeAfter);
  }
}

TEST_F(LiveDisk, AProtectedDiskAsksForItsPassword) {
  SignIn(kProtectedUser);
  OpenFrame();
  Open();
  uint32_t changed = 0xFFFFFFFFu;
  engines().upload().Center().PasswordChangeResult.Register(
      this, [&](uint32_t r, int) { changed = r; }, marker);
  engines().upload().Passwords().SetNewPassword(kDiskPassword);
  ASSERT_TRUE(engines().upload().Center().ChangePassword());
  ASSERT_TRUE(PumpUntil([&] { return changed != 0xFFFFFFFFu; }));
  ASSERT_EQ(changed, 0u);
  CloseFrame();

  struct Case {
    std::vector<std::string> typed;
    int dialogs;
    bool filled;  // the own root shows its folders
  };
  const Case cases[] = {{{"wrong", kDiskPassword}, 2, true}, {{}, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    player.passwords = c.typed;
    player.passwordDialogs = 0;
    OpenFrame();
    Open();
    EXPECT_EQ(player.passwordDialogs, c.dialogs);
    EXPECT_EQ(!OwnTexts().empty(), c.filled);
    if (!c.filled) {
      EXPECT_EQ(Utf8(pane().MessageText()), Utf8(LoadKxString(kIdsRefreshFailedRetry)));
    }
    CloseFrame();
  }
}

// The disk search against the service: a friend's folder never opened is listed first and
// walked when its listing has arrived; the own disk gives every item its tree holds.
TEST_F(LiveDisk, ASearchOfTheSharesListsAFriendsUnopenedFolderThenWalksItAndTheOwnDiskGivesEveryItem) {
  SignIn(kUser);
  OpenFrame();
  Open();
  DiskItem* common = data().FindFriendFolder(static_cast<int32_t>(kPublicResourceUin));
  ASSERT_NE(common, nullptr);
  ASSERT_TRUE(common->subDirs.empty() && common->files.empty()) << "never opened yet";
  const std::string address = Utf8(pane().AddressText());
  CSearchBar& bar = pane().searchBar();
  auto search = [&](const char* text, int scope) {
    bar.SetItemText(1511, Gbk(text));
    SendMessageA(bar.Item(1020), CB_SETCURSEL, scope, 0);
    bar.OnEnter();
    return PumpUntil([&] { return bar.state() == CSearchBar::kFinished; }, 60000);
  };
  auto rows = [&] {
    std::vector<std::string> texts;
    HWND list = box().searchList();
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[260] = {};
      ListView_GetItemText(list, i, 0, text, sizeof text);
      texts.push_back(Utf8(text));
    }
    return texts;
  };
  frame->RouteCommand(kCmdSearch);
  ASSERT_TRUE(search("欢迎", 2));
  EXPECT_TRUE(Contains(rows(), "欢迎.txt")) << "the folder was listed, then walked";
  EXPECT_FALSE(common->files.empty() && common->subDirs.empty());
  char count[64] = {};
  GetDlgItemTextA(bar.hwnd(), 1519, count, sizeof count);
  EXPECT_EQ(Utf8(count), "找到" + std::to_string(rows().size()) + "个结果。");

  bar.RunCommand();
  ASSERT_TRUE(search("*.*", 1));
  size_t items = 0;
  ForEachInSubtree(data().OwnRoot(), [&](DiskItem*) { ++items; });
  EXPECT_EQ(rows().size(), items) << "every item of the own disk, its root included";
  EXPECT_FALSE(box().Searching());

  frame->RouteCommand(kCmdSearch);
  PumpPending();
  EXPECT_TRUE(IsWindowVisible(tree()));
  EXPECT_FALSE(IsWindowVisible(box().searchList()));
  EXPECT_EQ(Utf8(pane().AddressText()), address);
}

}  // namespace
}  // namespace kx
