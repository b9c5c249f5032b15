// The task marks of the tree's nodes against a real kxdiskd (tests/win32/ui/livedisk.h): the
// entries an upload will make, busy, transfer and unfinished marks, read node by node.
#include "kx_string_ids.h"
#include "tests/win32/ui/livedisk.h"
#include "ui/taskmarks.h"

namespace kx {
namespace {

using namespace live;

// "name code" for every node under `node`, depth first, with "*" for an entry still to be made
// and the frame after an animated code ("c.txt 8/1").
void Walk(CDiskPaneViewContainer& box, HTREEITEM node, const std::string& prefix, std::vector<std::string>* out) {
  HWND tree = box.tree();
  for (HTREEITEM c = TreeView_GetChild(tree, node); c; c = TreeView_GetNextSibling(tree, c)) {
    const NodeMark m = box.MarkOfNode(c);
    std::string text = prefix + Utf8(TreeText(tree, c)) + (box.ItemOf(c) ? " " : "* ");
    text += m.code == kMarkNormal ? "-" : std::to_string(m.code);
    if (m.code >= kMarkUploading && m.code <= kMarkDownloading) text += "/" + std::to_string(m.frame);
    out->push_back(text);
    Walk(box, c, prefix + Utf8(TreeText(tree, c)) + "\\", out);
  }
}

class LiveMarks : public LiveDisk {
 protected:
  std::vector<std::string> Marks(DiskItem* dir) {
    std::vector<std::string> out;
    Walk(box(), NodeOf(dir), "", &out);
    return out;
  }
  // A local folder `name` holding b\c.txt (`size` bytes) and d.txt.
  std::string LocalTree(const std::string& name, size_t size) {
    const std::string a = TempRoot() + "\\" + name;
    CreateDirectoryA(a.c_str(), nullptr);
    CreateDirectoryA((a + "\\b").c_str(), nullptr);
    WriteLocal(a + "\\b\\c.txt", size, 'c');
    WriteLocal(a + "\\d.txt", 10, 'd');
    return a;
  }
  // `popup`, a window of its own over the frame, is drawn after it.
  void Shot(const std::string& name, HWND popup = nullptr) {
    const char* dir = std::getenv("KX_TEST_SHOTS");
    if (!dir) return;
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (popup) RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string error;
    EXPECT_TRUE(SaveWindowImage(host, std::string(dir) + "\\" + name + ".bmp", &error)) << error;
  }
};

// A folder with a folder and two files goes up: every entry shows before it exists, busy; the
// folder being made shows as it will be; the running file moves through its frames on the
// window's timer; at the end every node is a real item without a mark.
TEST_F(LiveMarks, AFolderUploadShowsItsEntriesBeforeTheyExistAndAnimatesTheRunningFile) {
  SignIn(kUser);
  OpenFrame();
  Open();
  toUpload = {LocalTree("marks-a", 12u << 20)};
  box().UserSelect(NodeOf(data().OwnRoot()));
  frame->RouteCommand(kCmdUploadFolder);
  box().DrawMarksNow();  // before any reply of the service
  Shot("marks-pending");
  std::vector<std::string> first = Marks(data().OwnRoot());
  first.erase(std::remove_if(first.begin(), first.end(), [](const std::string& s) { return s.rfind("marks-a", 0) != 0; }),
              first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"marks-a* -", "marks-a\\b* 11", "marks-a\\b\\c.txt* 11",
                                             "marks-a\\d.txt* 11"}));
  // Properties of the entries still to be made, and of the folder they wait in.
  HTREEITEM pendingA = box().PendingNodeOf(data().OwnRoot(), {"marks-a"});
  ASSERT_NE(pendingA, nullptr);
  box().UserSelect(pendingA);
  frame->RouteCommand(kCmdProperties);
  ASSERT_FALSE(box().propertiesDialogs().empty()) << "properties of a folder still to be made";
  const ItemInfo folderInfo = box().propertiesDialogs().back()->info();
  EXPECT_EQ(Utf8(folderInfo.type), "待建目录");
  EXPECT_EQ(folderInfo.name, "marks-a");
  EXPECT_EQ(Utf8(folderInfo.contents), "2个待传文件， 1个待建目录");
  EXPECT_EQ(folderInfo.location, data().GetItemPath(data().OwnRoot()));
  EXPECT_TRUE(folderInfo.created.empty() && folderInfo.modified.empty());
  const ItemInfo fileInfo = box().DescribePending(box().PendingNodeOf(data().OwnRoot(), {"marks-a", "b", "c.txt"}));
  EXPECT_EQ(Utf8(fileInfo.size), "12.00 MB(12,582,912 字节)");
  const std::string type = Utf8(fileInfo.type);
  EXPECT_EQ(type.substr(type.size() - std::string("(未上传)").size()), "(未上传)") << type;
  EXPECT_EQ(fileInfo.location, data().GetItemPath(data().OwnRoot()) + "marks-a\\b\\");
  EXPECT_TRUE(fileInfo.file);
  const ItemInfo rootInfo = box().Describe({data().OwnRoot()});
  const std::string rootText = Utf8(rootInfo.contents);
  EXPECT_EQ(rootText.substr(rootText.size() - std::string("，2个待建目录").size()), "，2个待建目录") << rootText;
  PostMessageA(box().propertiesDialogs().back()->hwnd(), WM_COMMAND, IDCANCEL, 0);
  box().UserSelect(NodeOf(data().OwnRoot()));

  // The engine's question finds the folders on the way too: the same files again are refused.
  const std::string own = data().GetItemPath(data().OwnRoot());
  EXPECT_NE(box().marks().PendingAt(own + "marks-a\\b", data()), nullptr);
  player.boxes.clear();
  frame->RouteCommand(kCmdUploadFolder);
  // The running file is being sent, the queued one waits.
  EXPECT_EQ(player.boxes, (std::vector<std::string>{Utf8(FillString(kIdsUploadRunningAlready, {"d.txt"})),
                                                    Utf8(FillString(kIdsUploadQueuedAlready, {"c.txt"}))}));

  // The window's timer moves the running file's frames; the test sends the timer itself, so
  // that what it sees does not hang on the transfer's speed.
  std::vector<int> frames;
  std::vector<std::string> during;
  NodeMark rowMark;
  ASSERT_TRUE(PumpUntil(
      [&] {
        DiskItem* a = OwnChild("marks-a");
        DiskItem* b = a && !a->subDirs.empty() ? a->subDirs.front().get() : nullptr;
        const DiskItem* c = b && !b->files.empty() ? b->files.front().get() : nullptr;
        if (frames.empty() && c && NodeOf(c) && box().MarkOfNode(NodeOf(c)).code == kMarkUploading) {
          during = Marks(a);
          Shot("marks-upload");
          // The list of the file's folder marks its row the same way.
          box().UserSelect(NodeOf(b));
          frame->RouteCommand(kCmdViewLargeIcons);
          const std::vector<DiskItem*> rows = box().ListItems();
          const auto at = std::find(rows.begin(), rows.end(), c);
          if (at != rows.end()) rowMark = box().MarkOfRow(static_cast<int>(at - rows.begin()));
          Shot("marks-upload-list");
          frame->RouteCommand(kCmdViewTree);
          for (int i = 0; i < 4; ++i) {
            frames.push_back(box().MarkOfNode(NodeOf(c)).frame);
            SendMessageA(box().hwnd(), WM_TIMER, kUploadAnimationTimer, 0);
          }
        }
        return engines().Idle();
      },
      60000));
  ASSERT_EQ(frames.size(), 4u) << "the file was seen being sent";
  EXPECT_EQ(rowMark.code, kMarkUploading);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(frames[i], (frames[i - 1] + 1) % 3) << i;
  EXPECT_TRUE(Contains(during, "b\\c.txt(待续传) 8/" + std::to_string(frames[0]))) << during.size();
  PumpPending();
  EXPECT_EQ(Marks(OwnChild("marks-a")), (std::vector<std::string>{"b -", "b\\c.txt -", "d.txt -"}));
}

// Made into a folder that another client deleted meanwhile: the first folder cannot be made,
// and every entry of the upload goes again.
TEST_F(LiveMarks, AnUploadFailingBeforeAnyFolderLeavesNoEntry) {
  SignIn(kUser);
  OpenFrame();
  Open();
  MakeFolderElsewhere("marks-gone");
  Relist();
  DiskItem* gone = OwnChild("marks-gone");
  ASSERT_NE(gone, nullptr);
  Elsewhere([&](CKxDiskOptWnd2& e, CKxDiskDataManager& d) {
    e.QueueDelete(d.GetItemPath(d.FindByNamePath(d.GetItemPath(d.OwnRoot()) + "marks-gone", false)), 0);
  });
  toUpload = {LocalTree("marks-f", 10)};
  box().UserSelect(NodeOf(gone));
  frame->RouteCommand(kCmdUploadFolder);
  box().DrawMarksNow();
  EXPECT_EQ(Marks(gone), (std::vector<std::string>{"marks-f* -", "marks-f\\b* 11", "marks-f\\b\\c.txt* 11",
                                                   "marks-f\\d.txt* 11"}));
  WaitIdle();
  PumpPending();
  gone = OwnChild("marks-gone");
  if (gone) {
    EXPECT_TRUE(Marks(gone).empty()) << Marks(gone).front();
  }
  for (const std::string& m : Marks(data().OwnRoot())) EXPECT_EQ(m.find('*'), std::string::npos) << m;
}

// Stopped after its entry was made, the file stays with the unfinished mark and text.
TEST_F(LiveMarks, AnUploadStoppedAfterItsEntryLeavesTheUnfinishedMark) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\marks-stop.bin";
  WriteLocal(local, 24u << 20, 's');
  toUpload = {local};
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  box().UserSelect(NodeOf(documents));
  frame->RouteCommand(kCmdUploadFiles);
  ASSERT_TRUE(PumpUntil([&] { return engines().upload().CurrentOffset() >= (1u << 20); }, 60000));
  engines().upload().StopCurrent();
  WaitIdle();
  PumpPending();
  const DiskItem* file = data().FindByNamePath(data().GetItemPath(documents) + "marks-stop.bin", true);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Contains(Marks(documents), "marks-stop.bin(待续传) 13"));
  Shot("marks-unfinished");
}

// A delete marks the folder and everything under it busy until it ends.
TEST_F(LiveMarks, ADeleteMarksTheWholeSubtreeBusy) {
  SignIn(kUser);
  OpenFrame();
  Open();
  toUpload = {LocalTree("marks-del", 10)};
  box().UserSelect(NodeOf(data().OwnRoot()));
  frame->RouteCommand(kCmdUploadFolder);
  WaitIdle();
  DiskItem* dir = OwnChild("marks-del");
  ASSERT_NE(dir, nullptr);
  engines().Delete(data().GetItemPath(dir), 0);
  std::vector<std::string> marks = Marks(dir);
  marks.insert(marks.begin(), std::to_string(box().MarkOfNode(NodeOf(dir)).code));
  EXPECT_EQ(marks, (std::vector<std::string>{"11", "b 11", "b\\c.txt 11", "d.txt 11"}));
  EXPECT_EQ(box().MarkOfNode(NodeOf(data().FindDir(1))).code, kMarkNormal);
  WaitIdle();
  EXPECT_EQ(OwnChild("marks-del"), nullptr);
}

// The information card: after 1500 ms on one folder node, with the folder's name and date and
// the four buttons; moving to another node starts the wait again; a file has none; a button
// runs its command on that folder; leaving node and card hides it.
TEST_F(LiveMarks, TheInformationCardShowsAfterTheRestAndRunsItsCommandsOnTheFolder) {
  SignIn(kUser);
  OpenFrame();
  Open();
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  HTREEITEM docs = NodeOf(documents);
  HTREEITEM hello = NodeOf(data().FindByNamePath(data().GetItemPath(data().OwnRoot()) + "hello.txt", true));
  ASSERT_NE(hello, nullptr);
  HTREEITEM pictures = TreeView_GetNextSibling(tree(), docs);
  ASSERT_NE(pictures, nullptr);
  CSmartToolTip& card = box().infoCard();

  struct Step {
    const char* what;
    HTREEITEM at;       // the node the pointer moves onto (or stays on)
    uint32_t now;
    bool shown;
  } steps[] = {
      {"a file has no card", hello, 0, false},
      {"", hello, 2000, false},
      {"onto a folder", pictures, 2000, false},
      {"moved on before the rest", docs, 3000, false},
      {"", docs, 4499, false},
      {"rested 1500 ms", docs, 4500, true},
      {"still there", docs, 6000, true},
  };
  for (const Step& st : steps) {
    box().HoverAt(st.at, st.now);
    box().HoverTick(st.at, false, st.now);
    EXPECT_EQ(card.shown(), st.shown) << st.what << " " << st.now;
  }
  EXPECT_EQ(box().cardNode(), docs);
  EXPECT_EQ(card.title(), documents->name);
  std::time_t when = documents->modifyTime ? documents->modifyTime : documents->createTime;
  std::tm local = {};
  localtime_s(&local, &when);
  char date[64];
  std::snprintf(date, sizeof date, "%d年%02d月%02d日", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_EQ(Utf8(card.date()), date);
  std::vector<std::pair<UINT, bool>> buttons;
  for (const CSmartToolTip::Button& b : card.buttons()) buttons.emplace_back(b.command, b.enabled);
  EXPECT_EQ(buttons, (std::vector<std::pair<UINT, bool>>{
                         {kCmdDownload, true}, {kCmdPlayOnline, true}, {kCmdSetShare, true}, {kCmdMail, true}}));
  EXPECT_TRUE(IsWindowEnabled(card.ButtonOf(kCmdMail)));
  Shot("marks-card", card.hwnd());

  // Download from the card: the folder is selected and its download asks where to.
  box().UserSelect(NodeOf(data().OwnRoot()));
  int asked = 0;
  engines().pickDownloadFolder = [&](std::string*) {
    ++asked;
    return false;
  };
  SendMessageA(card.hwnd(), WM_COMMAND, MAKEWPARAM(kCmdDownload, BN_CLICKED),
               reinterpret_cast<LPARAM>(card.ButtonOf(kCmdDownload)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(TreeView_GetSelection(tree()), docs);
  EXPECT_FALSE(card.shown());

  // Shown again, then the pointer leaves the node and the card.
  box().HoverAt(docs, 10000);
  box().HoverTick(docs, false, 11500);
  ASSERT_TRUE(card.shown());
  box().HoverTick(docs, true, 11600);
  EXPECT_TRUE(card.shown()) << "over the card";
  box().HoverTick(nullptr, true, 11700);
  EXPECT_TRUE(card.shown()) << "on the way to a button";
  box().HoverTick(nullptr, false, 11800);
  EXPECT_FALSE(card.shown());
  // A refresh takes the nodes: no card keeps one.
  box().HoverAt(docs, 20000);
  box().HoverTick(docs, false, 21500);
  ASSERT_TRUE(card.shown());
  box().FillTree();
  EXPECT_FALSE(card.shown());
  EXPECT_EQ(box().cardNode(), nullptr);
}

// A friend's folder opened for the first time is listed; meanwhile its waiting entry turns,
// one frame per tick of the refresh timer, which stops once nothing is being listed.
TEST_F(LiveMarks, AFolderBeingListedTurnsItsWaitingEntryUntilTheListingArrives) {
  SignIn(kUser);
  OpenFrame();
  Open();
  HTREEITEM shared = NodeOf(data().SharedRoot());
  HTREEITEM common = TreeView_GetChild(tree(), shared);
  ASSERT_NE(common, nullptr);
  HTREEITEM waiting = TreeView_GetChild(tree(), common);
  ASSERT_NE(waiting, nullptr);
  ASSERT_EQ(box().ItemOf(waiting), nullptr) << "the friend's folder is not listed yet";
  EXPECT_EQ(box().MarkOfNode(waiting).code, kMarkNormal);
  TreeView_Expand(tree(), common, TVE_EXPAND);
  ASSERT_TRUE(box().refreshAnimating());
  for (int frame : {0, 1, 2, 0}) {
    EXPECT_EQ(box().MarkOfNode(waiting), (NodeMark{kMarkRefreshing, frame, nullptr}));
    SendMessageA(box().hwnd(), WM_TIMER, CDiskPaneViewContainer::kRefreshTimer, 0);
  }
  Shot("marks-refreshing");
  // The listing's end (whatever it brought) stops the timer at its next tick.
  WaitIdle();
  SendMessageA(box().hwnd(), WM_TIMER, CDiskPaneViewContainer::kRefreshTimer, 0);
  EXPECT_FALSE(box().refreshAnimating());
  for (HTREEITEM c = TreeView_GetChild(tree(), common); c; c = TreeView_GetNextSibling(tree(), c)) {
    EXPECT_NE(box().MarkOfNode(c).code, kMarkRefreshing);
  }
}

}  // namespace
}  // namespace kx
