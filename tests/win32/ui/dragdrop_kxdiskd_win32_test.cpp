// Drag and drop and the network favorites in the disk window against a real kxdiskd: drops
// driven as OLE would drive them, read back from the service and the local files.
#include "engine/favorites.h"
#include "tests/win32/ui/dropdata.h"
#include "tests/win32/ui/livedisk.h"
#include "ui/panedrop.h"

namespace kx {
namespace {

using namespace live;

// Binary mode keeps the line ends as they are on disk, which the favorites test compares. A file
// that cannot be opened reads as an empty string, so a missing download shows up as a content
// mismatch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// DropOn plays a drag on this client's tree, and ListedElsewhere asks a second client what the
// service holds, so a change made only in the local tree does not pass.
class LiveDrop : public LiveDisk {
 protected:
  PaneDrop& drop() { return *box().drop(); }
  // The node is scrolled into view first, since an item out of view has no rectangle. TRUE asks
  // for the label only: one spanning 40 to 100 across and 16 to 32 down gives (70, 24), then moved
  // to screen coordinates, which OLE passes.
  POINTL At(HTREEITEM node) {
    TreeView_EnsureVisible(tree(), node);
    RECT r = {};
    TreeView_GetItemRect(tree(), node, &r, TRUE);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree(), &p);
    return {p.x, p.y};
  }
  // The effect is both input and output: each call overwrites it with its answer, so the allowed
  // effects are set again before the next. Only the answer of the drop itself is returned.
  DWORD DropOn(IDataObject* data, HTREEITEM node) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->DragEnter(data, MK_LBUTTON, At(node), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->DragOver(MK_LBUTTON, At(node), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    drop().treeTarget()->Drop(data, 0, At(node), &effect);
    return effect;
  }
  // The names of a folder in a fresh listing of the service.
  std::vector<std::string> ListedElsewhere(const std::string& folderName) {
    // Subfolders come before files, each in listing order. A folder that is not found gives the
    // same empty result as an empty one.
    std::vector<std::string> names;
    // The second client's tree holds its first listing when the change is asked for.
    Elsewhere([&](CKxDiskOptWnd2& e, CKxDiskDataManager& other) {
      if (DiskItem* dir = other.FindByNamePath(other.GetItemPath(other.OwnRoot()) + Gbk(folderName), false)) {
        for (auto* children : {&dir->subDirs, &dir->files}) {
          for (auto& c : *children) names.push_back(Utf8(c->name));
        }
      }
      e.QueueKeepAlive();
    });
    return names;
  }
};

TEST_F(LiveDrop, ShellFilesAndAFolderDroppedOnAFolderNodeAreUploadedAndTheServiceListsThem) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\drop1";
  CreateDirectoryA(local.c_str(), nullptr);
  CreateDirectoryA((local + "\\inner").c_str(), nullptr);
  WriteLocal(local + "\\one.txt", 3000, 'a');
  WriteLocal(local + "\\two.txt", 10, 'b');
  WriteLocal(local + "\\inner\\three.txt", 5, 'c');
  // The second client makes the folder, so this one has to list again before OwnChild can find it.
  MakeFolderElsewhere("拖放目标");
  Relist();
  DiskItem* target = OwnChild("拖放目标");
  ASSERT_NE(target, nullptr);

  OfferedData offered;
  offered.Add(CF_HDROP, FileList({local + "\\one.txt", local + "\\two.txt", local + "\\inner"}));
  if (const char* shots = std::getenv("KX_TEST_SHOTS")) {
    // The drop highlight over the tree, for a person to look at.
    DWORD effect = DROPEFFECT_COPY;
    drop().treeTarget()->DragEnter(&offered, MK_LBUTTON, At(NodeOf(target)), &effect);
    effect = DROPEFFECT_COPY;
    drop().treeTarget()->DragOver(MK_LBUTTON, At(NodeOf(target)), &effect);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string error;
    EXPECT_TRUE(SaveWindowImage(host, std::string(shots) + "\\drag-over-tree.bmp", &error)) << error;
    // Ends this hover without a drop, so that DropOn below starts with its own DragEnter.
    drop().treeTarget()->DragLeave();
  }
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), DropOn(&offered, NodeOf(target)));
  WaitIdle();
  // Looked up again by name, so the checks do not depend on the earlier pointer outliving the
  // upload.
  target = OwnChild("拖放目标");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(TextsOf(target), (std::vector<std::string>{"inner", "one.txt", "two.txt"}));
  EXPECT_EQ(ListedElsewhere("拖放目标"), (std::vector<std::string>{"inner", "one.txt", "two.txt"}));

  // A file node takes nothing.
  const size_t before = data().FindByNamePath(data().GetItemPath(target) + "one.txt", true) ? 1 : 0;
  ASSERT_EQ(1u, before);
  EXPECT_EQ(DWORD(DROPEFFECT_NONE),
            DropOn(&offered, NodeOf(data().FindByNamePath(data().GetItemPath(target) + "one.txt", true))));
  WaitIdle();
  EXPECT_TRUE(player.boxes.empty()) << player.boxes.front();
}

// Dragged out and dropped on a shell folder: the shell's copy of the placeholder names the
// folder, and the file arrives there byte-identical.
TEST_F(LiveDrop, AFileDraggedOutIsDownloadedIntoTheFolderItWasDroppedOn) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\drop2";
  CreateDirectoryA(local.c_str(), nullptr);
  std::string content(70000, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so misplaced blocks
  // show. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, cut to 1.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  {
    // The enclosing block closes the stream, so the whole file is on disk before the upload reads
    // it.
    std::ofstream out(local + "\\out.bin", std::ios::binary | std::ios::trunc);
    out << content;
  }
  toUpload = {local + "\\out.bin"};
  box().UserSelect(NodeOf(data().OwnRoot()));
  frame->RouteCommand(kCmdUploadFiles);
  WaitIdle();
  DiskItem* file = OwnChild("out.bin");
  ASSERT_NE(file, nullptr);

  const std::string into = TempRoot() + "\\desk";
  CreateDirectoryA(into.c_str(), nullptr);
  // Replaces the system's drag loop. Answering with a copy keeps the pane waiting for the shell's
  // notification; no effect would end the wait at once.
  drop().runDrag = [&](IDataObject* data, DWORD) {
    // The shell copies the file the list names, and tells of it through its notifications.
    EXPECT_TRUE(ShellCopy(Read(data, CF_HDROP), into));
    return DWORD(DROPEFFECT_COPY);
  };
  ASSERT_TRUE(drop().BeginDrag(tree(), NodeOf(file)));
  const std::string placeholder = drop().placeholder();
  // The substring keeps its leading backslash, so it joins directly to the folder.
  const std::string copy = into + placeholder.substr(placeholder.find_last_of('\\'));
  // The notification arrives as a window message, so messages must be pumped until the wait ends;
  // only then is there a download for WaitIdle to finish.
  ASSERT_TRUE(PumpUntil([&] { return !drop().waiting(); }));
  WaitIdle();
  EXPECT_EQ(content, ReadAll(into + "\\out.bin"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy.c_str())) << "no placeholder copy stays behind";
  EXPECT_FALSE(drop().waiting());
}

TEST_F(LiveDrop, FavoritesUploadListsFolder18FirstAndComeBackAsShortcuts) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string favorites = TempRoot() + "\\Favorites";
  CreateDirectoryA(favorites.c_str(), nullptr);
  CreateDirectoryA((favorites + "\\empty").c_str(), nullptr);
  {
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the upload.
    std::ofstream(favorites + "\\site.url", std::ios::binary) << "[InternetShortcut]\r\nURL=http://example.test/\r\n";
    std::ofstream(favorites + "\\" + Gbk("中文.url"), std::ios::binary)
        << "[InternetShortcut]\r\nURL=https://example.test/zh\r\n";
    std::ofstream(favorites + "\\notes.txt", std::ios::binary) << "not a favorite";
  }
  engines().favoritesFolder = [&] { return favorites; };
  DiskItem* folder18 = data().FindDir(kFavoritesDirId);
  ASSERT_NE(folder18, nullptr);
  box().UserSelect(NodeOf(folder18));
  ASSERT_TRUE(frame->QueryCommand(kCmdUploadFavorites).enabled);
  frame->RouteCommand(kCmdUploadFavorites);
  WaitIdle();
  // Handling the pending messages can start further work, hence the second wait.
  PumpPending();
  WaitIdle();
  EXPECT_TRUE(FavoritesListed(data()));
  folder18 = data().FindDir(kFavoritesDirId);
  std::vector<std::string> names;
  for (auto& f : folder18->files) names.push_back(Utf8(f->name));
  // Sorting makes the check independent of listing order. It goes by UTF-8 bytes: "s" is 73, "中"
  // starts with E4 and "示" with E7, in hexadecimal.
  std::sort(names.begin(), names.end());
  // The service's own favorite stays beside the two uploaded; the text file and the empty
  // folder are not uploaded.
  EXPECT_EQ(names, (std::vector<std::string>{"site.url", "中文.url", "示例网站.url"}));
  if (const char* shots = std::getenv("KX_TEST_SHOTS")) {
    box().UserSelect(NodeOf(folder18));
    PumpPending();
    std::string error;
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(SaveWindowImage(host, std::string(shots) + "\\favorites.bmp", &error)) << error;
  }

  // A new folder, so that the shortcuts found in it come from the download and not from the files
  // written above.
  const std::string back = TempRoot() + "\\FavoritesBack";
  CreateDirectoryA(back.c_str(), nullptr);
  engines().favoritesFolder = [&] { return back; };
  box().UserSelect(NodeOf(data().FindDir(kFavoritesDirId)));
  frame->RouteCommand(kCmdDownloadFavorites);
  WaitIdle();
  ASSERT_TRUE(PumpUntil([&] { return !player.boxes.empty(); }));
  // The three are the two uploaded shortcuts and the service's own.
  EXPECT_EQ(player.boxes.back(), "下载网络收藏夹链接文件成功3个，失败0个！");
  // Uploaded with CR LF, the shortcut comes back with LF alone; ReadAll reads in binary, so the
  // difference is in the file itself.
  EXPECT_EQ(ReadAll(back + "\\site.url"), "[InternetShortcut]\nURL=http://example.test/\n");
  EXPECT_EQ(ReadAll(back + "\\" + Gbk("中文.url")), "[InternetShortcut]\nURL=https://example.test/zh\n");
}

}  // namespace
}  // namespace kx
