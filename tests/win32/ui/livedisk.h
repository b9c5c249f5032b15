// The disk window against a real kxdiskd, signed in through kxhost's services: the frame's pane
// dialog and container with their real engines. The service is started beside the test program
// by scripts/with-kxdiskd, which names it in the environment; without one the suites are
// skipped. A timer plays the user at the engines' dialogs and menus.
#pragma once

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
#include "tests/win32/support/demoservice.h"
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
namespace live {

constexpr uint32_t kUser = 10001;
constexpr uint32_t kProtectedUser = 10002;
constexpr char kDiskPassword[] = "disk-pw-7";

using Service = DemoService;

// The service with both demo users this suite signs in as.
inline bool FindService(Service* s) {
  return FindDemoService(s) && s->passwords.count(kUser) && s->passwords.count(kProtectedUser);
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
  // Any other dialog is cancelled when `cancelOthers` is set, its caption (UTF-8) kept; an
  // open menu is closed and counted.
  bool cancelOthers = false;
  // Asked first for every dialog not answered yet: true when it answered.
  std::function<bool(HWND)> custom;
  std::vector<std::string> others;
  int menus = 0;
};
inline DialogPlayer* g_player = nullptr;
constexpr char kAnsweredProp[] = "KxTestAnswered";

inline void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline BOOL CALLBACK AnswerDialog(HWND dialog, LPARAM) {
  char cls[32] = {};
  GetClassNameA(dialog, cls, sizeof cls);
  if (std::string(cls) != "#32770" || !IsWindowVisible(dialog) || GetPropA(dialog, kAnsweredProp)) return TRUE;
  DialogPlayer& p = *g_player;
  if (p.custom && p.custom(dialog)) {
  } else if (GetDlgItem(dialog, IDC_REPLACE_ALL)) {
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
  } else if (p.cancelOthers) {
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    p.others.push_back(Utf8(caption));
    Click(dialog, IDCANCEL);
  } else {
    return TRUE;
  }
  SetPropA(dialog, kAnsweredProp, reinterpret_cast<HANDLE>(1));
  return TRUE;
}

inline void CALLBACK PlayUser(HWND, UINT, UINT_PTR, DWORD) {
  if (!g_player) return;
  HWND menu = FindWindowA("#32768", nullptr);
  if (menu && IsWindowVisible(menu)) {
    ++g_player->menus;
    EndMenu();
  }
  EnumThreadWindows(GetCurrentThreadId(), AnswerDialog, 0);
}

inline std::string TempRoot() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "kxlive" + std::to_string(GetCurrentProcessId());
}

inline void WriteLocal(const std::string& path, size_t size, char fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << std::string(size, fill);
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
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

  static inline bool found = false;
  static inline Service service;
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


}  // namespace live
}  // namespace kx
