// The disk window against a real kxdiskd (tests/win32/ui/livedisk.h): opening, the edits,
// uploads and the disk password, read back from the controls.
#include "kx_string_ids.h"
#include "tests/win32/ui/livedisk.h"

namespace kx {
namespace {

using namespace live;

// The three counts of listings, 1, 0 and 1, belong to one opening or relisting each: a running
// total could not fall from 1 to 0. The test goes through a session that lists, a second one that
// finds the disk unchanged, and an F5 after another client has changed it.
TEST_F(LiveDisk, TheFirstOpenListsTheSecondDrawsFromTheCacheAndF5ListsAgain) {
  SignIn(kUser);
  OpenFrame();
  Open();
  EXPECT_EQ(listings, 1);
  EXPECT_FALSE(pane().MessageShown()) << Utf8(pane().MessageText());
  // Kept to compare with the second session's tree. The vectors are compared element by element,
  // so the cache has to give the same children in the same order.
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
  // No listing alone would also hold for a window left empty; only together with the equal texts
  // does it show that the cache filled the tree.
  EXPECT_EQ(OwnTexts(), first);

  // Another client adds a folder; the next session brings the new stamp, and F5 lists.
  MakeFolderElsewhere("别处新建");
  Relist();
  EXPECT_EQ(listings, 1);
  EXPECT_TRUE(Contains(OwnTexts(), "别处新建"));
  // The streamed text is evaluated only when the check fails, and then the vector holds at least
  // one entry, so front() is not called on an empty one.
  EXPECT_TRUE(paneBoxes.empty()) << paneBoxes.front();
}

// The steps share one folder and must run in this order: the first leaves the label editor open,
// the second types into that editor, the third deletes the folder under the name the second gave
// it.
TEST_F(LiveDisk, NewFolderRenameAndDeleteChangeTheTreeWhenTheEngineHasDone) {
  SignIn(kUser);
  OpenFrame();
  Open();
  box().UserSelect(NodeOf(data().OwnRoot()));
  struct Step {
    const char* what;
    // Run by the loop below, not when the table is built, so each lookup of the edit control or of
    // a child sees the tree as the step before left it.
    std::function<void()> act;
    const char* shown;   // a child of the own root afterwards
    const char* absent;  // not one any more
  };
  const Step steps[] = {
      {"new folder: its node takes label editing",
       [&] {
         frame->RouteCommand(kCmdNewFolder);
         // A failed ASSERT here returns from the lambda only; the loop still goes on to its own
         // checks.
         ASSERT_TRUE(PumpUntil([&] { return TreeView_GetEditControl(tree()) != nullptr; }));
       },
       "新建文件夹", nullptr},
      {"the typed name is sent as a rename",
       [&] {
         SetWindowTextA(TreeView_GetEditControl(tree()), Gbk("甲方案").c_str());
         // FALSE ends the edit by accepting the text; TRUE would throw the typed name away.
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
  // One box for all three steps: making and renaming the folder must be silent.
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
  // The lambda works with the other client's engine and data manager, so it finds the folder by
  // its path there instead of passing an item of this window's tree.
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
         // Checked before WaitIdle, while the service's refusal has not been handled yet. The loop
         // then expects the old name back, so the label has to change twice.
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
    // Without this the second case could pass on the box the first one left.
    paneBoxes.clear();
    c.act();
    ASSERT_FALSE(paneBoxes.empty());
    EXPECT_EQ(paneBoxes.back(), c.box);
    EXPECT_TRUE(Contains(OwnTexts(), "丙方案"));
    EXPECT_FALSE(Contains(OwnTexts(), "丁方案"));
    EXPECT_NE(OwnChild("丙方案"), nullptr);
  }
}

// Covers what an upload of a whole folder has to bring along: a large file that shows its
// progress, a small one, a subfolder and an empty file in it. The row's texts are collected during
// the transfer; the tree and the summary are checked after it.
TEST_F(LiveDisk, UploadingAFolderShowsItsRowsAndTheSummary) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string folder = TempRoot() + "\\" + Gbk("上传目录");
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\" + Gbk("子目录")).c_str(), nullptr);
  // 6 << 20 is 6,291,456 bytes. The test needs this file to take long enough for a row with a
  // percentage to be seen; the 100 bytes of the next one are not relied on for that.
  WriteLocal(folder + "\\" + Gbk("一.txt"), 6 << 20, 'a');
  WriteLocal(folder + "\\" + Gbk("二.txt"), 100, 'b');
  WriteLocal(folder + "\\" + Gbk("子目录") + "\\" + Gbk("三.txt"), 0, 'c');
  toUpload = {folder};

  // Each event's listener runs before the panel's: it reads what the event before left.
  std::vector<std::string> rows;
  // Drops empty texts and repeats of the last one, so rows holds each change of the text once, in
  // order, however many events arrive.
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
  // The predicate is evaluated again and again while messages are pumped, which makes it the place
  // to catch the window in the middle of the transfer. shot is set before the pictures are taken,
  // so they are taken once.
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
  // The recorder hears of an event before the panel does, so the text set by the last event is
  // still missing until it is read here.
  record();

  // The 3 counts files: 一.txt, 二.txt and 三.txt, the empty one included. The two folders are not in
  // it.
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
  // Overwritten at each progress note, so in the end it holds what the sink could read at the last
  // one: 3 << 20, or 3,145,728, bytes done of as many.
  UploadEngineState during;
  frame->taskNotify.Register(
      this,
      [&](int32_t kind, uint32_t cookie) {
        notes.emplace_back(kind, cookie);
        if (kind == kTaskNotifyProgress) during = frame->UploadEngine();
      },
      marker);
  // The file goes into folder 1, and the cookie marks the task as a requested one; an upload
  // nobody asked to hear of passes 0.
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
  // Both are waited for: the request has to leave the queue, and the work it started has to end,
  // before the folder and the file are looked for.
  ASSERT_TRUE(PumpUntil([&] { return frame->Requests().Empty() && engines().Idle(); }, 60000));
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  const std::vector<std::string> texts = TextsOf(documents);
  // Counted, not just looked for: a second folder of the same name would be the error.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "数据备份"), 1);
  DiskItem* backup = data().FindByNamePath(data().GetItemPath(documents) + Gbk("数据备份"), false);
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(TextsOf(backup), std::vector<std::string>{"备份.dat"});
  // all_of is true for an empty range, so the next check says something only after this one.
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
  // The order matters. Answering all replaces the 10-byte files with 20-byte ones after a single
  // question; answering no to the 30-byte ones takes three questions and leaves the 20 bytes of
  // the first case.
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
    // FILETIME counts 100-nanosecond steps from 1601, time_t seconds from 1970: times 10,000,000
    // for the unit, plus the steps between the two starts. A time_t of 0 gives exactly the
    // constant added.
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
  // Label, local file, label, file on the disk, in the order the dialog shows them. The sizes 6
  // and 8 and the times an hour apart make a swapped pair fail.
  const std::vector<std::string> shown = {
      Gbk("是否将系统磁盘中的文件"), "6 Byte(6" + Gbk(" 字节)") + timeLine + FormatDateTime(localTime) + " ",
      Gbk("替换为网络硬盘中的文件"), "8 Byte(8" + Gbk(" 字节)") + timeLine + FormatDateTime(item->modifyTime) + " "};
  struct Case {
    int answer;
    size_t sizeAfter;
  };
  // No has to come first: it leaves the local 6 bytes, which the second dialog must show again.
  // After a yes the local file has 8 bytes and the expected texts would no longer fit.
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

// A replace deleted the old file before the new content went up. Now the folder shows the old
// file alone until the new content is complete, and then the new one in its place.
TEST_F(LiveDisk, AReplaceShowsTheOldFileUntilTheNewContentIsComplete) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string local = TempRoot() + "\\replace";
  CreateDirectoryA(local.c_str(), nullptr);
  const std::string name = "替换进行中.bin";
  toUpload = {local + "\\" + Gbk(name)};
  WriteLocal(toUpload[0], 1u << 20, 'x');
  DiskItem* documents = data().FindDir(1);
  ASSERT_NE(documents, nullptr);
  box().UserSelect(NodeOf(documents));
  frame->RouteCommand(kCmdUploadFiles);
  WaitIdle();
  const std::string path = data().GetItemPath(documents) + Gbk(name);
  const DiskItem* old = data().FindByNamePath(path, true);
  ASSERT_NE(old, nullptr);
  // A copy of the key, since the old item is gone from the data manager by the end and its pointer
  // must not be read then.
  const ItemId oldKey = old->serverKey;

  constexpr uint32_t kNew = 24u << 20;
  WriteLocal(toUpload[0], kNew, 'y');
  player.replaceAnswer = IDC_REPLACE_YES;
  player.replaceDialogs = 0;
  frame->RouteCommand(kCmdUploadFiles);
  // A third of 24 << 20 is 8,388,608 bytes. Stopping there leaves up to two thirds to send, so the
  // checks that follow meet the folder in the middle of the replacement.
  ASSERT_TRUE(PumpUntil([&] { return engines().upload().CurrentOffset() >= (kNew / 3); }, 60000));
  std::vector<std::string> texts = TextsOf(data().FindDir(1));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << "the old file alone while the new one goes up";
  const DiskItem* shown = data().FindByNamePath(path, true);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->serverKey == oldKey);
  EXPECT_EQ(shown->size, 1u << 20);
  EXPECT_EQ(shown->attributes & 2u, 0u) << "complete, not (待续传)";
  WaitIdle();
  EXPECT_EQ(player.replaceDialogs, 1);
  texts = TextsOf(data().FindDir(1));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1);
  shown = data().FindByNamePath(data().GetItemPath(data().FindDir(1)) + Gbk(name), true);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->serverKey == oldKey) << "the new file took its place";
  EXPECT_EQ(shown->size, kNew);
  EXPECT_EQ(data().FindFile(oldKey), nullptr);
  // The service agrees.
  Relist();
  texts = TextsOf(data().FindDir(1));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1);
  shown = data().FindByNamePath(data().GetItemPath(data().FindDir(1)) + Gbk(name), true);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->size, kNew);
}

// Two clients putting one folder at once made twins. Another client makes the folder and a
// file in it after this window listed the disk: the window's upload goes into that folder,
// asks about the file, and the tree and the service hold one of each.
TEST_F(LiveDisk, AnUploadMeetingAFolderAndAFileAnotherClientJustMadeGoesIntoOneAndAsksAboutTheOther) {
  SignIn(kUser);
  OpenFrame();
  Open();
  const std::string theirs = TempRoot() + "\\" + Gbk("别人的同名.txt");
  WriteLocal(theirs, 50, 't');
  MakeFolderElsewhere("同时上传");
  Elsewhere([&](CKxDiskOptWnd2& e, CKxDiskDataManager& d) {
    // Under the name the window will upload.
    const std::string named = TempRoot() + "\\" + Gbk("同名.txt");
    // An upload takes the name of the local file, so the copy is what gives the other client's
    // file the name both sides use.
    CopyFileA(theirs.c_str(), named.c_str(), FALSE);
    e.UploadPaths({named}, d.FindByNamePath(d.GetItemPath(d.OwnRoot()) + Gbk("同时上传"), false)->DirId(), 0);
  });
  ASSERT_EQ(OwnChild("同时上传"), nullptr) << "this window has not seen them";

  const std::string folder = TempRoot() + "\\mine\\" + Gbk("同时上传");
  CreateDirectoryA((TempRoot() + "\\mine").c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  // 100 bytes against the other client's 50, so the size tells whose content stayed.
  WriteLocal(folder + "\\" + Gbk("同名.txt"), 100, 'm');
  WriteLocal(folder + "\\" + Gbk("另一.txt"), 10, 'o');
  toUpload = {folder};
  player.replaceAnswer = IDC_REPLACE_YES;
  player.replaceDialogs = 0;
  box().UserSelect(NodeOf(data().OwnRoot()));
  frame->RouteCommand(kCmdUploadFolder);
  WaitIdle();
  EXPECT_EQ(player.replaceDialogs, 1) << "asked about the other client's file";
  // The first pass checks the tree the upload left and ends with a new listing; the second repeats
  // the checks on what the service gives.
  for (int listed = 0; listed < 2; ++listed) {
    SCOPED_TRACE(listed ? "listed again" : "as the upload left it");
    const std::vector<std::string> own = OwnTexts();
    EXPECT_EQ(std::count(own.begin(), own.end(), "同时上传"), 1);
    DiskItem* made = OwnChild("同时上传");
    ASSERT_NE(made, nullptr);
    const std::vector<std::string> inside = TextsOf(made);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "同名.txt"), 1);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "另一.txt"), 1);
    const DiskItem* replaced = data().FindByNamePath(data().GetItemPath(made) + Gbk("同名.txt"), true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->size, 100u) << "this window's content replaced the other's";
    if (!listed) Relist();
  }
}

TEST_F(LiveDisk, AProtectedDiskAsksForItsPassword) {
  SignIn(kProtectedUser);
  OpenFrame();
  Open();
  // A value standing for no answer yet; the wait ends when the callback overwrites it, and 0 is
  // the success expected.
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
  // A wrong password is asked for again, so there are two dialogs and a filled tree. With nothing
  // typed there is one dialog, the tree stays empty and the panel offers the retry.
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
  // The search has to find this folder unlisted, or listing it first would not be tested.
  ASSERT_TRUE(common->subDirs.empty() && common->files.empty()) << "never opened yet";
  const std::string address = Utf8(pane().AddressText());
  CSearchBar& bar = pane().searchBar();
  // Types the text, picks the place by its index in the combo box and starts the search as Enter
  // does. The result is true when it finished in time; index 2 is used for the shares, 1 for the
  // own disk.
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
  // The number shown is compared with the rows there are, so the test does not depend on how many
  // files the service's folder holds.
  EXPECT_EQ(Utf8(count), "找到" + std::to_string(rows().size()) + "个结果。");

  bar.RunCommand();
  ASSERT_TRUE(search("*.*", 1));
  size_t items = 0;
  ForEachInSubtree(data().OwnRoot(), [&](DiskItem*) { ++items; });
  EXPECT_EQ(rows().size(), items) << "every item of the own disk, its root included";
  EXPECT_FALSE(box().Searching());

  // The same command again leaves the search: the tree takes the list's place and the address is
  // the one noted before.
  frame->RouteCommand(kCmdSearch);
  PumpPending();
  EXPECT_TRUE(IsWindowVisible(tree()));
  EXPECT_FALSE(IsWindowVisible(box().searchList()));
  EXPECT_EQ(Utf8(pane().AddressText()), address);
}

}  // namespace
}  // namespace kx
