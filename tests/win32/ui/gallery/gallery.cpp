// Shows one scene of the class layer for a screenshot: ui_gallery.exe SCENE READY DONE.
// Writes "x y width height" of the scene to READY once it is drawn and exits when DONE exists.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/ui/dropdata.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/recordedengines.h"
#include "tests/win32/ui/tiles.h"
#include "ui/diskpassworddlg.h"
#include "ui/passwordsettingsdlg.h"
#include "ui/propertiesdlg.h"
#include "ui/aboutdlg.h"
#include "ui/warningdlg.h"
#include "ui/fileicons.h"
#include "util/text.h"
#include "ui/downloaderrordlg.h"
#include "ui/downloadlinkdlg.h"
#include "ui/friendpickerdlg.h"
#include "ui/maildlg.h"
#include "ui/selectplayerdlg.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/panedrop.h"
#include "ui/prettycombo.h"
#include "ui/replaceconfirmdlg.h"
#include "ui/sortlist.h"
#include "ui/toolbar.h"
#include "ui/transferstatus.h"
#include "ui/upgradetipdlg.h"
#include "ui/xpmenu.h"

namespace kx {
namespace {

// Builds one named scene from the dialogs, tool bars, menus and panes of the class layer and keeps
// it on screen while a 100 ms timer talks to the caller through two files. main stores the file
// names, and Run starts the timer, builds the scene and pumps messages. The builders leave the
// window to report in g_scene, and g_extra and g_readyTick adjust what is reported and when. Tick
// reads these globals, so a scene that opens a menu must set them before the menu starts its own
// message loop.
std::string g_ready;
std::string g_done;
// Tick passes this window to GetWindowRect, so each scene sets it before the first ticks have gone
// by.
HWND g_scene = nullptr;
// Counted only when right is greater than left; the all-zero start value means that the scene
// window alone is reported.
RECT g_extra = {0, 0, 0, 0};  // a second rectangle to include (an open menu)
int g_readyTick = 5;          // ticks of 100 ms before the scene counts as drawn

// Asks for attributes only and opens nothing, so it does not disturb a caller that is still
// writing the file. A directory of that name counts as existing too.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Writes a single line in screen coordinates. With the scene at 20,20 to 440,140 and an extra
// rectangle of 100,50 to 220,200, the union is 20,20 to 440,200 and the line reads "20 20 420
// 180".
void WriteReady() {
  RECT r = {};
  GetWindowRect(g_scene, &r);
  if (g_extra.right > g_extra.left) UnionRect(&r, &r, &g_extra);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, not at
  // some later time.
  std::ofstream(g_ready) << r.left << " " << r.top << " " << (r.right - r.left) << " " << (r.bottom - r.top) << "\n";
}

// Runs in any modal loop too (dialogs, menus): reports readiness, then ends the scene.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  // Starts at zero and counts for the whole process, which has one scene and one timer.
  static int ticks = 0;
  ++ticks;
  // Equality, not "at least": the file is written once, on the fifth tick by default, about half a
  // second after the timer started.
  if (ticks == g_readyTick) WriteReady();
  // The done file is looked for only after the tick that reported readiness. Without it the
  // process still ends at tick 401, about 40 seconds in, so a caller that died leaves no window
  // behind. ExitProcess also ends a scene that sits inside a menu's loop, where returning from Run
  // would not be possible.
  if (ticks > g_readyTick && (FileExists(g_done) || ticks > 400)) ExitProcess(0);
}

// A stand-in frame: both bars of the disk window over a white pane.
class DemoFrame : public Window {
 public:
  ToolBar upper;
  ToolBar lower;
  std::string hint;

  // Creates the frame, then both bars as its children, and lays them out by hand because the
  // buttons decide nothing about position here. Returns false if the frame window cannot be made;
  // the bars are not touched then.
  bool Open(int width, int height) {
    RegisterWindowClass("KxGalleryFrame", 0, GetSysColorBrush(COLOR_WINDOW));
    const RECT r = {20, 20, 20 + width, 20 + height};
    if (!Create("KxGalleryFrame", 0, WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, "frame", r, nullptr)) return false;
    upper.Create(hwnd(), 153, ToolBar::Edge::Top, this);
    upper.SetImageLists(TileImages(11, false), TileImages(11, true));
    upper.SetButtons({{22793, 0},
                      {22794, 1},
                      {22795, 2},
                      {0, 0},
                      {22815, 3},
                      {22790, 4},
                      {22820, 5},
                      {32848, 6},
                      {0, 0},
                      {22797, 7},
                      {22791, 8},
                      {22812, -1}});
    upper.SetDropDown(22797);
    upper.SetDropDown(22791);
    lower.Create(hwnd(), 210, ToolBar::Edge::Bottom, this);
    lower.SetImageLists(TileImages(11, false), TileImages(11, true));
    lower.SetButtons({{22813, 4}, {22819, 5}, {32844, 6}, {32850, 7}, {22814, 8}, {23010, 9}, {22826, -1}});
    lower.SetLabel(LoadKxString(kIdsUpgradeLabel), 10, LoadKxString(kIdsUpgradeHint));
    // Needs both bars: LayOut asks each for its window and its height.
    LayOut();
    // Shown without activation, so the scene does not take the focus from the window the user is
    // in.
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    return true;
  }
  // Both bars span the client width. The lower one is placed from the bottom up: with a client
  // height of 158 and a bar height of 30 its top is at 128.
  void LayOut() {
    RECT r = {};
    GetClientRect(hwnd(), &r);
    MoveWindow(upper.hwnd(), 0, 0, r.right, upper.Height(), TRUE);
    MoveWindow(lower.hwnd(), 0, r.bottom - lower.Height(), r.right, lower.Height(), TRUE);
  }

 protected:
  // Answers for every command and returns true each time, so all buttons are enabled but for the
  // three ids listed, and one id alone is checked.
  bool OnUpdateCommand(CommandState& s) override {
    s.enabled = s.id != 22794 && s.id != 22795 && s.id != 22824;  // nothing to go forward or up to
    s.checked = s.id == 22803;                                    // the tree view is shown
    return true;
  }
  void OnSize(int, int) override {
    // A size message can arrive while the frame is being created, before there are bars to move.
    if (upper.hwnd()) LayOut();
  }
};

// The disk frame in a host window, its panes filled from the test listing, in view mode
// `command` with a folder of files shown.
HWND ShowDiskFrame(int width, int height, CKxNetDiskFrame** out, UINT command = kCmdViewTree, bool failed = false) {
  Window::RegisterWindowClass("KxGalleryHost", 0, GetSysColorBrush(COLOR_BTNFACE));
  // Static, so that the host window object outlives this function; the caller gets only its
  // handle.
  static Window host;
  const RECT r = {20, 20, 20 + width, 20 + height};
  host.Create("KxGalleryHost", 0, WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, "host", r, nullptr);
  RECT client = {};
  GetClientRect(host.hwnd(), &client);
  // Allocated here and not deleted in this function; the caller receives the pointer through out
  // and uses it while the scene runs.
  auto* frame = new CKxNetDiskFrame(nullptr);
  frame->CreateIn(host.hwnd(), 1001);
  // The scenes draw a listing of their own: the engines' calls are recorded, not run.
  frame->paneDialog().container().SetEngines(std::make_unique<RecordedEngines>());
  MoveWindow(frame->hwnd(), 0, 0, client.right, client.bottom, TRUE);
  frame->ShowFrame(true, true);
  // Static for the same reason as the host: the panes are given its address.
  static DiskListing listing = FixtureListing();
  CDiskPaneViewContainer& panes = frame->paneDialog().container();
  // This branch returns early, so the view command is ignored when the listing failed.
  if (failed) {
    // The first listing failed: the message panel with its retry link.
    panes.OnRootListing(6, nullptr);
    ShowWindow(host.hwnd(), SW_SHOWNOACTIVATE);
    *out = frame;
    return host.hwnd();
  }
  // The listing comes first, because the folder and file lookups below search what it delivered.
  panes.OnRootListing(0, &listing);
  panes.OnSharingFriends(0, {10000, 5});
  panes.UserSelect(panes.NodeOf(frame->DataManager().FindDir(kFixtureProjectDir)));
  panes.UserSelect(panes.NodeOf(frame->DataManager().FindDir(1)));
  // Routed through the frame as a menu or button would do it, after a folder has been selected.
  frame->RouteCommand(command);
  if (command == kCmdViewTree) {
    // Folder 1 is opened before the file in it is selected, so that the file's node is on view in
    // the tree.
    TreeView_Expand(panes.tree(), panes.NodeOf(frame->DataManager().FindDir(1)), TVE_EXPAND);
    panes.UserSelect(panes.NodeOf(frame->DataManager().FindFile(FixtureFileKey(1))));
  } else {
    // The index counts from zero, so this is the third item. The same bits are given as state and
    // as mask, which sets these two and leaves the others alone.
    ListView_SetItemState(panes.itemList(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  ShowWindow(host.hwnd(), SW_SHOWNOACTIVATE);
  // The message loop in Run has no idle step that would refresh the command states, so the refresh
  // is sent by hand before the picture is taken.
  SendMessageA(frame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
  *out = frame;
  return host.hwnd();
}

// The transfer status panel under a strip of white pane: an upload sending and a download
// waiting for its server, a batch that ended with a failure beside a download retrying, or an
// upload the account's space refused.
enum class StatusScene { kRunning, kFailure, kRefused };
// Feeds the panel its rows first and sizes the host afterwards, because the height the panel asks
// for is read once its content is known. Host and panel are static and live until the process
// ends.
HWND ShowStatusPanel(int width, StatusScene scene) {
  Window::RegisterWindowClass("KxGalleryPane", 0, GetSysColorBrush(COLOR_WINDOW));
  static Window host;
  static CTransferStatusDlg panel;
  const RECT r = {20, 20, 20 + width, 20 + 120};
  host.Create("KxGalleryPane", 0, WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, "pane", r, nullptr);
  panel.Create(host.hwnd());
  panel.OnSpace(100 * 1048576, 37 * 1048576 + 400000);
  // Builds a row and its batch counts and hands both to the panel as one report. Kind, state,
  // name, retries, counts and result vary by scene; the progress figures are the same for each
  // row.
  auto feed = [](TransferKind kind, int32_t state, const char* name, int32_t retries, uint32_t ok, uint32_t failed,
                 int32_t result = 0) {
    TransferRow row;
    row.result = result;
    row.kind = kind;
    row.state = state;
    row.name = Gbk(name);
    row.retries = retries;
    // Agrees with the byte counts below: 1545216 of 2437120 is 0.634.
    row.progress = 0.634;
    row.bytesTotal = 2437120;
    row.bytesDone = 1545216;
    row.speed = 58880;
    TransferBatch batch;
    batch.succeeded = ok;
    batch.failed = failed;
    panel.OnTransfer(row, batch);
  };
  if (scene == StatusScene::kFailure) {
    feed(TransferKind::kUpload, 255, "a.doc", 0, 2, 1);
    feed(TransferKind::kDownload, 9, "b.zip", 1, 0, 0);
  } else if (scene == StatusScene::kRefused) {
    // The one call that passes a result; the other scenes leave it at 0.
    feed(TransferKind::kUpload, 255, "a.doc", 0, 0, 1, 20);
  } else {
    feed(TransferKind::kUpload, 3, "二〇二六年度工作总结.doc", 0, 0, 0);
    feed(TransferKind::kDownload, 6, "假期照片.zip", 0, 0, 0);
  }
  RECT client = {};
  GetClientRect(host.hwnd(), &client);
  const int h = panel.PreferredHeight();
  const int paneHeight = 36;
  // The extra 2 makes up for the one-pixel border above and below. With a panel height of 50 the
  // window is 88 high and its client area 86, which leaves 36 for the pane strip.
  SetWindowPos(host.hwnd(), nullptr, 0, 0, width, paneHeight + h + 2, SWP_NOMOVE | SWP_NOZORDER);
  // Read again, because the resize above changed the client area.
  GetClientRect(host.hwnd(), &client);
  SetWindowPos(panel.hwnd(), nullptr, 0, client.bottom - h, client.right, h, SWP_NOZORDER | SWP_SHOWWINDOW);
  ShowWindow(host.hwnd(), SW_SHOWNOACTIVATE);
  return host.hwnd();
}

// Fills the question about replacing an item. The flag picks the item name as well: the
// single-item scene gets a much longer one.
ReplaceConfirmInfo ReplaceInfo(bool several) {
  ReplaceConfirmInfo info;
  info.direction = ReplaceConfirmInfo::Direction::Upload;
  info.itemName = Gbk(several ? "二〇二六年度工作总结.doc"
                              : "二〇二六年度网络硬盘项目第四季度工作总结与明年计划（修订稿第三版）定稿.doc");
  info.itemSize = 1234567;
  info.itemModified = 1766400000;
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  // Built from the Windows directory of the running system, so the path does not depend on the
  // drive or folder Windows is in.
  info.localPath = std::string(windows) + "\\win.ini";
  info.severalItems = several;
  return info;
}

// Picks the scene by name or by prefix and then pumps messages. Dialog scenes mostly just fill
// dialog and are created and shown together further down; the others create their windows
// themselves and set g_scene. An unknown name returns 2 before anything is reported.
int Run(const std::string& scene) {
  // Started before the scene is built, since a scene with a menu does not get past its Track call
  // until the menu closes. The timer has no window, so whichever loop is dispatching messages
  // calls Tick.
  SetTimer(nullptr, 0, 100, Tick);
  std::unique_ptr<Dialog> dialog;
  std::unique_ptr<DemoFrame> frame;
  if (scene == "replace-several" || scene == "replace-single") {
    auto dlg = std::make_unique<CReplaceConfirmDlg>(ReplaceInfo(scene == "replace-several"));
    g_scene = nullptr;
    dialog = std::move(dlg);
  } else if (scene == "password") {
    dialog = std::make_unique<CDiskPasswordDlg>(nullptr);
  } else if (scene == "password-settings" || scene == "password-settings-first") {
    // The "-first" scene passes false, the plain one true.
    dialog = std::make_unique<CPasswordSettingsDlg>(scene == "password-settings", nullptr);
  } else if (scene.rfind("properties-", 0) == 0) {
    ItemInfo info;
    info.location = Gbk("我的网络硬盘:\\我的文档\\");
    info.created = FormatDateTime(1766400000);
    // 86400 more than the created time, so the two lines of the page differ.
    info.modified = FormatDateTime(1766486400);
    if (scene == "properties-file") {
      info.file = info.mayRename = info.mayRemark = true;
      info.name = Gbk("二〇二六年度工作总结.doc");
      info.icon = FileIconIndex(info.name, false);
      info.type = Gbk("Microsoft Word 文档(待续传)");
      info.remark = Gbk("第四季度的定稿");
      info.size = FormatSizeWithBytes(1234567);
      info.overlay = 13;
    } else if (scene == "properties-folder") {
      info.mayRename = info.mayRemark = true;
      info.name = Gbk("项目资料");
      info.icon = FileIconIndex(info.name, true);
      info.type = Gbk("目录");
      info.size = FormatSizeWithBytes(20480);
      info.contents = Gbk("12个有效文件， 1个待传文件， 3个有效目录。");
      info.location = Gbk("我的网络硬盘:\\");
    } else if (scene == "properties-pending-folder") {
      // A folder an upload has still to make: no times.
      info.created.clear();
      info.modified.clear();
      info.name = "marks-a";
      info.icon = FileIconIndex(info.name, true);
      info.type = Gbk("待建目录");
      info.contents = Gbk("2个待传文件， 1个待建目录");
      info.location = Gbk("我的网络硬盘:\\");
    } else if (scene == "properties-pending-file") {
      info.created.clear();
      info.modified.clear();
      info.file = true;
      info.name = "c.txt";
      info.icon = FileIconIndex(info.name, false);
      info.type = Gbk("文本文档(未上传)");
      info.size = FormatSizeWithBytes(12582912);
      info.location = Gbk("我的网络硬盘:\\marks-a\\b\\");
    } else {
      // Any other name with this prefix ends up here, as a selection of several items with neither
      // a name nor a type.
      info.several = true;
      info.icon = FileIconIndex("a.doc", false);
      info.size = FormatSizeWithBytes(1238079);
      info.contents = Gbk("2个有效文件， 1个待传文件， 0个有效目录。");
    }
    dialog = std::make_unique<CPropertiesDlg>(info, nullptr);
  } else if (scene == "friend-picker" || scene == "share-page") {
    auto person = [](uint32_t number, const char* name, uint32_t status) {
      FriendEntry f;
      f.number = number;
      f.nickname = Gbk(name);
      f.status = status;
      return f;
    };
    // Static like the index and the recipients below, so that the data stays valid for as long as
    // the dialog may refer to it.
    static std::vector<FriendGroup> groups = {
        {1, Gbk("我的好友"), {person(10002, "小李", 10), person(10003, "王芳", 30), person(123, "老张", 20)}},
        {4, Gbk("同事"), {person(20001, "陈经理", 10), person(20002, "刘工", 10)}},
    };
    if (scene == "friend-picker") {
      static FriendIndex index;
      // All three numbers occur in the groups above, two of them in the second group.
      static std::vector<uint32_t> recipients = {20001, 20002, 123};
      dialog = std::make_unique<CFriendPickerDlg>(groups, &index, nullptr, &recipients);
    } else {
      ItemInfo info;
      info.mayRename = info.mayRemark = true;
      info.name = Gbk("项目资料");
      info.icon = FileIconIndex(info.name, true);
      info.type = Gbk("目录");
      info.dirId = 77;
      ShareSite site;
      // The same folder number as in info, so page and item speak of one folder.
      site.dirId = 77;
      site.shared = true;
      site.listKnown = true;
      // The first two numbers are friends from the groups; 99999 is in neither group and so has no
      // nickname to show.
      site.list = {10003, 20001, 99999};
      site.groups = groups;
      // Not kept in dialog, so the shared code at the end skips it and this branch creates and
      // shows the window itself. The share page is added before the window exists, and its tab can
      // be selected only afterwards.
      auto* properties = new CPropertiesDlg(info, nullptr);
      properties->AddSharePage(std::move(site), nullptr);
      properties->CreateModeless(nullptr);
      properties->SelectTab(1);
      g_scene = properties->hwnd();
      ShowWindow(g_scene, SW_SHOWNOACTIVATE);
    }
  } else if (scene == "mail-send") {
    static CKxDiskDataManager data(nullptr, "");
    data.ApplyRootListing(FixtureListing());
    static MailRequest request;
    // Keys and sizes are parallel lists of three entries each.
    request.fileKeys = {FixtureFileKey(1), FixtureFileKey(2), FixtureFileKey(4)};
    request.fileSizes = {1234567, 512, 20480};
    dialog = std::make_unique<CMailSendDlg>(request, &data, nullptr, "kxmail.local");
  } else if (scene == "about") {
    dialog = std::make_unique<CAboutDlg>("http://disk.example:8080", nullptr);
  } else if (scene == "warning") {
    static CWarningDlg warning(nullptr);
    // Show brings up the window itself, so dialog stays empty and only the handle is recorded.
    warning.Show(nullptr, Gbk("很抱歉，创建文件或文件夹失败，信息内容无法发布！"));
    g_scene = warning.hwnd();
  } else if (scene == "download-error") {
    dialog = std::make_unique<CDownloadErrorDlg>(
        std::vector<FailedDownload>{{true, Gbk("旅行照片.jpg"), 2345678, "C:\\Users\\kx\\Pictures\\", Gbk("超时")},
                                    {true, Gbk("会议记录.txt"), 4096, "C:\\Users\\kx\\Documents\\", Gbk("失败")},
                                    {true, "setup.exe", 15000000, "D:\\Downloads\\", Gbk("断开")}});
  } else if (scene == "download-link") {
    dialog = std::make_unique<CDownloadLinkDlg>(
        "http://127.0.0.1:9980/d/c77b8c6fd01f907bcecef00561cd9abd3125a044e46dde50258b163265e83a36");
  } else if (scene == "select-player") {
    dialog = std::make_unique<CSelectPlayerDlg>("C:\\Program Files\\Windows Media Player\\wmplayer.exe");
  } else if (scene == "upgrade-tip") {
    static CUpgradeTipDlg tip(Gbk("尊敬的Kx会员，您的剩余空间仅为 1.52 MB，立即升级，获取更大空间。"), true, nullptr);
    tip.Show(nullptr, POINT{60, 60});
    // Twenty slide steps are delivered at once instead of waiting for the real timer, so the tip
    // is not caught halfway.
    for (int i = 0; i < 20; ++i) SendMessageA(tip.hwnd(), WM_TIMER, CUpgradeTipDlg::kSlideTimer, 0);
    // Stopped so that the tip is not closed by its own timer before the picture is taken.
    KillTimer(tip.hwnd(), CUpgradeTipDlg::kCloseTimer);
    g_scene = tip.hwnd();
  } else if (scene == "tip") {
    // The pointer rests on the download button until its tip shows.
    frame = std::make_unique<DemoFrame>();
    frame->Open(420, 120);
    g_scene = frame->hwnd();
    const RECT button = frame->upper.ButtonScreenRect(22790);
    // The middle of the button, in screen coordinates as SetCursorPos expects.
    SetCursorPos((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    g_extra = {button.left, button.bottom, button.left + 120, button.bottom + 40};
    // Reported at tick 20, about two seconds in, because a tool tip appears only after the pointer
    // has rested for a while.
    g_readyTick = 20;
  } else if (scene.rfind("bars-", 0) == 0 || scene.rfind("chevron-", 0) == 0) {
    // The number after the first dash: "bars-300" gives 300. Digits must follow, as std::stoi
    // throws without them.
    const int width = std::stoi(scene.substr(scene.find('-') + 1));
    frame = std::make_unique<DemoFrame>();
    frame->Open(width, 160);
    g_scene = frame->hwnd();
    if (scene.rfind("chevron-", 0) == 0) {
      XPMenu menu;
      frame->upper.BuildChevronMenu(menu, [&](XPMenu& m, UINT id) { AddChevronItems(m, id, frame->upper.images()); });
      const RECT chevron = frame->upper.ButtonScreenRect(frame->upper.chevronId());
      // The menu's own rectangle is taken in by a generous margin below the chevron.
      g_extra = {chevron.left, chevron.bottom, chevron.left + 180, chevron.bottom + 22 * menu.ItemCount() + 20};
      menu.Track(frame->hwnd(), chevron.left, chevron.bottom);
    }
  } else if (scene == "drag-over" || scene == "favorites-menu") {
    // Shell files dragged over a folder node of the tree; the favorites folder's context menu.
    CKxNetDiskFrame* diskFrame = nullptr;
    g_scene = ShowDiskFrame(420, 600, &diskFrame);
    CDiskPaneViewContainer& panes = diskFrame->paneDialog().container();
    HWND tree = panes.tree();
    if (scene == "drag-over") {
      // Static, because a drop target may keep the data object between enter and leave, and no
      // leave is sent here.
      static OfferedData files;
      files.Add(CF_HDROP, FileList({"C:\\drop\\a.txt", "C:\\drop\\b.doc"}));
      HTREEITEM node = panes.NodeOf(diskFrame->DataManager().FindDir(kFixtureProjectDir));
      // The item rectangle can be had only for an item that is visible, so the node is scrolled
      // into view first.
      TreeView_EnsureVisible(tree, node);
      RECT r = {};
      TreeView_GetItemRect(tree, node, &r, TRUE);
      POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      // Drop targets are given screen points, while the tree reports client ones.
      ClientToScreen(tree, &p);
      DWORD effect = DROPEFFECT_COPY;
      panes.drop()->treeTarget()->DragEnter(&files, MK_LBUTTON, {p.x, p.y}, &effect);
      // The effect is both input and output: the first call may have replaced it with its answer,
      // so the offer is made afresh. Neither a drop nor a leave follows, which keeps the drag
      // feedback on screen.
      effect = DROPEFFECT_COPY;
      panes.drop()->treeTarget()->DragOver(MK_LBUTTON, {p.x, p.y}, &effect);
    } else {
      HTREEITEM node = panes.NodeOf(diskFrame->DataManager().FindDir(kFavoritesDirId));
      TreeView_EnsureVisible(tree, node);
      panes.UserSelect(node);
      // Refreshes the command states for the new selection before the menu is opened.
      SendMessageA(diskFrame->hwnd(), kMsgIdleUpdateCmdUI, 1, 0);
      // Opened beside the window, which the menu would otherwise cover.
      RECT frameRect = {};
      GetWindowRect(g_scene, &frameRect);
      const POINT p = {frameRect.right + 4, frameRect.top};
      // The menu lies beside the window, so the reported union covers the window, the gap of 4
      // pixels and this area.
      g_extra = {p.x, p.y, p.x + 190, p.y + 540};
      panes.ShowContextMenu(p);
    }
  } else if (scene.rfind("frame-", 0) == 0) {
    // frame-WIDTHxHEIGHT, or frame-view and frame-chevron with a menu open.
    CKxNetDiskFrame* diskFrame = nullptr;
    const bool chevron = scene == "frame-chevron";
    const bool view = scene == "frame-view";
    // The chevron scene is only 200 wide, so that the upper bar has buttons it cannot fit.
    int width = chevron ? 200 : 420;
    int height = chevron || view ? 420 : 600;
    UINT command = kCmdViewTree;
    if (!chevron && !view) {
      // frame-WIDTHxHEIGHT-MODE: large, small or list; the tree without one.
      width = std::stoi(scene.substr(6));
      height = std::stoi(scene.substr(scene.find('x') + 1));
      const std::string mode = scene.find('-', 6) == std::string::npos ? "" : scene.substr(scene.find('-', 6) + 1);
      if (mode == "large") command = kCmdViewLargeIcons;
      if (mode == "small") command = kCmdViewSmallIcons;
      if (mode == "list") command = kCmdViewList;
    }
    // "-retry" may follow the size, as in "frame-420x600-retry"; as a mode it matches nothing, so
    // the command stays at the tree.
    g_scene = ShowDiskFrame(width, height, &diskFrame, command, scene.find("-retry") != std::string::npos);
    if (chevron || view) {
      XPMenu menu;
      RECT at = {};
      if (chevron) {
        diskFrame->BuildChevronMenu(kCmdUpperChevron, menu);
        at = diskFrame->upperBar().ButtonScreenRect(kCmdUpperChevron);
      } else {
        diskFrame->BuildDropDownMenu(kCmdViewMenu, menu);
        at = diskFrame->upperBar().ButtonScreenRect(kCmdViewMenu);
      }
      g_extra = {at.left, at.bottom, at.left + 200, at.bottom + 22 * menu.ItemCount() + 20};
      menu.Track(diskFrame->hwnd(), at.left, at.bottom);
    }
  } else if (scene.rfind("status-", 0) == 0) {
    // status-WIDTH-running, status-WIDTH-failure or status-WIDTH-refused
    const int width = std::stoi(scene.substr(7));
    g_scene = ShowStatusPanel(width, scene.find("failure") != std::string::npos   ? StatusScene::kFailure
                                     : scene.find("refused") != std::string::npos ? StatusScene::kRefused
                                                                                  : StatusScene::kRunning);
  } else if (scene == "list") {
    frame = std::make_unique<DemoFrame>();
    frame->Open(460, 220);
    static SortListCtrl list;
    static CPrettyComboBox combo;
    // The height of 200 includes the drop-down list. Closed, the box shows only its edit line,
    // which leaves room for the list control at 62.
    HWND box = CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 6, 32, 440, 200,
                               frame->hwnd(), reinterpret_cast<HMENU>(1020), nullptr, nullptr);
    SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    combo.Attach(box);
    combo.SetText(Gbk("我的网络硬盘:\\我的文档\\"));
    HWND lv = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 6, 62, 440, 110,
                              frame->hwnd(), reinterpret_cast<HMENU>(1038), nullptr, nullptr);
    list.Attach(lv);
    // The three widths add up to 420 in a control 440 wide, so all columns fit.
    list.AddColumn(Gbk("名称"), 180);
    list.AddColumn(Gbk("大小"), 100, LVCFMT_RIGHT);
    list.AddColumn(Gbk("修改时间"), 140);
    list.AddRow({Gbk("照片.jpg"), "2.24 MB", "2026-12-01 10:20"}, 1);
    list.AddRow({Gbk("工作总结.doc"), "1.18 MB", "2026-12-20 18:02"}, 2);
    list.AddRow({"notes.txt", "120 Byte", "2026-11-11 09:00"}, 3);
    // Sorted by the first column once the rows are in.
    list.SortBy(0, true);
    g_scene = frame->hwnd();
  } else {
    return 2;
  }
  // The common end of the scenes that only filled dialog. The texts are set after creation,
  // because the controls do not exist before.
  if (dialog) {
    dialog->CreateModeless(nullptr);
    g_scene = dialog->hwnd();
    ShowWindow(g_scene, SW_SHOWNOACTIVATE);
    if (scene == "password") SetDlgItemTextA(g_scene, IDC_DISK_PASSWORD_EDIT, "secret");
    if (scene == "password-settings") SetDlgItemTextA(g_scene, IDC_PASSWORD_OLD, "secret");
    if (scene == "mail-send") {
      SetDlgItemTextA(g_scene, IDC_MAIL_RECIPIENTS, "10002; 20001; ");
      SetDlgItemTextA(g_scene, IDC_MAIL_MESSAGE, Gbk("年度总结和计划表，请查收。").c_str());
    }
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Lets the dialog handle its keys, such as Tab. The timer's messages belong to no window, so
    // they pass on to DispatchMessage and reach Tick.
    if (dialog && IsDialogMessageA(dialog->hwnd(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Reached only when a quit message ends the loop; otherwise Tick ends the process.
  return 0;
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  // The program name counts as the first argument, so three real ones make four. Exit code 2 also
  // stands for an unknown scene.
  if (argc < 4) {
    std::fprintf(stderr, "usage: ui_gallery SCENE READY DONE\n");
    return 2;
  }
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  // Registers the common control classes before any scene creates a window of them.
  InitCommonControlsEx(&icc);
  kx::g_ready = argv[2];
  kx::g_done = argv[3];
  return kx::Run(argv[1]);
}
