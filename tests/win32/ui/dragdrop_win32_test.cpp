// Drag and drop on the pane's tree and list, driven as OLE would drive it: the test builds the
// data object and calls the controls' drop targets, since no mouse drives Wine's drag loop.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/win32/support/pump.h"
#include "tests/win32/ui/dropdata.h"
#include "tests/win32/ui/panecontrols.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"
#include "ui/panedrop.h"
#include "util/text.h"

namespace kx {
namespace {

UINT DragFormatId() { return RegisterClipboardFormatA("KxDisk_Tree_DragDrop10"); }

class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = NewFrameHost(1024, 768);
    ASSERT_NE(host, nullptr);
    frame = NewRecordedFrame(host);
    ASSERT_NE(frame, nullptr);
    SetWindowPos(host, nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(frame->hwnd(), nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    box().messageBox = [](const std::string&, const std::string&, UINT) { return IDOK; };
    frame->ShowFrame(true, true);
    listing = FixtureListing();
    box().OnRootListing(0, &listing);
    box().OnSharingFriends(0, {10000});
    PumpPending();
    drop().clock = [this] { return now; };
  }
  void TearDown() override {
    frame->DataManager().WaitForPrune();
    DestroyWindow(host);
  }

  CDiskPaneViewContainer& box() { return frame->paneDialog().container(); }
  RecordedEngines& engines() { return static_cast<RecordedEngines&>(box().engines()); }
  PaneDrop& drop() { return *box().drop(); }
  CKxDiskDataManager& data() { return frame->DataManager(); }
  HWND tree() { return box().tree(); }
  HTREEITEM Node(const DiskItem* item) { return box().NodeOf(item); }
  DiskItem* Dir(uint32_t id) { return data().FindDir(id); }
  std::string PathOf(const DiskItem* item) { return data().GetItemPath(item); }
  int Calls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : engines().calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  // The screen point at the middle of the node's label.
  POINTL At(HTREEITEM node) {
    TreeView_EnsureVisible(tree(), node);
    RECT r = {};
    TreeView_GetItemRect(tree(), node, &r, TRUE);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree(), &p);
    return {p.x, p.y};
  }
  // Enter, one move over the node, and the drop, as OLE calls them; the effects of the move
  // and of the drop.
  std::pair<DWORD, DWORD> DropOn(IDropTarget* target, IDataObject* data, POINTL at, DWORD allowed) {
    DWORD effect = allowed;
    target->DragEnter(data, MK_LBUTTON, at, &effect);
    effect = allowed;
    target->DragOver(MK_LBUTTON, at, &effect);
    const DWORD over = effect;
    effect = allowed;
    target->Drop(data, 0, at, &effect);
    return {over, effect};
  }

  HWND host = nullptr;
  CKxNetDiskFrame* frame = nullptr;
  DiskListing listing;
  uint32_t now = 1000;
};

TEST_F(DragDropTest, ShellFilesDroppedOnAFolderUploadIntoItAndElsewhereAreRefused) {
  const std::vector<std::string> paths = {"C:\\drop\\a.txt", "C:\\drop\\b.doc", "C:\\drop\\folder"};
  OfferedData offered;
  offered.Add(CF_TEXT, "some text");  // not the pane's: the file list is taken
  offered.Add(CF_HDROP, FileList(paths));
  struct Case {
    const char* what;
    DiskItem* target;
    bool accepted;
  } cases[] = {
      {"an own folder", Dir(kFixtureProjectDir), true},
      {"a system folder", Dir(1), true},
      {"a file", data().FindFile(FixtureFileKey(4)), false},
      {"a friend's folder", data().FindFriendFolder(10000), false},
      {"the shared root", data().SharedRoot(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, c.target);
    ASSERT_NE(nullptr, Node(c.target));
    engines().calls.clear();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->DragEnter(&offered, MK_LBUTTON, At(Node(c.target)), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->DragOver(MK_LBUTTON, At(Node(c.target)), &effect);
    EXPECT_EQ(c.accepted ? DWORD(DROPEFFECT_COPY) : DWORD(DROPEFFECT_NONE), effect);
    // The accepted node is drop-highlighted, a refused one not.
    EXPECT_EQ(c.accepted ? Node(c.target) : nullptr, TreeView_GetNextItem(tree(), nullptr, TVGN_DROPHILITE));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->Drop(&offered, 0, At(Node(c.target)), &effect);
    EXPECT_EQ(c.accepted ? DWORD(DROPEFFECT_COPY) : DWORD(DROPEFFECT_NONE), effect);
    EXPECT_EQ(nullptr, TreeView_GetNextItem(tree(), nullptr, TVGN_DROPHILITE)) << "the highlight goes with the drop";
    if (c.accepted) {
      ASSERT_EQ(1u, engines().calls.size());
      EXPECT_EQ("UploadInto C:\\drop\\a.txt|C:\\drop\\b.doc|C:\\drop\\folder|" + std::to_string(c.target->DirId()) + "|0",
                engines().calls[0]);
    } else {
      EXPECT_TRUE(engines().calls.empty());
    }
  }
}

TEST_F(DragDropTest, ADroppedListSkipsOverlongPathsAndAnOfferWithoutFilesIsRefused) {
  OfferedData files;
  files.Add(CF_HDROP, FileList({"C:\\" + std::string(2100, 'x'), "C:\\ok.txt"}));
  const auto [over, dropped] =
      DropOn(drop().treeTarget(), &files, At(Node(Dir(kFixtureProjectDir))), DROPEFFECT_COPY);
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), dropped);
  ASSERT_EQ(1, Calls("UploadInto"));
  EXPECT_EQ("UploadInto C:\\ok.txt|100|0", engines().calls.back());

  OfferedData text;
  text.Add(CF_TEXT, "C:\\ok.txt");
  const auto [over2, dropped2] =
      DropOn(drop().treeTarget(), &text, At(Node(Dir(kFixtureProjectDir))), DROPEFFECT_COPY);
  EXPECT_EQ(DWORD(DROPEFFECT_NONE), over2);
  EXPECT_EQ(DWORD(DROPEFFECT_NONE), dropped2);
  EXPECT_EQ(1, Calls("UploadInto"));
}

// The list takes the folder row under the cursor, else the folder it shows.
TEST_F(DragDropTest, ShellFilesDroppedOnTheListGoIntoTheFolderRowOrTheFolderShown) {
  box().UserSelect(Node(Dir(kFixtureProjectDir)));
  box().SetViewMode(kViewList);
  PumpPending();
  HWND list = box().itemList();
  int reportRow = -1;
  int fileRow = -1;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    const DiskItem* item = box().ListRow(i);
    if (item == Dir(kFixtureReportDir)) reportRow = i;
    if (item == data().FindFile(FixtureFileKey(4))) fileRow = i;
  }
  ASSERT_GE(reportRow, 0);
  ASSERT_GE(fileRow, 0);
  auto rowPoint = [&](int row) {
    RECT r = {};
    ListView_GetItemRect(list, row, &r, LVIR_LABEL);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return POINTL{p.x, p.y};
  };
  RECT client;
  GetClientRect(list, &client);
  POINT empty = {client.right / 2, client.bottom - 40};
  ClientToScreen(list, &empty);
  OfferedData files;
  files.Add(CF_HDROP, FileList({"C:\\a.txt"}));
  struct Case {
    const char* what;
    POINTL at;
    uint32_t into;
  } cases[] = {
      {"a folder row", rowPoint(reportRow), kFixtureReportDir},
      {"a file row: the folder shown", rowPoint(fileRow), kFixtureProjectDir},
      {"no row: the folder shown", {empty.x, empty.y}, kFixtureProjectDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engines().calls.clear();
    const auto [over, dropped] = DropOn(drop().listTarget(), &files, c.at, DROPEFFECT_COPY);
    EXPECT_EQ(DWORD(DROPEFFECT_COPY), over);
    EXPECT_EQ(DWORD(DROPEFFECT_COPY), dropped);
    EXPECT_EQ((std::vector<std::string>{"UploadInto C:\\a.txt|" + std::to_string(c.into) + "|0"}), engines().calls);
    EXPECT_EQ(0u, ListView_GetItemState(list, reportRow, LVIS_DROPHILITED)) << "no highlight after the drop";
  }
}

TEST_F(DragDropTest, DraggingNearTheTreesBottomAndTopEdgesScrollsItALine) {
  SetWindowPos(host, nullptr, 0, 0, 400, 260, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(frame->hwnd(), nullptr, 0, 0, 400, 260, SWP_NOZORDER | SWP_NOACTIVATE);
  PumpPending();
  for (uint32_t id : {kAssistantDirId, 1u, kFixtureProjectDir}) TreeView_Expand(tree(), Node(Dir(id)), TVE_EXPAND);
  TreeView_EnsureVisible(tree(), Node(data().OwnRoot()));
  RECT client;
  GetClientRect(tree(), &client);
  ASSERT_GT(client.bottom, 60) << "the tree is shown";
  ASSERT_LT(TreeView_GetVisibleCount(tree()), 14u) << "more nodes than fit";
  OfferedData files;
  files.Add(CF_HDROP, FileList({"C:\\a.txt"}));
  auto over = [&](int x, int y) {
    POINT p = {x, y};
    ClientToScreen(tree(), &p);
    DWORD effect = DROPEFFECT_COPY;
    drop().treeTarget()->DragOver(MK_LBUTTON, {p.x, p.y}, &effect);
  };
  DWORD effect = DROPEFFECT_COPY;
  drop().treeTarget()->DragEnter(&files, MK_LBUTTON, {0, 0}, &effect);
  HTREEITEM first = TreeView_GetFirstVisible(tree());
  over(client.right / 2, client.bottom / 2);
  EXPECT_EQ(first, TreeView_GetFirstVisible(tree())) << "the middle does not scroll";
  over(client.right / 2, client.bottom - 5);
  HTREEITEM scrolled = TreeView_GetFirstVisible(tree());
  EXPECT_EQ(TreeView_GetNextVisible(tree(), first), scrolled) << "one line down";
  over(client.right / 2, 5);
  EXPECT_EQ(first, TreeView_GetFirstVisible(tree())) << "one line up";
  drop().treeTarget()->DragLeave();
}

TEST_F(DragDropTest, AFolderNodeTheCursorStaysOnOpensAfterItsDelay) {
  HTREEITEM project = Node(Dir(kFixtureProjectDir));
  TreeView_Expand(tree(), project, TVE_COLLAPSE);
  OfferedData files;
  files.Add(CF_HDROP, FileList({"C:\\a.txt"}));
  DWORD effect = DROPEFFECT_COPY;
  drop().treeTarget()->DragEnter(&files, MK_LBUTTON, At(project), &effect);
  for (uint32_t step : {0u, 700u, 700u}) {
    now += step;
    effect = DROPEFFECT_COPY;
    drop().treeTarget()->DragOver(MK_LBUTTON, At(project), &effect);
    EXPECT_FALSE(TreeView_GetItemState(tree(), project, TVIS_EXPANDED) & TVIS_EXPANDED) << "at " << now;
  }
  now += 200;  // 1600 ms on the node
  effect = DROPEFFECT_COPY;
  drop().treeTarget()->DragOver(MK_LBUTTON, At(project), &effect);
  EXPECT_TRUE(TreeView_GetItemState(tree(), project, TVIS_EXPANDED) & TVIS_EXPANDED);
  drop().treeTarget()->DragLeave();
  EXPECT_EQ(nullptr, TreeView_GetNextItem(tree(), nullptr, TVGN_DROPHILITE));
}

// The drag out offers the placeholder and the disk path; dropped back on the tree it moves.
TEST_F(DragDropTest, ADiskFolderDraggedOntoAnotherFolderMovesAndRefusalsMoveNothing) {
  DiskItem* report = Dir(kFixtureReportDir);  // under the project folder
  DiskItem* project = Dir(kFixtureProjectDir);
  struct Case {
    const char* what;
    DiskItem* dragged;
    DiskItem* target;
    DWORD effect;
  } cases[] = {
      // The drag allows the shell copies only; the pane moves its own items all the same.
      {"onto another folder", report, Dir(1), DROPEFFECT_COPY},
      {"onto itself", report, report, DROPEFFECT_NONE},
      {"into its own subtree", project, report, DROPEFFECT_NONE},
      {"where it already is", report, project, DROPEFFECT_NONE},
      {"onto a friend's folder", report, data().FindFriendFolder(10000), DROPEFFECT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engines().calls.clear();
    std::string placeholder;
    std::string offeredPath;
    std::string offeredFiles;
    DWORD result = 0;
    drop().runDrag = [&](IDataObject* data, DWORD allowed) {
      EXPECT_EQ(DWORD(DROPEFFECT_COPY), allowed);
      placeholder = drop().placeholder();
      // The cursor stands on the target node, inside the tree, while the data is asked for.
      const POINTL at = At(Node(c.target));
      SetCursorPos(at.x, at.y);
      offeredFiles = Read(data, CF_HDROP);
      std::string bytes = Read(data, static_cast<CLIPFORMAT>(DragFormatId()));
      EXPECT_TRUE(DecodeDragPath(bytes, &offeredPath));
      result = DropOn(drop().treeTarget(), data, at, allowed).second;
      return result;
    };
    ASSERT_TRUE(drop().BeginDrag(tree(), Node(c.dragged)));
    EXPECT_EQ(c.effect, result);
    EXPECT_EQ(PathOf(c.dragged), offeredPath);
    // The file list names the placeholder only: a 20-byte header, then the path.
    ASSERT_GT(offeredFiles.size(), sizeof(DROPFILES));
    EXPECT_EQ(sizeof(DROPFILES), reinterpret_cast<const DROPFILES*>(offeredFiles.data())->pFiles);
    EXPECT_EQ(placeholder, std::string(offeredFiles.c_str() + sizeof(DROPFILES)));
    if (c.effect != DROPEFFECT_NONE) {
      EXPECT_EQ((std::vector<std::string>{"Move " + PathOf(c.dragged) + "|" + std::to_string(c.target->DirId())}),
                engines().calls);
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(placeholder.c_str())) << "an internal drop deletes it";
    } else {
      EXPECT_TRUE(engines().calls.empty());
      EXPECT_FALSE(drop().waiting()) << "a drag that ends with no effect waits for nothing";
    }
  }
}

TEST_F(DragDropTest, ListRowsDraggedOntoATreeFolderMoveAndNoDiskPathIsGivenOutsideThePane) {
  box().UserSelect(Node(Dir(kFixtureProjectDir)));
  box().SetViewMode(kViewList);
  PumpPending();
  HWND list = box().itemList();
  std::vector<std::string> selected;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    const DiskItem* item = box().ListRow(i);
    const bool take = item == Dir(kFixtureReportDir) || item == data().FindFile(FixtureFileKey(4));
    ListView_SetItemState(list, i, take ? LVIS_SELECTED : 0, LVIS_SELECTED);
    if (take) selected.push_back(PathOf(item));
  }
  ASSERT_EQ(2u, selected.size());
  // The tree is hidden in the list view; its target still answers as OLE would call it.
  ShowWindow(tree(), SW_SHOW);
  std::string outside;
  DWORD result = 0;
  drop().runDrag = [&](IDataObject* data, DWORD allowed) {
    SetCursorPos(1200, 1000);  // beyond the disk window
    outside = Read(data, static_cast<CLIPFORMAT>(DragFormatId()));
    const POINTL at = At(Node(Dir(1)));
    SetCursorPos(at.x, at.y);
    result = DropOn(drop().treeTarget(), data, at, allowed).second;
    return result;
  };
  engines().calls.clear();
  ASSERT_TRUE(drop().BeginDrag(list));
  EXPECT_TRUE(outside.empty()) << "the disk path is not rendered outside the pane";
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), result);
  std::string joined;
  for (const std::string& p : selected) joined += p + "|";
  EXPECT_EQ((std::vector<std::string>{"Move " + joined + "1"}), engines().calls);
}

TEST_F(DragDropTest, BusyItemsAndRootsCannotBeDragged) {
  DiskItem* report = Dir(kFixtureReportDir);
  int drags = 0;
  drop().runDrag = [&](IDataObject*, DWORD) {
    ++drags;
    return DWORD(DROPEFFECT_NONE);
  };
  engines().busyPaths = {PathOf(report)};
  EXPECT_FALSE(drop().BeginDrag(tree(), Node(report)));
  EXPECT_FALSE(drop().BeginDrag(tree(), Node(data().OwnRoot())));
  EXPECT_EQ(0, drags);
  engines().busyPaths.clear();
  EXPECT_TRUE(drop().BeginDrag(tree(), Node(report)));
  EXPECT_EQ(1, drags);
}

// Dropped on a shell folder, the shell copies the placeholder there; that copy names the
// folder the items are downloaded into, and goes.
TEST_F(DragDropTest, APlaceholderCopySeenInAShellFolderDownloadsTheDraggedItemsThere) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "kxdrop_target";
  CreateDirectoryA(folder.c_str(), nullptr);
  DiskItem* file = data().FindFile(FixtureFileKey(4));
  drop().runDrag = [](IDataObject*, DWORD) { return DWORD(DROPEFFECT_COPY); };
  engines().calls.clear();
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(file)));
  ASSERT_TRUE(drop().waiting());
  const std::string placeholder = drop().placeholder();
  const std::string name = placeholder.substr(placeholder.find_last_of('\\') + 1);

  // The placeholder's own creation in the temporary folder is not a copy.
  drop().OnShellChange(placeholder);
  EXPECT_TRUE(drop().waiting());
  EXPECT_EQ(0, Calls("DownloadInto"));

  std::string upper = name;
  CharUpperA(&upper[0]);
  const std::string copy = folder + "\\" + upper;  // any case
  CloseHandle(CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  drop().OnShellChange(copy);
  EXPECT_EQ((std::vector<std::string>{"DownloadInto " + PathOf(file) + "|" + folder}), engines().calls);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy.c_str())) << "no placeholder copy stays behind";
  EXPECT_FALSE(drop().waiting());
  drop().OnShellChange(copy);
  EXPECT_EQ(1, Calls("DownloadInto")) << "a notification after the drag is ignored";

  // Another file seen first ends the waiting.
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(file)));
  drop().OnShellChange(folder + "\\other.txt");
  EXPECT_FALSE(drop().waiting());
  const std::string late = folder + "\\" + drop().placeholder().substr(drop().placeholder().find_last_of('\\') + 1);
  drop().OnShellChange(late);
  EXPECT_EQ(1, Calls("DownloadInto"));
  RemoveDirectoryA(folder.c_str());
}

// The messages of the shell's change notifications that reach the container's window.
class ShellChangeCount {
 public:
  explicit ShellChangeCount(HWND window) : window_(window) { SetWindowSubclass(window_, Proc, kId, reinterpret_cast<DWORD_PTR>(this)); }
  ~ShellChangeCount() { RemoveWindowSubclass(window_, Proc, kId); }
  int count = 0;

 private:
  static constexpr UINT_PTR kId = 0x4B585431;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    if (msg == kMsgShellChange) ++reinterpret_cast<ShellChangeCount*>(self)->count;
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }
  HWND window_;
};

std::string TempFolder(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Dropped on a shell folder for real: the shell copies the placeholder there and tells the
// windows that registered for its change notifications, the pane among them.
TEST_F(DragDropTest, TheShellsNotificationOfThePlaceholdersCopyDownloadsIntoThatFolder) {
  const std::string folder = TempFolder("kxdrop_shell");
  DiskItem* file = data().FindFile(FixtureFileKey(4));
  ShellChangeCount heard(box().hwnd());
  std::string copy;
  drop().runDrag = [&](IDataObject* data, DWORD) {
    const std::string list = Read(data, CF_HDROP);
    const std::string placeholder(list.c_str() + sizeof(DROPFILES));
    copy = folder + placeholder.substr(placeholder.find_last_of('\\'));
    EXPECT_TRUE(ShellCopy(list, folder));
    return DWORD(DROPEFFECT_COPY);
  };
  engines().calls.clear();
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(file)));
  EXPECT_TRUE(PumpUntil([&] { return Calls("DownloadInto") > 0; }, 5000)) << heard.count << " notifications";
  EXPECT_GT(heard.count, 0);
  EXPECT_EQ((std::vector<std::string>{"DownloadInto " + PathOf(file) + "|" + folder}), engines().calls);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy.c_str())) << "no placeholder copy stays behind";
  EXPECT_FALSE(drop().waiting());
  RemoveDirectoryA(folder.c_str());
}

// The left button as this thread's key state has it, which the drag loop reads.
void LeftButton(bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_LBUTTON] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

bool releasedByTimer = false;
void CALLBACK ReleaseButton(HWND, UINT, UINT_PTR, DWORD) {
  releasedByTimer = true;
  LeftButton(false);
}

// Escape in the system's drag loop, the left button held: the drag is cancelled, and the shell's
// notifications no longer reach the pane (a copy of the placeholder made later downloads nothing).
TEST_F(DragDropTest, EscapeInTheDragLoopCancelsItAndItsShellNotifications) {
  const std::string folder = TempFolder("kxdrop_escape");
  DiskItem* file = data().FindFile(FixtureFileKey(4));
  const POINTL at = At(Node(file));
  SetCursorPos(at.x, at.y);
  const auto loop = drop().runDrag;
  bool draggingInLoop = false;
  drop().runDrag = [&](IDataObject* data, DWORD allowed) {
    draggingInLoop = drop().dragging() && drop().waiting();
    PostMessageA(tree(), WM_KEYDOWN, VK_ESCAPE, 0);
    return loop(data, allowed);
  };
  releasedByTimer = false;
  LeftButton(true);
  // Only a safety net: the drag would otherwise last until the button goes up.
  const UINT_PTR timer = SetTimer(nullptr, 0, 15000, ReleaseButton);
  engines().calls.clear();
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(file)));
  KillTimer(nullptr, timer);
  if (!releasedByTimer) LeftButton(false);
  EXPECT_TRUE(draggingInLoop);
  EXPECT_FALSE(releasedByTimer) << "Escape ended the drag, not the button";
  EXPECT_FALSE(drop().dragging());
  EXPECT_FALSE(drop().waiting());
  EXPECT_EQ(nullptr, TreeView_GetNextItem(tree(), nullptr, TVGN_DROPHILITE));

  ShellChangeCount heard(box().hwnd());
  const std::string placeholder = drop().placeholder();
  ASSERT_TRUE(ShellCopy(FileList({placeholder}), folder));
  PumpPending();
  EXPECT_EQ(0, heard.count) << "the notifications were deregistered";
  EXPECT_EQ(0, Calls("DownloadInto"));
  DeleteFileA((folder + placeholder.substr(placeholder.find_last_of('\\'))).c_str());
  RemoveDirectoryA(folder.c_str());
}

// Lets go of the left button once the control has been dragged over.
class ReleaseOnDragOver {
 public:
  explicit ReleaseOnDragOver(HWND control) : control_(control) { SetWindowSubclass(control_, Proc, kId, reinterpret_cast<DWORD_PTR>(this)); }
  ~ReleaseOnDragOver() { RemoveWindowSubclass(control_, Proc, kId); }
  int overs = 0;
  DWORD lastEffect = 0;

 private:
  static constexpr UINT_PTR kId = 0x4B585432;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg == kMsgDragOver) {
      auto* self = reinterpret_cast<ReleaseOnDragOver*>(data);
      ++self->overs;
      self->lastEffect = static_cast<DWORD>(result);
      LeftButton(false);
    }
    return result;
  }
  HWND control_;
};

// The system's drag loop for real: a file of the tree dragged onto another folder of the tree
// and let go there moves it. The drag allows copies only, so that the shell never moves the
// placeholder away: the move inside the pane is answered as the copy the loop lets through.
TEST_F(DragDropTest, InTheSystemsDragLoopAnItemLetGoOnAnotherFolderMoves) {
  DiskItem* file = data().FindFile(FixtureFileKey(4));
  const POINTL at = At(Node(Dir(1)));
  SetCursorPos(at.x, at.y);
  ReleaseOnDragOver release(tree());
  releasedByTimer = false;
  LeftButton(true);
  const UINT_PTR timer = SetTimer(nullptr, 0, 15000, ReleaseButton);
  engines().calls.clear();
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(file)));
  KillTimer(nullptr, timer);
  LeftButton(false);
  EXPECT_FALSE(releasedByTimer);
  EXPECT_GT(release.overs, 0);
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), release.lastEffect);
  EXPECT_EQ((std::vector<std::string>{"Move " + PathOf(file) + "|1"}), engines().calls);
  EXPECT_FALSE(drop().waiting());
}

// The drag out's file list names only its empty placeholder: that data on the clipboard
// (as a program that kept the dragged data leaves it) is not the user's files to paste.
TEST_F(DragDropTest, APasteOfTheDragPlaceholderUploadsNothing) {
  box().UserSelect(Node(Dir(1)));
  PumpPending();
  drop().runDrag = [](IDataObject* data, DWORD) {
    EXPECT_EQ(S_OK, OleSetClipboard(data));
    EXPECT_EQ(S_OK, OleFlushClipboard());
    return DWORD(DROPEFFECT_NONE);
  };
  ASSERT_TRUE(drop().BeginDrag(tree(), Node(data().FindFile(FixtureFileKey(4)))));
  const std::string placeholder = drop().placeholder();
  std::string lower = placeholder;
  CharLowerA(&lower[0]);
  struct Case {
    const char* what;
    std::function<void()> put;
    const char* uploaded;  // null: paste is disabled and uploads nothing
  } cases[] = {
      {"the drag's own data", [] {}, nullptr},
      {"the placeholder beside a file", [&] { PutShellFiles(host, {"C:\a.txt", placeholder}); }, nullptr},
      {"the placeholder in another case", [&] { PutShellFiles(host, {lower}); }, nullptr},
      {"the user's files", [&] { PutShellFiles(host, {"C:\a.txt", "C:\b.txt"}); }, "C:\a.txt|C:\b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.put();
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_EQ(c.uploaded != nullptr, frame->QueryCommand(kCmdPaste).enabled);
    engines().calls.clear();
    box().RunCommand(kCmdPaste);  // as the pane runs it, whatever the enabling said
    if (c.uploaded) {
      EXPECT_EQ((std::vector<std::string>{"UploadInto " + std::string(c.uploaded) + "|1|0"}), engines().calls);
    } else {
      EXPECT_TRUE(engines().calls.empty());
    }
  }
  EmptySystemClipboard(host);
}

TEST(DragPathTest, TheLengthPrefixedPathReadsBackAndBadLengthsAreRefused) {
  const std::string path = "\xCE\xD2\xB5\xC4\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC:\\a\\";
  const std::string encoded = EncodeDragPath(path);
  ASSERT_EQ(4 + path.size() + 1, encoded.size());
  EXPECT_EQ(static_cast<char>(path.size()), encoded[0]);
  EXPECT_EQ('\0', encoded.back());
  std::string back;
  ASSERT_TRUE(DecodeDragPath(encoded, &back));
  EXPECT_EQ(path, back);
  struct Case {
    const char* what;
    std::string data;
  } bad[] = {
      {"too short", std::string("\x01\x00", 2)},
      {"negative", std::string("\xFF\xFF\xFF\xFF", 4) + "abc"},
      {"beyond the data", std::string("\x10\x00\x00\x00", 4) + "abc"},
  };
  for (const Case& c : bad) EXPECT_FALSE(DecodeDragPath(c.data, &back)) << c.what;
}

}  // namespace
}  // namespace kx
