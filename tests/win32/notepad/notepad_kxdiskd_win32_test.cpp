// The notepad on the disk window's real engines against a kxdiskd that scripts/with-kxdiskd
// starts: a new note lands in "网络记事本" under the day's name and opens again from the list.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/accounts.h"
#include "host/hostcore.h"
#include "host/win32/hostservices.h"
#include "host/win32/winhttpclient.h"
#include "model/diskdatamanager.h"
#include "notepad/disknotepad.h"
#include "platform/textcodec.h"
#include "protocol/settings.h"
#include "res/ui_ids.h"
#include "tests/win32/support/demoservice.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/panecontainer.h"
#include "ui/panedialog.h"

namespace kx {
namespace {

// Runs the notepad inside a complete disk window, signed in to a live service, and checks both the
// editor and the folder tree after the transfers. The fixture fills one host core with services
// and a sign-in, builds the frame on it and waits until the engines are idle. The tests replace
// the notepad's question and name-chooser hooks, save or open notes, then pump messages until the
// result shows. Dialogs the engines open themselves are answered from a thread timer, which fires
// only while messages are being dispatched. Without the service the fixture skips.
constexpr uint32_t kUser = 10001;

// The service with the demo user this suite signs in as.
bool FindService(DemoService* s) { return FindDemoService(s) && s->passwords.count(kUser); }

// The user at the engines' dialogs: a replace question gets "是", a message box its first button.
std::vector<std::string>* g_boxes = nullptr;

// Called for each top-level window of the thread. TRUE keeps the enumeration going, so several
// open dialogs are answered in one pass; a dialog with neither known control stays unmarked and is
// looked at again on the next tick.
BOOL CALLBACK AnswerDialog(HWND dialog, LPARAM) {
  char cls[32] = {};
  GetClassNameA(dialog, cls, sizeof cls);
  // The property marks a dialog already answered. The timer can fire again before the posted click
  // is handled, and the same dialog would then be recorded and clicked twice.
  if (std::string(cls) != "#32770" || !IsWindowVisible(dialog) || GetPropA(dialog, "KxAnswered")) return TRUE;
  int button = 0;
  if (GetDlgItem(dialog, IDC_REPLACE_YES)) {
    button = IDC_REPLACE_YES;
  } else if (GetDlgItem(dialog, 0xFFFF)) {
    char text[512] = {};
    GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);
    if (g_boxes) g_boxes->push_back(Utf8(text));
    button = GetDlgItem(dialog, IDYES) ? IDYES : IDOK;
  } else {
    return TRUE;
  }
  SetPropA(dialog, "KxAnswered", reinterpret_cast<HANDLE>(1));
  // Posted, not sent, so that the dialog takes the click from its own message loop after the
  // enumeration has returned.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  return TRUE;
}

// Runs from whatever loop dispatches messages, a dialog's modal loop included. That is how a
// dialog gets its answer while the test is still inside the call that opened it.
void CALLBACK PlayUser(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), AnswerDialog, 0); }

// TearDown runs even when SetUp skips or fails, so the handles and pointers start as null or zero
// and TearDown checks host, timer and core before using them.
class LiveNotepad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FindService(&service)) GTEST_SKIP() << "no storage service: run by scripts/with-kxdiskd";
    SetDiscoveryHost(service.diskHost);
    g_boxes = &boxes;
    // With a null window the system chooses the timer's id, and KillTimer needs that id later.
    timer = SetTimer(nullptr, 0, 20, PlayUser);
    core = ComPtr<HostCore>(new HostCore());
    WinHostOptions options;
    options.accounts = service.accounts;
    // The order matters: the core gets its services first, then the sign-in, and only then is it
    // handed to the frame.
    ASSERT_EQ(RegisterWinServices(core.Get(), options), S_OK);
    auto http = CreateWinHttpClient(service.accounts);
    std::string error;
    ASSERT_EQ(kx::SignIn(*http, kUser, service.passwords[kUser], core.Get(), &error), SignInResult::kOk) << error;
    host = NewFrameHost(1024, 768);
    ASSERT_NE(host, nullptr);
    frame = new CKxNetDiskFrame(core.Get());
    ASSERT_TRUE(frame->CreateIn(host, 1001));
    // Empty hooks: a request from the frame to open a page or the browse dialog does nothing here.
    frame->openPage = [](const std::string&) {};
    frame->openBrowseDialog = [](const std::string&, const std::string&, int, int) {};
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    // Questions of the container are answered in place, so no window opens for them and they do
    // not appear in boxes.
    frame->paneDialog().container().messageBox = [](const std::string&, const std::string&, UINT) { return IDYES; };
    frame->ShowFrame(true, true);
    ASSERT_TRUE(PumpUntil([&] { return !frame->paneDialog().container().busy(); }));
    WaitIdle();
  }
  void TearDown() override {
    if (host) {
      // The frame is used for the last time here, before its host window goes; the core is shut
      // down only after the window is destroyed.
      frame->DataManager().WaitForPrune();
      DestroyWindow(host);
    }
    if (timer) KillTimer(nullptr, timer);
    // AnswerDialog writes through this pointer, and the vector it points to dies with the fixture.
    g_boxes = nullptr;
    if (core) core->Shutdown();
    core.Reset();
  }
  DiskEngines& engines() { return static_cast<DiskEngines&>(frame->paneDialog().container().engines()); }
  // The ASSERT ends only this helper. After a timeout of 60 seconds the test counts as failed, but
  // the caller carries on with its next line.
  void WaitIdle() { ASSERT_TRUE(PumpUntil([&] { return engines().Idle(); }, 60000)); }
  // Reads what the data manager holds at this moment, so call WaitIdle first when a transfer may
  // still be running. An unknown folder gives an empty list.
  std::vector<std::string> NoteNames() {
    std::vector<std::string> names;
    if (DiskItem* folder = frame->DataManager().FindDir(NOTEPAD_DIR_ID)) {
      for (const auto& f : folder->files) names.push_back(f->name);
    }
    return names;
  }

  DemoService service;
  std::vector<std::string> boxes;
  UINT_PTR timer = 0;
  ComPtr<HostCore> core;
  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
};

// Saves a note under the name the notepad offers, then opens the same name through the chooser.
// One chooser hook plays both parts, told apart by openMode.
TEST_F(LiveNotepad, ANewNoteLandsInTheNotepadFolderUnderTheDaysNameAndOpensAgain) {
  ASSERT_NE(frame->DataManager().FindDir(NOTEPAD_DIR_ID), nullptr) << "the notepad folder is a system folder";
  engines().Command(kCmdNotepad, {});
  ASSERT_NE(engines().notepad(), nullptr);
  CNotepadDlg* pad = engines().notepad()->notepad();
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(IsWindowVisible(pad->hwnd()));
  std::vector<std::string> asked;
  pad->ask = [&](const std::string& text, const std::string&, UINT) {
    asked.push_back(Utf8(text));
    return IDNO;
  };
  time_t now = time(nullptr);
  // Copied, because localtime returns a pointer to storage that a later call may overwrite.
  const tm local = *localtime(&now);
  // tm_year counts from 1900 and tm_mon from 0, so 106 and 2 become 2006 and 3.
  const LocalDate today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // Worked out before the save: once the new note is in the folder, the next free number would be
  // a different one.
  const std::string expected = DefaultNoteName(today, NextNoteSequence(NoteNames(), today));
  std::string offered;
  pad->chooseNote = [&](bool openMode, const std::vector<NoteRow>&, std::string* name, bool*) {
    if (openMode) {
      *name = expected;
    } else {
      offered = *name;
    }
    return true;
  };
  const std::string text = Gbk("网络上的记事 42");
  SetWindowTextA(pad->editor().hwnd(), text.c_str());
  ASSERT_TRUE(pad->Save());
  EXPECT_EQ(offered, expected);
  // The upload goes on after Save has returned, so the folder is read only when the engines are
  // idle.
  WaitIdle();
  const std::vector<std::string> names = NoteNames();
  EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

  // From the list again: downloaded to Temp, shown, and the download deleted.
  SetWindowTextA(pad->editor().hwnd(), "");
  pad->OpenNote();
  // The editor was emptied above, so this text can only come from the download. Both sides are
  // GBK; the conversion to UTF-8 is for the failure message.
  ASSERT_TRUE(PumpUntil([&] { return pad->editor().Text() == text; }, 60000)) << Utf8(pad->editor().Text());
  const std::string downloaded = frame->DataManager().TempFolder() + "\\" + expected;
  // Compares the part after the last backslash. Without one, rfind gives npos, npos + 1 wraps to 0
  // and the whole path is compared.
  EXPECT_EQ(pad->filePath().substr(pad->filePath().rfind('\\') + 1), expected);
  EXPECT_FALSE(pad->modified());
  // The cleared note was offered for saving first (and declined).
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "保存当前的网络记事本文件吗？");
}

// A note double-clicked in the disk window's list is fetched into the notepad, not handed to
// another program; the note being edited is offered for saving first.
TEST_F(LiveNotepad, ANoteDoubleClickedInTheListOpensInTheNotepad) {
  engines().Command(kCmdNotepad, {});
  ASSERT_NE(engines().notepad(), nullptr);
  CNotepadDlg* pad = engines().notepad()->notepad();
  ASSERT_NE(pad, nullptr);
  std::vector<std::string> asked;
  pad->ask = [&](const std::string& text, const std::string&, UINT) {
    asked.push_back(Utf8(text));
    return IDNO;
  };
  // The process id keeps the name apart from notes that other runs left on the service.
  const std::string name = "pane" + std::to_string(GetCurrentProcessId()) + ".RTF";
  pad->chooseNote = [&](bool, const std::vector<NoteRow>&, std::string* chosen, bool*) {
    *chosen = name;
    return true;
  };
  const std::string text = Gbk("从窗口打开的记事");
  SetWindowTextA(pad->editor().hwnd(), text.c_str());
  ASSERT_TRUE(pad->Save());
  WaitIdle();
  SetWindowTextA(pad->editor().hwnd(), "unsaved");
  ASSERT_TRUE(pad->modified());

  CDiskPaneViewContainer& box = frame->paneDialog().container();
  // The list view comes first, then the folder is selected, so that its notes are the rows
  // ListItems returns.
  ASSERT_TRUE(frame->RouteCommand(kCmdViewList));
  box.UserSelect(box.NodeOf(frame->DataManager().FindDir(NOTEPAD_DIR_ID)));
  const std::vector<DiskItem*> rows = box.ListItems();
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const DiskItem* i) { return i->name == name; });
  ASSERT_NE(at, rows.end()) << name;
  NMITEMACTIVATE nm = {};
  nm.hdr.hwndFrom = box.itemList();
  nm.hdr.idFrom = kIdItemList;
  nm.hdr.code = NM_DBLCLK;
  // The test relies on ListItems having the order of the list control: the fourth entry is item 3.
  nm.iItem = static_cast<int>(at - rows.begin());
  // Sent straight to the container, as the list control would report a double click, so no mouse
  // input is needed.
  SendMessageA(box.hwnd(), WM_NOTIFY, kIdItemList, reinterpret_cast<LPARAM>(&nm));
  ASSERT_TRUE(PumpUntil([&] { return pad->editor().Text() == text; }, 60000)) << Utf8(pad->editor().Text());
  EXPECT_EQ(engines().notepad()->notepad(), pad) << "the one notepad of the window";
  // Comparing the whole vector also checks that the question came exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"保存当前的网络记事本文件吗？"});
  EXPECT_FALSE(pad->modified());
  const std::string downloaded = frame->DataManager().TempFolder() + "\\" + name;
  EXPECT_EQ(GetFileAttributesA(downloaded.c_str()), INVALID_FILE_ATTRIBUTES) << "the fetched copy is deleted once shown";
}

// A note in the folder a friend shares, opened from the window: saving it asks first and, on
// yes, puts it into the own notepad folder; the friend's note stays as it was.
TEST_F(LiveNotepad, AFriendsSharedNoteIsSavedIntoTheOwnNotepadFolder) {
  constexpr uint32_t kFriend = 10000;
  if (!service.passwords.count(kFriend)) GTEST_SKIP() << "no demo friend sharing a folder";
  const std::string name = "friend" + std::to_string(GetCurrentProcessId()) + ".rtf";
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string local = std::string(temp) + name;
  {
    // The inner block closes the stream, so the bytes are in the file before the upload reads it.
    std::ofstream out(local, std::ios::binary);
    out << "{\\rtf1\\ansi shared words}";
  }
  // The friend puts the note into the folder it shares, through a session of its own.
  {
    ComPtr<HostCore> other(new HostCore());
    WinHostOptions options;
    options.accounts = service.accounts;
    ASSERT_EQ(RegisterWinServices(other.Get(), options), S_OK);
    auto http = CreateWinHttpClient(service.accounts);
    std::string error;
    ASSERT_EQ(kx::SignIn(*http, kFriend, service.passwords[kFriend], other.Get(), &error), SignInResult::kOk) << error;
    // The friend's data manager gets a folder of its own under Temp, separate from that of the
    // signed-in window.
    CKxDiskDataManager data(other.Get(), std::string(temp) + "kxfriend" + std::to_string(GetCurrentProcessId()));
    CKxDiskOptWnd2 engine;
    engine.Attach(&data, other.Get());
    AliveMarker m;
    int ended = 0;
    // Starts as a failure, so that success has to come from a finished task.
    int32_t result = -1;
    // The listing has to be put into data here; the lookup of the shared folder by name depends on
    // it.
    engine.ListingArrived.Register(this, [&](int32_t code, const DiskListing& l) {
      if (code == 0) data.ApplyRootListing(l);
    }, m);
    // Counts finished tasks of either kind: the refresh brings ended to 1 and the upload to 2. The
    // waits below compare exactly, so another task queued here would need their numbers changed.
    engine.TaskStateChanged.Register(this, [&](const DiskTask& t) {
      if (t.state != kStateFinished) return;
      ++ended;
      result = t.result;
    }, m);
    engine.QueueRefresh();
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; }));
    const DiskItem* shared = data.FindByNamePath(data.GetItemPath(data.OwnRoot()) + Gbk("共享资料"), false);
    ASSERT_NE(shared, nullptr);
    engine.UploadPaths({local}, shared->DirId(), 0);
    engine.RunQueue();
    ASSERT_TRUE(PumpUntil([&] { return ended == 2; }, 60000));
    // Holds the code of the task that finished last, which is the upload.
    ASSERT_EQ(result, 0);
    other->Shutdown();
  }
  DeleteFileA(local.c_str());

  // The friend's folder listed in the window, the note opened from it.
  CDiskPaneViewContainer& box = frame->paneDialog().container();
  ASSERT_TRUE(PumpUntil([&] { return frame->DataManager().FindFriendFolder(kFriend) != nullptr; }, 20000));
  DiskItem* friendDir = frame->DataManager().FindFriendFolder(kFriend);
  // Expanding the node stands for the user opening the friend's folder; the wait below polls until
  // its contents have arrived.
  TreeView_Expand(box.tree(), box.NodeOf(friendDir), TVE_EXPAND);
  const DiskItem* note = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    // Looks one level down, in the folders below the friend's folder, and not at files directly
    // inside it.
    for (const auto& d : friendDir->subDirs) {
      for (const auto& f : d->files) {
        if (f->name == name) note = f.get();
      }
    }
    return note != nullptr;
  }, 60000));
  const std::string notePath = frame->DataManager().GetItemPath(note);
  engines().OpenFile(notePath);
  ASSERT_TRUE(PumpUntil([&] {
    // The notepad does not exist until the note is opened, so each pointer is tested before the
    // next is used.
    return engines().notepad() && engines().notepad()->notepad() &&
           engines().notepad()->notepad()->editor().Text().find("shared words") != std::string::npos;
  }, 60000));
  CNotepadDlg* pad = engines().notepad()->notepad();
  std::vector<std::string> asked;
  pad->ask = [&](const std::string& text, const std::string&, UINT) {
    asked.push_back(Utf8(text));
    return IDYES;
  };
  const std::string saved = "mine" + std::to_string(GetCurrentProcessId()) + ".rtf";
  pad->chooseNote = [&](bool, const std::vector<NoteRow>&, std::string* chosen, bool*) {
    *chosen = saved;
    return true;
  };
  SendMessageA(pad->editor().hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" and mine"));
  ASSERT_TRUE(pad->Save());
  WaitIdle();
  ASSERT_FALSE(asked.empty());
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(asked[0].rfind("这是好友共享给你的文件，不能在共享网络硬盘上修改！", 0), 0u) << asked[0];
  const std::vector<std::string> names = NoteNames();
  EXPECT_NE(std::find(names.begin(), names.end(), saved), names.end()) << saved;
  // Compares the item's address, not just its name: the tree still holds the very same entry.
  EXPECT_EQ(frame->DataManager().FindByPath(notePath), note) << "the friend's note is still there";
}

}  // namespace
}  // namespace kx
