// Every command the disk window enables does something the user can see, in each place the
// user can stand: a command found enabled is sent as its button or menu item sends it, and
// something must follow (a task queued, a dialog, box, picker or menu shown, a page asked
// for, the view, the selection or a label edit changed). The upload engine's refusals of an
// item queued twice come with it.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "kx_string_ids.h"
#include "notepad/notepaddlg.h"
#include "tests/win32/ui/livedisk.h"
#include "util/pathparts.h"

namespace kx {
namespace {

using namespace live;

constexpr uint32_t kFriend = 10000;

// Every command of the disk window.
const UINT kAllCommands[] = {
    kCmdBack,          kCmdForward,          kCmdUp,          kCmdRefresh,         kCmdDownload,
    kCmdUploadFiles,   kCmdUploadFolder,     kCmdSearch,      kCmdViewMenu,        kCmdViewTree,
    kCmdViewLargeIcons, kCmdViewSmallIcons,  kCmdViewList,    kCmdHelpMenu,        kCmdHelpPage,
    kCmdUpgrade,       kCmdHomePage,         kCmdUpperChevron, kCmdLowerChevron,   kCmdPlayOnline,
    kCmdSetShare,      kCmdProperties,       kCmdNotepad,     kCmdFavorites,       kCmdMail,
    kCmdPasswordSettings, kCmdDownloadLink,  kCmdPaste,       kCmdDelete,          kCmdRename,
    kCmdNewFolder,     kCmdResume,           kCmdResumeAll,   kCmdPlayerChoice,    kCmdUploadFavorites,
    kCmdDownloadFavorites, kCmdActivatePortrait, kCmdDownloadAlias, kCmdUpgradeAlias, kCmdAbout,
};

// The engines' messages kept instead of shown, so that nothing runs between two calls.
struct KeptPrompts final : IPrompts {
  std::vector<std::string> texts;  // UTF-8
  BoxAnswer ShowMessage(const std::string& text, const std::string&, BoxIcon, BoxButtons buttons) override {
    texts.push_back(Utf8(text));
    return DefaultAnswer(buttons);
  }
  ReplaceAnswer AskReplace(const ReplaceQuestion&) override { return ReplaceAnswer::kCancel; }
  bool AskDiskPassword(std::string*) override { return false; }
  bool OfferUpgrade(const std::string&, const std::string&) override { return false; }
  void ShowPage(const std::string&, const std::string&, int, int) override {}
  bool PickFile(const std::string&, std::string*) override { return false; }
};

class CommandsLive : public LiveDisk {
 protected:
  // What a user could notice after a command.
  struct Seen {
    int tasks = 0;
    size_t paneBoxes = 0;
    size_t boxes = 0;
    size_t dialogs = 0;
    int menus = 0;
    int pickers = 0;
    int pages = 0;
    int organisers = 0;
    int view = 0;
    HTREEITEM selected = nullptr;
    int history = 0;
    bool editing = false;
    bool searchBar = false;
    bool notepad = false;
    bool operator==(const Seen& o) const {
      return tasks == o.tasks && paneBoxes == o.paneBoxes && boxes == o.boxes && dialogs == o.dialogs &&
             menus == o.menus && pickers == o.pickers && pages == o.pages && organisers == o.organisers &&
             view == o.view &&
             selected == o.selected && history == o.history && editing == o.editing && searchBar == o.searchBar &&
             notepad == o.notepad;
    }
  };

  void Watch() {
    player.cancelOthers = true;
    for (CKxDiskOptWnd2* e : {&engines().upload(), &engines().download(), &engines().operation(),
                              &engines().paneEngine()}) {
      e->TaskAdded.Register(
          this, [this](const DiskTask&) { ++tasks; }, marker);
    }
    engines().pickUploads = [this](bool, std::vector<std::string>*) {
      ++pickers;
      return false;
    };
    engines().pickDownloadFolder = [this](std::string*) {
      ++pickers;
      return false;
    };
    // The host's favorites organiser is opened by the plug-in object on the frame's event.
    frame->favoritesCommand.Register(
        this, [this] { ++organisers; }, marker);
    frame->openPage = [this](const std::string&) { ++pages; };
    frame->openBrowseDialog = [this](const std::string&, const std::string&, int, int) { ++pages; };
    // The delete question is answered no: the item stays for the next command.
    box().messageBox = [this](const std::string& text, const std::string&, UINT) {
      paneBoxes.push_back(Utf8(text));
      return IDNO;
    };
  }

  Seen Now() {
    Seen s;
    s.tasks = tasks;
    s.paneBoxes = paneBoxes.size();
    s.boxes = player.boxes.size();
    s.dialogs = player.others.size();
    s.menus = player.menus;
    s.pickers = pickers;
    s.pages = pages;
    s.organisers = organisers;
    s.view = frame->viewMode();
    s.selected = TreeView_GetSelection(tree());
    s.history = box().history().index();
    s.editing = TreeView_GetEditControl(tree()) || ListView_GetEditControl(box().itemList());
    s.searchBar = box().searchBarShown();
    s.notepad = NotepadWindow() != nullptr;
    return s;
  }

  // Label editing a command started ends unchanged, the engines finish, dialogs are gone.
  void Settle() {
    WaitIdle();
    PumpPending();
    if (TreeView_GetEditControl(tree())) TreeView_EndEditLabelNow(tree(), TRUE);
    if (ListView_GetEditControl(box().itemList())) SendMessageA(box().itemList(), LVM_CANCELEDITLABEL, 0, 0);
    // The search bar or notepad a command showed goes again, so that the next command meets the
    // place as it was.
    if (box().searchBarShown()) box().SearchCommand();
    if (HWND pad = NotepadWindow()) ShowWindow(pad, SW_HIDE);
    PumpPending();
  }

  // The notepad's window while it shows.
  HWND NotepadWindow() {
    NotepadLauncher* launcher = engines().notepad();
    CNotepadDlg* pad = launcher ? launcher->notepad() : nullptr;
    return pad && pad->hwnd() && IsWindowVisible(pad->hwnd()) ? pad->hwnd() : nullptr;
  }

  void View(int mode) {
    for (UINT id : {kCmdViewTree, kCmdViewLargeIcons, kCmdViewSmallIcons, kCmdViewList}) {
      if (ViewModeOf(id) == mode && frame->viewMode() != mode) SendMessageA(frame->hwnd(), WM_COMMAND, id, 0);
    }
  }

  // The item by names under a root ("我的文档", "工作资料"), nullptr when missing.
  DiskItem* Own(const std::vector<std::string>& names) {
    DiskItem* at = data().OwnRoot();
    for (const std::string& n : names) {
      DiskItem* next = nullptr;
      for (auto* children : {&at->subDirs, &at->files}) {
        for (auto& c : *children) {
          if (c->name == Gbk(n)) next = c.get();
        }
      }
      if (!next) return nullptr;
      at = next;
    }
    return at;
  }
  // The friend's shared folder, listed.
  DiskItem* FriendFolder() {
    DiskItem* f = data().FindFriendFolder(static_cast<int32_t>(kFriend));
    if (!f) return nullptr;
    if (f->subDirs.empty()) {
      // Opening the friend's node lists the folder.
      TreeView_Expand(tree(), NodeOf(f), TVE_EXPAND);
      PumpUntil([&] {
        DiskItem* again = data().FindFriendFolder(static_cast<int32_t>(kFriend));
        return again && !again->subDirs.empty();
      });
      WaitIdle();
      f = data().FindFriendFolder(static_cast<int32_t>(kFriend));
    }
    return f;
  }
  DiskItem* FriendChild(const std::string& name, bool file) {
    DiskItem* f = FriendFolder();
    if (!f || f->subDirs.empty()) return nullptr;
    DiskItem* shared = f->subDirs.front().get();
    if (!file) return shared->name == Gbk(name) ? shared : nullptr;
    for (auto& c : shared->files) {
      if (c->name == Gbk(name)) return c.get();
    }
    return nullptr;
  }

  // Selects the node of `item` in the tree view, or shows its folder in the list and selects
  // the rows of `rows` there.
  bool SelectNode(DiskItem* item) {
    View(kViewTree);
    if (!item || !NodeOf(item)) return false;
    box().UserSelect(NodeOf(item));
    PumpPending();
    return true;
  }
  bool SelectRows(DiskItem* folder, const std::vector<DiskItem*>& rows) {
    View(kViewList);
    if (!folder || !NodeOf(folder)) return false;
    box().UserSelect(NodeOf(folder));
    HWND list = box().itemList();
    // The list is owner data: its rows are the container's items, in order.
    const std::vector<DiskItem*> shown = box().ListItems();
    int selected = 0;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      const bool take = std::find(rows.begin(), rows.end(), shown[static_cast<size_t>(i)]) != rows.end();
      ListView_SetItemState(list, i, take ? LVIS_SELECTED | LVIS_FOCUSED : 0, LVIS_SELECTED | LVIS_FOCUSED);
      selected += take;
    }
    PumpPending();
    return selected == static_cast<int>(rows.size());
  }

  // A second client's listing of the own disk.
  void ListElsewhere(CKxDiskDataManager* other) {
    CKxDiskOptWnd2 engine;
    engine.Attach(other, core.Get());
    AliveMarker m;
    bool listed = false;
    engine.ListingArrived.Register(
        this,
        [&](int32_t code, const DiskListing& l) {
          if (code == 0) other->ApplyRootListing(l);
          listed = true;
        },
        m);
    engine.QueueRefresh();
    ASSERT_TRUE(PumpUntil([&] { return listed; }));
  }
  std::vector<std::string> TextsElsewhere(CKxDiskDataManager& other, uint32_t dirId) {
    std::vector<std::string> names;
    if (DiskItem* dir = other.FindDir(dirId)) {
      for (auto* children : {&dir->subDirs, &dir->files}) {
        for (auto& c : *children) names.push_back(Utf8(c->name));
      }
    }
    return names;
  }

  int tasks = 0;
  int pickers = 0;
  int pages = 0;
  int organisers = 0;
};

TEST_F(CommandsLive, EveryEnabledCommandDoesSomethingInEveryPlace) {
  SignIn(kUser);
  OpenFrame();
  Open();
  Watch();
  struct Place {
    const char* what;
    std::function<bool()> select;
  };
  const Place places[] = {
      {"the own root", [&] { return SelectNode(data().OwnRoot()); }},
      {"a system folder", [&] { return SelectNode(Own({"我的文档"})); }},
      {"an own folder", [&] { return SelectNode(Own({"我的文档", "工作资料"})); }},
      {"an own file", [&] { return SelectNode(Own({"hello.txt"})); }},
      {"an own file in the list", [&] { return SelectRows(Own({"我的文档", "工作资料"}), {Own({"我的文档", "工作资料", "说明.txt"})}); }},
      {"several items in the list",
       [&] { return SelectRows(data().OwnRoot(), {Own({"hello.txt"}), Own({"我的文档"}), Own({"我的图片"})}); }},
      {"the favorites folder", [&] { return SelectNode(data().FindDir(kFavoritesDirId)); }},
      {"the shared root", [&] { return SelectNode(data().SharedRoot()); }},
      {"a friend's folder", [&] { return SelectNode(FriendChild("共享资料", false)); }},
      {"a friend's file", [&] { return SelectNode(FriendChild("欢迎.txt", true)); }},
      {"a friend's file in the list",
       [&] { return SelectRows(FriendChild("共享资料", false), {FriendChild("欢迎.txt", true)}); }},
      // A file cut, the other folder shown: paste moves it back and forth.
      {"a folder with a file cut for it",
       [&] {
         DiskItem* work = Own({"我的文档", "工作资料"});
         DiskItem* pictures = Own({"我的图片"});
         DiskItem* file = Own({"我的文档", "工作资料", "说明.txt"});
         DiskItem* target = pictures;
         if (!file) {
           file = Own({"我的图片", "说明.txt"});
           target = work;
         }
         if (!file || !SelectNode(file)) return false;
         PressKey(*frame, tree(), 'X', true);
         return SelectNode(target) && frame->QueryCommand(kCmdPaste).enabled;
       }},
      // Both bars hide buttons behind their chevrons.
      {"an own file in a narrow window",
       [&] {
         if (frame->lowerBar().HiddenButtons().empty()) Resize(170, 600);
         return !frame->upperBar().HiddenButtons().empty() && !frame->lowerBar().HiddenButtons().empty() &&
                SelectNode(Own({"hello.txt"}));
       }},
  };
  int tried = 0;
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    for (UINT id : kAllCommands) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(place.select()) << "the place cannot be reached";
      if (!frame->QueryCommand(id).enabled) continue;
      // Choosing the view already shown keeps it, as its check mark says.
      if (ViewModeOf(id) == frame->viewMode()) continue;
      ++tried;
      const Seen before = Now();
      SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
      EXPECT_TRUE(PumpUntil([&] { return !(Now() == before); }, 3000)) << "an enabled command did nothing";
      Settle();
    }
  }
  EXPECT_GT(tried, 50);
}

// The password settings of the lower bar: a first password, which the next sign-in asks for,
// then its removal.
TEST_F(CommandsLive, ThePasswordIsSetAndRemovedFromTheWindow) {
  SignIn(kUser);
  OpenFrame();
  Open();
  constexpr char kNew[] = "kx-pass-1";
  bool removal = false;
  player.custom = [&](HWND dialog) {
    if (!GetDlgItem(dialog, IDC_PASSWORD_NEW)) return false;
    if (removal) {
      SendMessageA(GetDlgItem(dialog, IDC_PASSWORD_UNSET), BM_CLICK, 0, 0);
      SetDlgItemTextA(dialog, IDC_PASSWORD_REMOVE, kNew);
    } else {
      SetDlgItemTextA(dialog, IDC_PASSWORD_NEW, kNew);
      SetDlgItemTextA(dialog, IDC_PASSWORD_AGAIN, kNew);
    }
    Click(dialog, IDC_PASSWORD_OK);
    return true;
  };
  ASSERT_TRUE(frame->QueryCommand(kCmdPasswordSettings).enabled);
  SendMessageA(frame->hwnd(), WM_COMMAND, kCmdPasswordSettings, 0);
  WaitIdle();
  ASSERT_EQ(player.boxes, std::vector<std::string>{"您的网络硬盘已经有了密码保护，请牢记您的密码！"});
  CloseFrame();

  player.passwords = {kNew};
  OpenFrame();
  Open();
  EXPECT_EQ(player.passwordDialogs, 1) << "the disk is protected now";
  EXPECT_FALSE(OwnTexts().empty());
  removal = true;
  player.boxes.clear();
  SendMessageA(frame->hwnd(), WM_COMMAND, kCmdPasswordSettings, 0);
  WaitIdle();
  EXPECT_EQ(player.boxes, std::vector<std::string>{"您的网络硬盘已经取消了密码保护！"});
  CloseFrame();
  player.passwordDialogs = 0;
  OpenFrame();
  Open();
  EXPECT_EQ(player.passwordDialogs, 0);
}

// A remark typed in the properties dialog is kept by the service: a second client lists it.
TEST_F(CommandsLive, ARemarkEditedInThePropertiesIsListedAfterwards) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string remark = Gbk("演示文件的备注");
  player.custom = [&](HWND dialog) {
    if (!GetDlgItem(dialog, IDC_PROP_TAB)) return false;
    HWND page = FindWindowExA(dialog, nullptr, "#32770", nullptr);
    if (!page) return false;
    SetDlgItemTextA(page, IDC_PROP_REMARK, remark.c_str());
    Click(dialog, IDC_PROP_OK);
    return true;
  };
  DiskItem* hello = data().FindByNamePath(data().GetItemPath(data().OwnRoot()) + "hello.txt", true);
  ASSERT_NE(hello, nullptr);
  box().UserSelect(NodeOf(hello));
  ASSERT_TRUE(frame->QueryCommand(kCmdProperties).enabled);
  SendMessageA(frame->hwnd(), WM_COMMAND, kCmdProperties, 0);
  ASSERT_TRUE(PumpUntil([&] { return box().propertiesDialogs().empty() && engines().Idle(); }));
  EXPECT_EQ(hello->remark, remark) << "the window's data has it";

  CKxDiskDataManager other(core.Get(), TempRoot());
  ListElsewhere(&other);
  const DiskItem* there = other.FindByNamePath(other.GetItemPath(other.OwnRoot()) + "hello.txt", true);
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there->remark, remark);
}

// Paste into the folder shown: an own folder cut with Ctrl+X moves there, a friend's file
// copied with Ctrl+C is copied there, the shell's files on the clipboard are uploaded there.
TEST_F(CommandsLive, PasteMovesCopiesAndUploadsIntoTheFolderShown) {
  SignIn(kUser);
  OpenFrame();
  Open();
  MakeFolderElsewhere("搬家");
  Relist();
  ASSERT_NE(OwnChild("搬家"), nullptr);
  const std::string local = TempRoot() + "\\" + Gbk("剪贴板.txt");
  WriteLocal(local, 300, 'p');
  struct Step {
    const char* what;
    std::function<void()> hold;  // selects and holds, or fills the clipboard
    uint32_t into;
    const char* name;  // shown there afterwards
  };
  const Step steps[] = {
      {"cut and paste moves",
       [&] {
         SelectNode(OwnChild("搬家"));
         PressKey(*frame, tree(), 'X', true);
       },
       1, "搬家"},
      {"a friend's file is copied",
       [&] {
         ASSERT_TRUE(SelectNode(FriendChild("欢迎.txt", true)));
         PressKey(*frame, tree(), 'C', true);
       },
       2, "欢迎.txt"},
      {"the shell's files are uploaded", [&] { PutShellFiles(frame->hwnd(), {local}); }, 3, "剪贴板.txt"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.hold();
    ASSERT_TRUE(SelectNode(data().FindDir(step.into)));
    ASSERT_TRUE(frame->QueryCommand(kCmdPaste).enabled);
    PressKey(*frame, tree(), 'V', true);
    WaitIdle();
    EXPECT_TRUE(Contains(TextsOf(data().FindDir(step.into)), step.name));
    CKxDiskDataManager other(core.Get(), TempRoot());
    ListElsewhere(&other);
    EXPECT_TRUE(Contains(TextsElsewhere(other, step.into), step.name)) << "the service has it there";
  }
  EXPECT_EQ(OwnChild("搬家"), nullptr) << "moved away from the root";
  EXPECT_NE(FriendChild("欢迎.txt", true), nullptr) << "the friend keeps the file";
  EmptySystemClipboard(frame->hwnd());
  EXPECT_TRUE(player.boxes.empty()) << player.boxes.front();
}

// Downloads that fail are listed once the batch has ended, in one dialog; "续传(R)" downloads
// the ticked ones again. A download the user stopped is not listed.
TEST_F(CommandsLive, FailedDownloadsAreOfferedForResumptionAfterTheBatch) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string up = TempRoot() + "\\failing";
  CreateDirectoryA(up.c_str(), nullptr);
  const std::vector<std::string> names = {"失败甲.txt", "失败乙.txt", "大文件.bin"};
  std::vector<std::string> locals;
  for (const std::string& n : names) {
    locals.push_back(up + "\\" + Gbk(n));
    WriteLocal(locals.back(), n == "大文件.bin" ? 8 << 20 : 100, 'f');
  }
  engines().upload().UploadPaths(locals, 2, 0);
  WaitIdle();
  std::vector<std::string> paths;
  for (const std::string& n : names) {
    DiskItem* f = data().FindByNamePath(data().GetItemPath(data().FindDir(2)) + Gbk(n), true);
    ASSERT_NE(f, nullptr) << n;
    paths.push_back(data().GetItemPath(f));
  }
  // Another client deletes the two small files; this window still shows them.
  for (int i = 0; i < 2; ++i) {
    Elsewhere([&](CKxDiskOptWnd2& e, CKxDiskDataManager& d) {
      e.QueueDelete(d.GetItemPath(d.FindByNamePath(d.GetItemPath(d.FindDir(2)) + Gbk(names[i]), true)), 0);
    });
  }
  std::vector<int> rows;
  player.custom = [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_DOWNLOAD_ERROR_LIST);
    if (!list) return false;
    rows.push_back(ListView_GetItemCount(list));
    Click(dialog, rows.size() == 1 ? IDC_DOWNLOAD_ERROR_RESUME : IDC_DOWNLOAD_ERROR_CLOSE);
    return true;
  };
  int ended = 0;
  engines().download().TaskStateChanged.Register(
      this, [&](const DiskTask& t) { ended += t.state == kStateFinished; }, marker);
  const std::string down = TempRoot() + "\\fetched";
  CreateDirectoryA(down.c_str(), nullptr);
  engines().download().DownloadPaths({paths[0], paths[1]}, down);
  ASSERT_TRUE(PumpUntil([&] { return rows.size() == 2 && engines().Idle(); }, 60000)) << rows.size();
  EXPECT_EQ(rows, (std::vector<int>{2, 2})) << "one dialog per batch, each with both";
  EXPECT_EQ(ended, 4) << "both were downloaded again after 续传";
  EXPECT_TRUE(engines().failedDownloads().empty());

  // Stopped by the user: no dialog.
  bool stopped = false;
  engines().download().TaskStateChanged.Register(
      this,
      [&](const DiskTask& t) {
        if (t.state == kStateReceiving && !stopped) {
          stopped = true;
          engines().download().StopCurrent();
        }
      },
      marker);
  engines().download().DownloadPaths({paths[2]}, down);
  WaitIdle();
  PumpPending();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(engines().failedDownloads().empty());
}

// A double-clicked file is downloaded into a new folder of the user's temporary folder and
// handed to the shell there.
TEST_F(CommandsLive, ADoubleClickedFileIsDownloadedAndOpened) {
  SignIn(kUser);
  OpenFrame();
  Open();
  std::vector<std::string> opened;
  engines().download().SetShellOpen([&](const std::string& path, bool) {
    opened.push_back(path);
    return true;
  });
  DiskItem* hello = Own({"hello.txt"});
  ASSERT_TRUE(SelectRows(data().OwnRoot(), {hello}));
  const std::vector<DiskItem*> rows = box().ListItems();
  NMITEMACTIVATE nm = {};
  nm.hdr.hwndFrom = box().itemList();
  nm.hdr.idFrom = kIdItemList;
  nm.hdr.code = NM_DBLCLK;
  nm.iItem = static_cast<int>(std::find(rows.begin(), rows.end(), hello) - rows.begin());
  SendMessageA(box().hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&nm));
  ASSERT_TRUE(PumpUntil([&] { return !opened.empty() && engines().Idle(); }, 60000));
  ASSERT_EQ(opened.size(), 1u);
  const std::string temp = data().TempFolder();
  EXPECT_EQ(opened[0].rfind(temp, 0), 0u) << opened[0];
  EXPECT_EQ(GetFileNamePart(opened[0]), "hello.txt");
  EXPECT_EQ(GetFileNamePart(GetParentPath(opened[0])).substr(0, 1), "M");
  std::ifstream in(opened[0], std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "Hello from the demo disk.\r\n");
  EXPECT_TRUE(player.boxes.empty()) << player.boxes.front();
}

// An upload stopped half way stays as an unfinished file; "续传全部" finishes it from the
// local file it came from.
TEST_F(CommandsLive, ResumeAllFinishesAStoppedUpload) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\" + Gbk("半途.bin");
  WriteLocal(local, 12 << 20, 'h');
  bool stopped = false;
  engines().upload().TaskStateChanged.Register(
      this,
      [&](const DiskTask& t) {
        if (t.type == TASK_UPLOAD && t.state == kStateSending && !stopped) {
          stopped = true;
          engines().upload().StopCurrent();
        }
      },
      marker);
  engines().upload().UploadPaths({local}, 3, 0);
  WaitIdle();
  ASSERT_TRUE(stopped);
  const std::string path = data().GetItemPath(data().FindDir(3)) + Gbk("半途.bin");
  DiskItem* file = data().FindByNamePath(path, true);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->attributes & ATTR_PARTIAL);
  SelectNode(data().OwnRoot());
  ASSERT_TRUE(frame->QueryCommand(kCmdResumeAll).enabled);
  SendMessageA(frame->hwnd(), WM_COMMAND, kCmdResumeAll, 0);
  WaitIdle();
  file = data().FindByNamePath(path, true);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->attributes & ATTR_PARTIAL);
  EXPECT_EQ(file->size, 12u << 20);
  EXPECT_FALSE(frame->QueryCommand(kCmdResumeAll).enabled) << "nothing is left to resume";
  EXPECT_TRUE(player.boxes.empty()) << player.boxes.front();
}

// The upload engine asks the window which task works on an item and which upload waits for a
// tree path; what is queued or running already is refused with its own text.
TEST_F(CommandsLive, WhatIsQueuedOrBusyIsNotQueuedAgain) {
  SignIn(kUser);
  OpenFrame();
  Open();
  KeptPrompts kept;
  engines().upload().SetPrompts(&kept);
  engines().operation().SetPrompts(&kept);
  const std::string dir = TempRoot() + "\\twice";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string a = dir + "\\" + Gbk("重复甲.bin");
  const std::string b = dir + "\\" + Gbk("重复乙.txt");
  WriteLocal(a, 4 << 20, 'a');
  WriteLocal(b, 10, 'b');
  // A folder named like a file that waits in the queue.
  const std::string other = TempRoot() + "\\twice2";
  CreateDirectoryA(other.c_str(), nullptr);
  CreateDirectoryA((other + "\\" + Gbk("重复乙.txt")).c_str(), nullptr);
  WriteLocal(other + "\\" + Gbk("重复乙.txt") + "\\inner.txt", 5, 'i');

  CKxDiskOptWnd2& up = engines().upload();
  up.UploadPaths({a, b}, 1, 0);
  ASSERT_NE(up.CurrentTask(), nullptr);
  ASSERT_EQ(up.QueuedCount(), 1u);
  struct Case {
    std::string local;
    std::string text;
  };
  const Case cases[] = {
      {a, Utf8(FillString(kIdsUploadRunningAlready, {Gbk("重复甲.bin")}))},
      {b, Utf8(FillString(kIdsUploadQueuedAlready, {Gbk("重复乙.txt")}))},
      {other + "\\" + Gbk("重复乙.txt"), Utf8(FillString(kIdsUploadDirOverFile, {Gbk("重复乙.txt")}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    kept.texts.clear();
    up.UploadPaths({c.local}, 1, 0);
    EXPECT_EQ(kept.texts, std::vector<std::string>{c.text});
    EXPECT_EQ(up.QueuedCount(), 1u) << "nothing more is queued";
  }
  WaitIdle();
  const std::vector<std::string> texts = TextsOf(data().FindDir(1));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "重复甲.bin"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "重复乙.txt"), 1);

  // A folder being deleted takes no upload.
  kept.texts.clear();
  MakeFolderElsewhere("将删除");
  Relist();
  DiskItem* doomed = OwnChild("将删除");
  ASSERT_NE(doomed, nullptr);
  const uint32_t doomedId = doomed->DirId();
  engines().operation().QueueDelete(data().GetItemPath(doomed), 0);
  ASSERT_NE(engines().operation().CurrentTask(), nullptr);
  up.UploadPaths({b}, doomedId, 0);
  EXPECT_EQ(kept.texts,
            std::vector<std::string>{Utf8(FillString(kIdsItemBusy, {LoadKxString(kIdsDirItemWord), Gbk("将删除")}))});
  EXPECT_EQ(up.CurrentTask(), nullptr);
  WaitIdle();
  EXPECT_EQ(OwnChild("将删除"), nullptr);
}

}  // namespace
}  // namespace kx
