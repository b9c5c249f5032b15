/*
 * Checks which mark a tree node shows while tasks work on it, and which nodes are listed as
 * pending because a task has still to make them. A test hands a DiskTask to marks.Added and moves
 * it on through Set, while it adds or removes items in the manager by hand, playing the server's
 * part. The marks get no notice of those tree changes: queries such as Pending and PendingAt take
 * the manager and must answer from its present state. Tasks are known by address, so a test keeps
 * using the same object throughout. Animation frames run on the message loop's virtual clock.
 */
#include "ui/taskmarks.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/taskkeys.h"
#include "platform/msgwnd.h"
#include "platform/posix/messageloop.h"
#include "tests/native/model/model_fixture.h"

namespace kx::test {
namespace {

// The marks' timers on a window of the native loop, so that the virtual clock runs them.
class LoopTimers : public MessageWindow, public MarkTimers {
 public:
  LoopTimers() { Create(); }
  // Qualified so that the window's timer is set; the bare name would be this override calling
  // itself.
  void SetTimer(uintptr_t id, uint32_t ms) override { MessageWindow::SetTimer(id, ms); }
  void KillTimer(uintptr_t id) override { MessageWindow::KillTimer(id); }
  // Set in SetUp, since marks is built after this object and takes its address.
  TaskMarks* marks = nullptr;
  // Counts only the timer ticks for which OnTimer returned true, that is, asked for a redraw.
  int redraws = 0;

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == kWmTimer && marks) {
      if (marks->OnTimer(wParam)) ++redraws;
      return 0;
    }
    return MessageWindow::OnMessage(msg, wParam, lParam);
  }
};

class TaskMarksTest : public ModelTest {
 protected:
  void SetUp() override {
    // The base class comes first because the lines below already use its manager.
    ModelTest::SetUp();
    MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
    timers.marks = &marks;
    // Ends with the path separator, so tests append names to it directly.
    own = manager->GetItemPath(manager->OwnRoot());
  }
  void TearDown() override {
    // Several tests end with a task still added, so the marks are dropped before the base class
    // takes down its own fixture.
    marks.Clear();
    ModelTest::TearDown();
  }
  void Advance(uint64_t ms) { MessageLoop::Instance().AdvanceBy(ms); }
  // Builds a task whose target is a tree path below the own root, with backslashes between
  // folders. It is not yet known to the marks; the test calls Added itself.
  DiskTask Upload(const std::string& target, uint32_t flags = TASK_BY_PATH) {
    DiskTask t;
    t.type = TASK_UPLOAD;
    t.path = "/local/" + target;
    t.target = own + target;
    t.flags = flags;
    return t;
  }
  // Takes a reference because the marks know the task by its address. The fields are changed
  // first, as StateChanged reads the new state from the task.
  void Set(DiskTask& t, int32_t state, int32_t result = 0) {
    t.state = state;
    t.result = result;
    marks.StateChanged(t, *manager);
  }
  // The pending entries as "names/joined:directory:entry".
  std::vector<std::string> Pending() {
    std::vector<std::string> out;
    for (const PendingNode& n : marks.Pending(*manager)) {
      // The base is the deepest folder that exists already: "a/b:dir" hangs from the root, and
      // once a is made the same node reads "a>b:dir".
      std::string text = n.base == manager->OwnRoot() ? "" : n.base->name + ">";
      for (size_t i = 0; i < n.names.size(); ++i) text += (i ? "/" : "") + n.names[i];
      out.push_back(text + (n.directory ? ":dir" : ":file") + (n.entry ? ":entry" : ""));
    }
    return out;
  }
  // Finds a node by its last name, so "b" matches a/b. The result is -1 when no pending node has
  // that name, which a test can tell from a mark code.
  int CodeOfPending(const std::string& name) {
    for (const PendingNode& n : marks.Pending(*manager)) {
      if (n.name() == name) return marks.MarkOf(n).code;
    }
    return -1;
  }
  int CodeOf(const DiskItem* item) { return marks.MarkOf(item, manager->OwnRoot()).code; }

  // Must stand before marks, which is given its address and is destroyed first.
  LoopTimers timers;
  TaskMarks marks{&timers};
  std::string own;
};

// A folder a holding b holding c.txt, uploaded into an empty root: one task whose target walks
// through two folders still to be made.
TEST_F(TaskMarksTest, FolderUploadShowsBusyPendingNodesThatBecomeRealOneByOne) {
  DiskTask t = Upload("a\\b\\c.txt");
  ASSERT_TRUE(marks.Added(t, *manager));
  EXPECT_EQ(Pending(), (std::vector<std::string>{"a:dir", "a/b:dir", "a/b/c.txt:file:entry"}));
  for (const char* name : {"a", "b", "c.txt"}) EXPECT_EQ(CodeOfPending(name), kMarkBusy) << name;
  // The engine asks by tree path, with names or tree keys.
  EXPECT_EQ(marks.PendingAt(own + "a", *manager), &t);
  // Letter case and a trailing backslash make no difference to the lookup, but the whole path must
  // match: a\c.txt leaves out b, and b alone is not below the root, so both find nothing.
  EXPECT_EQ(marks.PendingAt(own + "A\\b\\", *manager), &t);
  EXPECT_EQ(marks.PendingAt(own + "a\\b\\c.txt", *manager), &t);
  EXPECT_EQ(marks.PendingAt(own + "a\\c.txt", *manager), nullptr);
  EXPECT_EQ(marks.PendingAt(own + "b", *manager), nullptr);

  // Making a: shown as it will be; once made, b and c.txt wait under it.
  t.text = "a";
  // Only the folder named in the task's text leaves the busy mark; b below it is still waiting.
  Set(t, kStateCreatingDir);
  EXPECT_EQ(CodeOfPending("a"), kMarkNormal);
  EXPECT_EQ(CodeOfPending("b"), kMarkBusy);
  // Making the folder is enough to change the answer, with no call to marks: a drops out of the
  // list and becomes the base of the other two nodes.
  DiskItem* a = manager->AddDir(50, "a", 0, 1, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"a>b:dir", "a>b/c.txt:file:entry"}));
  EXPECT_EQ(marks.PendingAt(manager->GetItemPath(a) + "b", *manager), &t);
  EXPECT_EQ(marks.PendingAt(manager->GetItemPath(a), *manager), nullptr);  // it exists now

  DiskItem* b = manager->AddDir(51, "b", 50, 1, 0);
  ASSERT_NE(b, nullptr);
  DiskItem* c = manager->AddFile(FileKey(1), "c.txt", 10, 10, 51, 1, ATTR_PARTIAL, 0);
  // The file exists by now, so the mark moves from the pending node to the real item, found
  // through the task's target path.
  Set(t, kStateCreatingFile);
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(CodeOf(c), kMarkUploading);
  EXPECT_EQ(marks.TaskOn(c), &t);
  Set(t, kStateFinished);
  EXPECT_EQ(marks.TaskOn(c), nullptr);
  EXPECT_FALSE(marks.Has(&t));
}

TEST_F(TaskMarksTest, UploadFailingBeforeAnyFolderLeavesNoPendingNode) {
  DiskTask t = Upload("a\\b\\c.txt");
  marks.Added(t, *manager);
  ASSERT_EQ(Pending().size(), 3u);
  // Pending nodes exist only through their task, so its failure removes the two folders and the
  // file together.
  Set(t, kStateFinished, kTaskCreateDirFailed);
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(marks.PendingAt(own + "a", *manager), nullptr);
}

// Two files of one folder wait behind one pending folder node, which stays while either needs it.
TEST_F(TaskMarksTest, PendingFolderSharedByTwoUploadsStaysUntilBothAreGone) {
  DiskTask first = Upload("a\\x.txt");
  DiskTask second = Upload("a\\y.txt");
  marks.Added(first, *manager);
  marks.Added(second, *manager);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"a:dir", "a/x.txt:file:entry", "a/y.txt:file:entry"}));
  Set(first, kStateFinished, kTaskNetworkFault);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"a:dir", "a/y.txt:file:entry"}));
  // The node is shared, not owned by the first task: with that one gone the same path must answer
  // with the second.
  EXPECT_EQ(marks.PendingAt(own + "a", *manager), &second);
  Set(second, kStateFinished, kTaskCancelled);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(TaskMarksTest, EmptyFolderEntryAndNewFolderArePendingFolders) {
  DiskItem* docs = manager->AddDir(7, "docs", 0, 1, 0);
  // TASK_DIR_ENTRY makes the last name of the target a folder instead of a file, hence
  // ":dir:entry".
  DiskTask empty = Upload("docs\\empty", TASK_BY_PATH | TASK_DIR_ENTRY);
  empty.target = manager->GetItemPath(docs) + "empty";
  DiskTask made;
  made.type = TASK_MAKE_DIR;
  // This task type describes its place differently from an upload: path is the parent folder,
  // target the bare new name and offset the parent's number.
  made.path = manager->GetItemPath(docs);
  made.target = "新建文件夹";
  made.offset = docs->DirId();
  marks.Added(empty, *manager);
  marks.Added(made, *manager);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"docs>empty:dir:entry", "docs>新建文件夹:dir:entry"}));
  // The entry disappears because docs now holds a folder of that name, though the task itself has
  // not been reported as finished.
  manager->AddDir(8, "新建文件夹", 7, 1, 0);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"docs>empty:dir:entry"}));
}

// An upload that fails after its entry was made leaves the partial file with the unfinished mark.
TEST_F(TaskMarksTest, UploadFailingAfterItsEntryLeavesTheUnfinishedMark) {
  DiskTask t = Upload("big.bin");
  marks.Added(t, *manager);
  EXPECT_EQ(CodeOfPending("big.bin"), kMarkBusy);
  DiskItem* file = manager->AddFile(FileKey(2), "big.bin", 100, 100, 0, 1, ATTR_PARTIAL, 0);
  Set(t, kStateCreatingFile);
  EXPECT_EQ(CodeOf(file), kMarkUploading);
  Set(t, kStateSending);
  EXPECT_EQ(CodeOf(file), kMarkUploading);
  // With the task gone the mark comes from the item alone: ATTR_PARTIAL is still set on it, which
  // reads as unfinished.
  Set(t, kStateFinished, kTaskSendFailed);
  EXPECT_EQ(CodeOf(file), kMarkUnfinished);
  EXPECT_TRUE(Pending().empty());
}

// A replacement: the old file is busy, then its node loses it while it is deleted and the new
// entry takes its place.
TEST_F(TaskMarksTest, ReplacingUploadFollowsTheOldFileThenTheNewOne) {
  DiskItem* old = manager->AddFile(FileKey(3), "r.txt", 5, 5, 0, 1, 0, 0);
  DiskTask t = Upload("r.txt", TASK_BY_PATH | TASK_REPLACES);
  marks.Added(t, *manager);
  EXPECT_EQ(CodeOf(old), kMarkBusy);
  EXPECT_EQ(marks.TaskOn(old), &t);
  // The target already exists, so there is nothing pending until the old file is removed.
  EXPECT_TRUE(Pending().empty());
  // Comes before RemoveItem: the task has to let go of the old item while that item still exists.
  Set(t, kStateDeletingReplaced);
  EXPECT_EQ(marks.TaskOn(old), nullptr);
  manager->RemoveItem(old->localKey, true);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"r.txt:file:entry"}));
  EXPECT_EQ(CodeOfPending("r.txt"), kMarkReplacing);
  DiskItem* fresh = manager->AddFile(FileKey(4), "r.txt", 9, 9, 0, 2, ATTR_PARTIAL, 0);
  Set(t, kStateCreatingFile);
  // A plain upload shows kMarkUploading in this same state; a replacement keeps its own mark until
  // data is being sent.
  EXPECT_EQ(CodeOf(fresh), kMarkReplacing);
  Set(t, kStateSending);
  EXPECT_EQ(CodeOf(fresh), kMarkUploading);
}

// The task names only d. The mark must reach e in d and f.txt in e, but neither the neighbour
// g.txt nor the root above.
TEST_F(TaskMarksTest, EditOfAFolderMarksItsWholeSubtreeBusyUntilItEnds) {
  DiskItem* d = manager->AddDir(20, "d", 0, 1, 0);
  DiskItem* e = manager->AddDir(21, "e", 20, 1, 0);
  DiskItem* f = manager->AddFile(FileKey(5), "f.txt", 1, 1, 21, 1, 0, 0);
  DiskItem* other = manager->AddFile(FileKey(6), "g.txt", 1, 1, 0, 1, 0, 0);
  for (int32_t type : {TASK_DELETE, TASK_MOVE, TASK_RENAME, TASK_REMARK}) {
    DiskTask t;
    t.type = type;
    t.path = manager->GetItemPath(d);
    marks.Added(t, *manager);
    for (const DiskItem* item : {d, e, f}) {
      EXPECT_EQ(CodeOf(item), kMarkBusy) << type;
      EXPECT_EQ(marks.TaskOn(item), &t) << type;
    }
    EXPECT_EQ(CodeOf(other), kMarkNormal) << type;
    EXPECT_EQ(marks.TaskOn(other), nullptr) << type;
    EXPECT_EQ(CodeOf(manager->OwnRoot()), kMarkNormal) << type;
    // Ends the task before it goes out of scope, so that the next type starts with no marks left.
    Set(t, kStateFinished);
    for (const DiskItem* item : {d, e, f}) EXPECT_EQ(marks.TaskOn(item), nullptr) << type;
  }
}

// Marks with no task at work come from the attributes alone. ATTR_SHARED counts for a folder but
// not for a file or the own root, and ATTR_PARTIAL counts only below the own root.
TEST_F(TaskMarksTest, StillMarks) {
  DiskItem* shared = manager->AddDir(30, "s", 0, 1, 0);
  shared->attributes |= ATTR_SHARED;
  DiskItem* partial = manager->AddFile(FileKey(7), "p.bin", 1, 1, 0, 1, ATTR_PARTIAL, 0);
  DiskItem* whole = manager->AddFile(FileKey(8), "w.bin", 1, 1, 0, 1, 0, 0);
  DiskItem* sharedFile = manager->AddFile(FileKey(9), "sf.bin", 1, 1, 0, 1, ATTR_SHARED, 0);
  manager->OwnRoot()->attributes |= ATTR_SHARED;
  DiskItem friendPartial;  // a friend's partial file: not under the own root
  friendPartial.kindFlags = 0;
  friendPartial.attributes = ATTR_PARTIAL;
  struct Case {
    const DiskItem* item;
    int code;
  } cases[] = {
      {shared, kMarkShared}, {partial, kMarkUnfinished}, {whole, kMarkNormal},
      {sharedFile, kMarkNormal}, {manager->OwnRoot(), kMarkNormal}, {&friendPartial, kMarkNormal},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.item), c.code) << c.item->name;
}

// The 350 ms frames run on the window's timer, one node per kind; the next one starts once the
// animated one is still again.
TEST_F(TaskMarksTest, AnimationsRunOnTheirTimersOneNodePerKind) {
  DiskItem* one = manager->AddFile(FileKey(10), "1.bin", 1, 1, 0, 1, ATTR_PARTIAL, 0);
  DiskItem* two = manager->AddFile(FileKey(11), "2.bin", 1, 1, 0, 1, ATTR_PARTIAL, 0);
  DiskTask first;
  first.type = TASK_UPLOAD;
  // With TASK_BY_KEY the target is the text of an existing item's key instead of a tree path.
  first.flags = TASK_BY_KEY;
  first.target = KeyText(one->localKey);
  DiskTask second = first;
  second.target = KeyText(two->localKey);
  marks.Added(first, *manager);
  marks.Added(second, *manager);
  // Tasks that are only waiting need no timer; the first one starts with a sending state.
  EXPECT_EQ(MessageLoop::Instance().ActiveTimers(), 0u);
  Set(first, kStateSending);
  Set(second, kStateSending);  // not running in truth; still only one node moves
  EXPECT_EQ(marks.animated(true), &first);
  // While the first task holds the animation, the second's file falls back to the still mark of
  // its partial attribute.
  EXPECT_EQ(marks.MarkOf(two, manager->OwnRoot()).code, kMarkUnfinished);
  struct Step {
    uint64_t advance;
    // The frames go round in threes: frame 1 at 350 ms, 2 at 700, 0 again at 1050 and 1 at 1400.
    // That makes four changes, and so four redraws.
    int frame;
  } steps[] = {{349, 0}, {1, 1}, {350, 2}, {350, 0}, {350, 1}};
  for (const Step& s : steps) {
    Advance(s.advance);
    EXPECT_EQ(marks.MarkOf(one, manager->OwnRoot()), (NodeMark{kMarkUploading, s.frame, &first})) << s.advance;
  }
  EXPECT_EQ(timers.redraws, 4);
  Set(first, kStateFinished);
  EXPECT_EQ(marks.animated(true), &second);
  // The second task takes over with frame 0; it does not go on from the frame the first had
  // reached.
  EXPECT_EQ(marks.MarkOf(two, manager->OwnRoot()), (NodeMark{kMarkUploading, 0, &second}));
  Set(second, kStateFinished);
  EXPECT_EQ(marks.animated(true), nullptr);
  EXPECT_EQ(MessageLoop::Instance().ActiveTimers(), 0u);
  const int before = timers.redraws;
  Advance(1000);
  EXPECT_EQ(timers.redraws, before);
}

TEST_F(TaskMarksTest, DownloadAnimatesWhileReceivingAndIsStillOnceOpeningOrEnded) {
  DiskItem* file = manager->AddFile(FileKey(12), "d.bin", 1, 1, 0, 1, 0, 0);
  // Opening ends the mark just as finishing does, although the task is not over yet. The second
  // round must start again from frame 0, since 350 ms later it expects frame 1.
  for (int32_t end : {kStateOpening, kStateFinished}) {
    DiskTask t;
    t.type = TASK_DOWNLOAD;
    t.path = KeyText(file->localKey);
    marks.Added(t, *manager);
    EXPECT_EQ(CodeOf(file), kMarkBusy);
    EXPECT_EQ(marks.TaskOn(file), &t);
    Set(t, kStateDownloadRequested);
    // The argument picks the kind: false asks for the animated download, true for the upload.
    EXPECT_EQ(marks.animated(false), &t);
    EXPECT_EQ(marks.animated(true), nullptr);
    Advance(350);
    EXPECT_EQ(marks.MarkOf(file, manager->OwnRoot()), (NodeMark{kMarkDownloading, 1, &t}));
    Set(t, kStateReceiving);
    EXPECT_EQ(marks.MarkOf(file, manager->OwnRoot()).frame, 1);  // the frame goes on
    Set(t, end);
    EXPECT_EQ(CodeOf(file), kMarkNormal) << end;
    EXPECT_EQ(marks.TaskOn(file), nullptr) << end;
    EXPECT_EQ(MessageLoop::Instance().ActiveTimers(), 0u) << end;
  }
}

// Added returns false when a task touches no known node: the delete names a path that is not in
// the tree, and a refresh concerns no node at all. A later state change of such a task must return
// false too.
TEST_F(TaskMarksTest, TasksOnNothingKnownMarkNothing) {
  DiskTask gone;
  gone.type = TASK_DELETE;
  gone.path = own + "nothing";
  DiskTask refresh;
  refresh.type = TASK_REFRESH;
  EXPECT_FALSE(marks.Added(gone, *manager));
  EXPECT_FALSE(marks.Added(refresh, *manager));
  refresh.state = kStateFinished;
  EXPECT_FALSE(marks.StateChanged(refresh, *manager));
  EXPECT_TRUE(Pending().empty());
}

}  // namespace
}  // namespace kx::test
