// Download links, online play and portrait activation from the disk window against a real
// kxdiskd (tests/win32/ui/livedisk.h): the link dialog's link fetched over HTTP, a stand-in
// player registered where the player is looked for; a folder shared from the share page; a
// folder's files mailed from the mail dialog, read back from the friend's mailbox.
#include <richedit.h>

#include <regex>
#include <sstream>

#include "platform/records.h"
#include "tests/win32/ui/livedisk.h"
#include "ui/playerstart.h"
#include "ui/propertiesdlg.h"
#include "util/hex.h"

namespace kx {
namespace {

using namespace live;

constexpr uint32_t kPortraitDirId = 22;
constexpr char kPlayerObjectKey[] = "CLSID\\{70c02500-7c6f-11d3-9fb6-00105aa620bb}";
constexpr char kPlayerServerKey[] = "CLSID\\{70c02500-7c6f-11d3-9fb6-00105aa620bb}\\InprocServer32";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// GET of a URL of the service's web server.
bool Fetch(const std::string& url, HttpResponse* response) {
  const std::string rest = url.substr(url.find("//") + 2);
  AccountsAddress address;
  if (!ParseAccountsAddress(rest.substr(0, rest.find('/')), &address)) return false;
  return CreateWinHttpClient(address)->Exchange("GET", rest.substr(rest.find('/')), "", "", response);
}

class ItemsLive : public LiveDisk {
 protected:
  // A folder of the own disk with these local files uploaded into it.
  DiskItem* FolderWith(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    MakeFolderElsewhere(name);
    Relist();
    DiskItem* folder = OwnChild(name);
    if (!folder) return nullptr;
    const std::string local = TempRoot() + "\\" + Gbk(name);
    CreateDirectoryA(local.c_str(), nullptr);
    toUpload.clear();
    for (const auto& [file, bytes] : files) {
      toUpload.push_back(local + "\\" + file);
      std::ofstream(toUpload.back(), std::ios::binary) << bytes;
    }
    box().UserSelect(NodeOf(folder));
    frame->RouteCommand(kCmdUploadFiles);
    WaitIdle();
    return OwnChild(name);
  }
  DiskItem* FileIn(DiskItem* folder, const std::string& name) {
    for (auto& f : folder->files) {
      if (f->name == name) return f.get();
    }
    return nullptr;
  }
  // The operation engine's tasks of a type as they ended, in order.
  void WatchEnded(int32_t type) {
    engines().operation().TaskStateChanged.Register(
        this,
        [this, type](const DiskTask& t) {
          if (t.type == type && t.state == kStateFinished) ended.push_back(t.result);
        },
        marker);
  }
  std::vector<int32_t> ended;
};

TEST_F(ItemsLive, TheSharePageSharesAFolderWithAFriendAndReadsTheServicesListBack) {
  SignIn(kUser);
  uint32_t friendNumber = 0;
  for (const FriendGroupInfo& g : core->Friends()) {
    if (g.id != 2 && g.id != 3 && !g.friends.empty() && !friendNumber) friendNumber = g.friends.front().uin;
  }
  ASSERT_NE(friendNumber, 0u) << "the demo user has a friend";
  OpenFrame();
  Open();
  MakeFolderElsewhere("共享夹");
  Relist();
  DiskItem* folder = OwnChild("共享夹");
  ASSERT_NE(folder, nullptr);
  const uint32_t dirId = folder->DirId();
  WatchEnded(TASK_SET_SHARE_USERS);

  box().UserSelect(NodeOf(folder));
  ASSERT_TRUE(frame->QueryCommand(kCmdSetShare).enabled);
  frame->RouteCommand(kCmdSetShare);
  ASSERT_EQ(box().propertiesDialogs().size(), 1u);
  CPropertiesDlg* dialog = box().propertiesDialogs().back();
  CSharePage* page = dialog->sharePage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(IsWindowVisible(page->hwnd())) << "the share command opens on the page";
  EXPECT_TRUE(page->loaded()) << "a folder not shared has nothing to ask";
  CheckDlgButton(page->hwnd(), IDC_SHARE_ON, BST_CHECKED);
  SendMessageA(page->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_ON, BN_CLICKED), 0);
  ASSERT_NE(page->TreeNodeOf(friendNumber), nullptr);
  TreeView_SelectItem(page->Item(IDC_SHARE_TREE), page->TreeNodeOf(friendNumber));
  SendMessageA(page->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_ADD, BN_CLICKED), 0);
  EXPECT_EQ(page->Chosen(), std::vector<uint32_t>{friendNumber});
  if (const char* shots = std::getenv("KX_TEST_SHOTS")) {
    std::string error;
    EXPECT_TRUE(SaveWindowImage(dialog->hwnd(), std::string(shots) + "\\share-page.bmp", &error, true)) << error;
  }
  SendMessageA(dialog->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PROP_OK, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }, 60000));
  WaitIdle();
  EXPECT_EQ(ended, std::vector<int32_t>{0});

  // The service's list, read by a second properties dialog of the folder, now shared.
  Relist();
  folder = data().FindDir(dirId);
  ASSERT_NE(folder, nullptr);
  EXPECT_NE(folder->attributes & ATTR_SHARED, 0u);
  box().UserSelect(NodeOf(folder));
  frame->RouteCommand(kCmdSetShare);
  ASSERT_EQ(box().propertiesDialogs().size(), 1u);
  page = box().propertiesDialogs().back()->sharePage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return page->loaded(); }, 60000));
  EXPECT_EQ(page->Chosen(), std::vector<uint32_t>{friendNumber});
  EXPECT_EQ(player.boxes, std::vector<std::string>{"设置共享成功！"}) << "the engine's word on the change only";
  SendMessageA(box().propertiesDialogs().back()->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PROP_CANCEL, BN_CLICKED), 0);
}

// The friend's own window beside the user's, in this process: a core signed in as the friend
// and a disk frame of its own, whose protected disk the player opens.
class FriendWindow {
 public:
  FriendWindow(const Service& service, uint32_t uin) {
    core = ComPtr<HostCore>(new HostCore());
    WinHostOptions options;
    options.accounts = service.accounts;
    EXPECT_EQ(RegisterWinServices(core.Get(), options), S_OK);
    auto http = CreateWinHttpClient(service.accounts);
    std::string error;
    signedIn = kx::SignIn(*http, uin, service.passwords.at(uin), core.Get(), &error) == SignInResult::kOk;
    EXPECT_TRUE(signedIn) << error;
    CKxDiskDataManager probe(core.Get(), GetBaseFolder(false));
    DeleteFileA(probe.CacheFilePath().c_str());
    host = NewFrameHost(800, 600);
    frame = new CKxNetDiskFrame(core.Get());
    EXPECT_TRUE(frame->CreateIn(host, 1002));
    frame->openPage = [](const std::string&) {};
    frame->openBrowseDialog = [](const std::string&, const std::string&, int, int) {};
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(host, SW_SHOWNOACTIVATE);
  }
  ~FriendWindow() {
    if (host) {
      frame->DataManager().WaitForPrune();
      DestroyWindow(host);
    }
    core->Shutdown();
  }
  CDiskPaneViewContainer& box() { return frame->paneDialog().container(); }
  DiskEngines& engines() { return static_cast<DiskEngines&>(box().engines()); }
  bool Idle() { return PumpUntil([&] { return !box().busy() && engines().Idle(); }, 60000); }
  // The disk listed again, with the friends' shares; then the sharer's folders.
  bool Refresh(uint32_t sharer) {
    box().OpenDisk();
    if (!Idle()) return false;
    DiskItem* shared = frame->DataManager().FindFriendFolder(static_cast<int32_t>(sharer));
    if (!shared) return true;
    TreeView_Expand(box().tree(), box().NodeOf(shared), TVE_EXPAND);
    return Idle();
  }
  // The folder the sharer shares under that name; null when it is not listed.
  DiskItem* SharedFolder(uint32_t sharer, const std::string& name) {
    if (DiskItem* shared = frame->DataManager().FindFriendFolder(static_cast<int32_t>(sharer))) {
      for (auto& d : shared->subDirs) {
        if (d->name == Gbk(name)) return d.get();
      }
    }
    return nullptr;
  }

  ComPtr<HostCore> core;
  bool signedIn = false;
  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
};

TEST_F(ItemsLive, AFolderSharedFromThePageShowsInTheFriendsWindowUntilTheFriendIsRemoved) {
  constexpr uint32_t kFriend = kProtectedUser;
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string bytes = std::string("shared\0bytes", 12) + std::string(40000, 's');
  DiskItem* folder = FolderWith("给李四", {{"c.bin", bytes}});
  ASSERT_NE(folder, nullptr);
  const uint32_t dirId = folder->DirId();
  WatchEnded(TASK_SET_SHARE_USERS);
  // The share page of the folder, answered by `change` on the page; then OK.
  auto onPage = [&](const std::function<void(CSharePage&)>& change) {
    DiskItem* dir = data().FindDir(dirId);
    ASSERT_NE(dir, nullptr);
    box().UserSelect(NodeOf(dir));
    frame->RouteCommand(kCmdSetShare);
    ASSERT_EQ(box().propertiesDialogs().size(), 1u);
    CPropertiesDlg* dialog = box().propertiesDialogs().back();
    CSharePage* page = dialog->sharePage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page->loaded(); }, 60000));
    change(*page);
    const size_t before = ended.size();
    SendMessageA(dialog->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PROP_OK, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return ended.size() > before; }, 60000));
    WaitIdle();
    EXPECT_EQ(ended.back(), 0);
  };
  onPage([&](CSharePage& page) {
    CheckDlgButton(page.hwnd(), IDC_SHARE_ON, BST_CHECKED);
    SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_ON, BN_CLICKED), 0);
    // Found by typing the friend's number, added with Enter.
    SetDlgItemTextA(page.hwnd(), IDC_SHARE_FIND, std::to_string(kFriend).c_str());
    SendMessageA(page.Item(IDC_SHARE_FIND), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(page.Chosen(), std::vector<uint32_t>{kFriend});
  });

  player.passwords = {kDiskPassword, kDiskPassword};
  FriendWindow other(service, kFriend);
  ASSERT_TRUE(other.signedIn);
  other.frame->ShowFrame(true, true);
  ASSERT_TRUE(other.Idle());
  ASSERT_TRUE(other.Refresh(kUser));
  // Other tests of the run may share more with the friend.
  DiskItem* theirs = other.SharedFolder(kUser, "给李四");
  ASSERT_NE(theirs, nullptr);

  // A file of the share downloaded in the friend's window is the file.
  if (theirs->files.empty()) {
    TreeView_Expand(other.box().tree(), other.box().NodeOf(theirs), TVE_EXPAND);
    ASSERT_TRUE(other.Idle());
    theirs = other.SharedFolder(kUser, "给李四");
    ASSERT_NE(theirs, nullptr);
  }
  ASSERT_EQ(theirs->files.size(), 1u);
  const std::string into = TempRoot() + "\\from-friend";
  CreateDirectoryA(into.c_str(), nullptr);
  DeleteFileA((into + "\\c.bin").c_str());
  other.engines().pickDownloadFolder = [&](std::string* f) {
    *f = into;
    return true;
  };
  other.engines().Download({other.frame->DataManager().GetItemPath(theirs->files.front().get())});
  ASSERT_TRUE(other.Idle());
  ASSERT_TRUE(PumpUntil([&] { return ReadAll(into + "\\c.bin").size() == bytes.size(); }, 60000));
  EXPECT_TRUE(ReadAll(into + "\\c.bin") == bytes) << "byte for byte";

  // The friend removed on the page: the friend's next refresh shows nothing of the user's.
  onPage([&](CSharePage& page) {
    SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_REMOVE_ALL, BN_CLICKED), 0);
    CheckDlgButton(page.hwnd(), IDC_SHARE_ON, BST_UNCHECKED);
    SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHARE_ON, BN_CLICKED), 0);
  });
  EXPECT_TRUE(Contains(player.boxes, "设置共享成功！"));
  EXPECT_TRUE(Contains(player.boxes, "取消共享成功"));
  ASSERT_TRUE(other.Refresh(kUser));
  EXPECT_EQ(other.SharedFolder(kUser, "给李四"), nullptr);
}

TEST_F(ItemsLive, AFoldersFilesMailedFromTheDialogReachTheFriendsMailbox) {
  constexpr uint32_t kFriend = kProtectedUser;  // 李四, in the group "我的好友"
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string bytes = std::string("mail\0bytes", 10) + std::string(50000, 'm');
  DiskItem* folder = FolderWith("邮件夹", {{"a.txt", "alpha\r\n"}, {"b.bin", bytes}});
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->files.size(), 2u);
  WatchEnded(TASK_SEND_MAIL);

  const char* shotsDir = std::getenv("KX_TEST_SHOTS");
  int dialogs = 0;
  player.custom = [&](HWND dialog) {
    if (!GetDlgItem(dialog, IDC_MAIL_RECIPIENTS)) return false;
    ++dialogs;
    SetDlgItemTextA(dialog, IDC_MAIL_RECIPIENTS, (std::to_string(kFriend) + ";").c_str());
    SetDlgItemTextA(dialog, IDC_MAIL_MESSAGE, Gbk("两个文件，请查收。").c_str());
    if (shotsDir) {
      std::string error;
      EXPECT_TRUE(SaveWindowImage(dialog, std::string(shotsDir) + "\\mail-send.bmp", &error, true)) << error;
    }
    Click(dialog, IDOK);
    return true;
  };
  box().UserSelect(NodeOf(folder));
  ASSERT_TRUE(frame->QueryCommand(kCmdMail).enabled);
  frame->RouteCommand(kCmdMail);
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }, 60000));
  WaitIdle();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(ended, std::vector<int32_t>{0});
  EXPECT_EQ(player.boxes, (std::vector<std::string>{"您将把邮件发送给以下好友：\n1  李四(10002)\n\n"
                                                    "按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n",
                                                    "邮件发送成功！"}));

  // The friend's mailbox, as the friend signed in reads it.
  ComPtr<HostCore> other(new HostCore());
  auto http = CreateWinHttpClient(service.accounts);
  std::string error;
  ASSERT_EQ(kx::SignIn(*http, kFriend, service.passwords[kFriend], other.Get(), &error), SignInResult::kOk) << error;
  ComPtr<IKxData> temp;
  std::string valueAdded;
  ASSERT_EQ(other->GetCurrentSysTempData(temp.Put()), S_OK);
  ASSERT_TRUE(ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &valueAdded));
  HttpResponse mailbox;
  ASSERT_TRUE(CreateWinHttpClient(service.accounts)->Exchange("GET", "/api/mail", "", HexText(valueAdded), &mailbox));
  other->Shutdown();
  ASSERT_EQ(mailbox.status, 200) << mailbox.body;
  // The newest mail of this run: from the user, with the message and both files.
  const std::string& body = mailbox.body;
  EXPECT_NE(body.find("\"from\":" + std::to_string(kUser)), std::string::npos) << body;
  EXPECT_NE(body.find("\"message\":\"两个文件，请查收。\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"subject\":\"网络硬盘共享文件\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"name\":\"a.txt\",\"size\":7"), std::string::npos) << body;
  std::smatch url;
  ASSERT_TRUE(std::regex_search(body, url, std::regex("\"name\":\"b\\.bin\",\"size\":50010,\"url\":\"([^\"]+)\"")))
      << body;
  std::string link = url[1];
  if (link.rfind("http", 0) != 0) link = "http://" + service.accounts.host + ":" + std::to_string(service.accounts.port) + link;
  HttpResponse got;
  ASSERT_TRUE(Fetch(link, &got)) << link;
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == bytes) << "the mailed file byte for byte";
}

TEST_F(ItemsLive, TheLinkDialogShowsACopiableLinkThatDownloadsTheFile) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string bytes = std::string("link\0bytes", 10) + std::string(70000, 'k');
  DiskItem* folder = FolderWith("链接", {{"report.bin", bytes}});
  ASSERT_NE(folder, nullptr);
  DiskItem* file = FileIn(folder, "report.bin");
  ASSERT_NE(file, nullptr);
  WatchEnded(TASK_DOWNLOAD_LINK);

  std::string shown;
  std::string clipboard;
  const char* shotsDir = std::getenv("KX_TEST_SHOTS");
  player.custom = [&](HWND dialog) {
    HWND box = GetDlgItem(dialog, IDC_LINK_TEXT);
    if (!box) return false;
    char text[1024] = {};
    GetWindowTextA(box, text, sizeof text);
    shown = text;
    if (shotsDir) {
      std::string error;
      EXPECT_TRUE(SaveWindowImage(dialog, std::string(shotsDir) + "\\download-link.bmp", &error, true)) << error;
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_LINK_COPY, BN_CLICKED), 0);
    if (OpenClipboard(dialog)) {
      if (HANDLE data = GetClipboardData(CF_TEXT)) {
        clipboard = static_cast<const char*>(GlobalLock(data));
        GlobalUnlock(data);
      }
      CloseClipboard();
    }
    // Enter leaves it open; "退出" closes it.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowVisible(dialog));
    Click(dialog, IDC_LINK_EXIT);
    return true;
  };
  box().UserSelect(NodeOf(file));
  ASSERT_TRUE(frame->QueryCommand(kCmdDownloadLink).enabled);
  frame->RouteCommand(kCmdDownloadLink);
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }, 60000));
  WaitIdle();
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(ended, std::vector<int32_t>{0});
  EXPECT_EQ(shown, engines().operation().LastDownloadLink());
  EXPECT_EQ(clipboard, shown);
  HttpResponse got;
  ASSERT_TRUE(Fetch(shown, &got)) << shown;
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == bytes) << "the link serves the file byte for byte";
  EXPECT_TRUE(player.boxes.empty());
}

TEST_F(ItemsLive, AFolderPlaysItsOneMediaFileInTheRegisteredPlayerFoundOnce) {
  HKEY existing = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kPlayerObjectKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
    RegCloseKey(existing);
    GTEST_SKIP() << "a media player is registered in this prefix";
  }
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string standIn(self);
  standIn = standIn.substr(0, standIn.rfind('\\') + 1) + "standin_player.exe";
  RegSetKeyValueA(HKEY_CLASSES_ROOT, kPlayerServerKey, nullptr, REG_SZ, standIn.c_str(),
                  static_cast<DWORD>(standIn.size() + 1));
  struct Unregister {
    ~Unregister() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kPlayerObjectKey); }
  } unregister;
  const std::string record = TempRoot() + "\\standin.txt";
  SetEnvironmentVariableA("KX_STANDIN_RECORD", record.c_str());
  ProcessPlayer().clear();

  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string song = std::string(3000, 's') + "end";
  DiskItem* folder = FolderWith("歌曲", {{"a.MP3", song}, {"b.mov", std::string(500, 'm')}});
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(FileIn(folder, "a.MP3"), nullptr);
  WatchEnded(TASK_PLAY_ONLINE);

  const auto played = [&]() -> std::vector<std::string> {
    std::vector<std::string> lines;
    PumpUntil([&] {
      std::ifstream in(record);
      lines.clear();
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= 2;
    }, 60000);
    DeleteFileA(record.c_str());
    return lines;
  };
  box().UserSelect(NodeOf(folder));
  ASSERT_TRUE(frame->QueryCommand(kCmdPlayOnline).enabled);
  frame->RouteCommand(kCmdPlayOnline);
  std::vector<std::string> lines = played();
  ASSERT_EQ(lines.size(), 2u) << "one argument";
  EXPECT_NE(lines[0].find("\"" + lines[1] + "\""), std::string::npos) << "quoted: " << lines[0];
  const std::string list = ReadAll(lines[1]);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 4), ".asx");
  size_t entries = 0;
  for (size_t at = list.find("<entry>"); at != std::string::npos; at = list.find("<entry>", at + 1)) ++entries;
  EXPECT_EQ(entries, 1u) << "the mov does not play: " << list;
  const size_t href = list.find("href=\"");
  ASSERT_NE(href, std::string::npos) << list;
  const std::string url = list.substr(href + 6, list.find('"', href + 6) - href - 6);
  HttpResponse got;
  ASSERT_TRUE(Fetch(url, &got)) << url;
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == song);

  // The second play uses the player found first, though the record went meanwhile.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kPlayerObjectKey);
  box().UserSelect(NodeOf(FileIn(folder, "a.MP3")));
  frame->RouteCommand(kCmdPlayOnline);
  lines = played();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ProcessPlayer(), standIn);
  WaitIdle();
  EXPECT_EQ(ended, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(player.boxes.empty());

  // Not a media file: the command stays disabled.
  box().UserSelect(NodeOf(FileIn(folder, "b.mov")));
  EXPECT_FALSE(frame->QueryCommand(kCmdPlayOnline).enabled);
  ProcessPlayer().clear();
}

TEST_F(ItemsLive, ThePlayerChoiceIsKeptInTheCacheAndShownAgain) {
  SignIn(kUser);
  OpenFrame();
  Open();
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  ASSERT_TRUE(data().WritePlayerSetting(0, "C:\\players\\earlier.exe"));
  std::vector<std::string> shownPaths;
  bool untick = false;
  player.custom = [&](HWND dialog) {
    if (!GetDlgItem(dialog, IDC_PLAYER_PATH)) return false;
    char text[MAX_PATH] = {};
    GetDlgItemTextA(dialog, IDC_PLAYER_PATH, text, sizeof text);
    shownPaths.push_back(text);
    SetDlgItemTextA(dialog, IDC_PLAYER_PATH, self);
    if (untick) CheckDlgButton(dialog, IDC_PLAYER_NO_ASK, BST_UNCHECKED);
    Click(dialog, IDOK);
    return true;
  };
  ASSERT_TRUE(frame->QueryCommand(kCmdPlayerChoice).enabled);
  for (bool unticked : {false, true}) {
    untick = unticked;
    frame->RouteCommand(kCmdPlayerChoice);
    uint32_t askAgain = 7;
    std::string program;
    ASSERT_TRUE(data().ReadPlayerSetting(&askAgain, &program));
    EXPECT_EQ(program, self);
    EXPECT_EQ(askAgain, unticked ? 1u : 0u);
  }
  EXPECT_EQ(shownPaths, (std::vector<std::string>{"C:\\players\\earlier.exe", self}));
  EXPECT_TRUE(ProcessPlayer().empty()) << "playing does not read the choice";
}

TEST_F(ItemsLive, APortraitFileIsActivatedFromTheWindowWithoutAMessage) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, 'p');
  const std::string local = TempRoot() + "\\face.png";
  std::ofstream(local, std::ios::binary) << png;
  DiskItem* portraits = data().FindDir(kPortraitDirId);
  ASSERT_NE(portraits, nullptr);
  toUpload = {local};
  box().UserSelect(NodeOf(portraits));
  frame->RouteCommand(kCmdUploadFiles);
  WaitIdle();
  portraits = data().FindDir(kPortraitDirId);
  DiskItem* face = FileIn(portraits, "face.png");
  ASSERT_NE(face, nullptr);
  WatchEnded(TASK_ACTIVATE_PORTRAIT);
  box().UserSelect(NodeOf(face));
  ASSERT_TRUE(frame->QueryCommand(kCmdActivatePortrait).enabled);
  frame->RouteCommand(kCmdActivatePortrait);
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }, 60000));
  WaitIdle();
  EXPECT_EQ(ended, std::vector<int32_t>{0});
  EXPECT_TRUE(player.boxes.empty());
  EXPECT_TRUE(paneBoxes.empty());
}

}  // namespace
}  // namespace kx
