// The engine against a real kxdiskd: uploads of trees and their rules, downloads back,
// replacements, and the directory operations.
#include <filesystem>

#include "engine/disktask.h"
#include "kx_string_ids.h"
#include "platform/posix/messageloop.h"
#include "tests/native/engine/support/engine_fixture.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

// Runs the engine's uploads, downloads and directory operations against a live service and then
// checks what really arrived. Many tests follow one path: load the tree, write local files, queue
// work, pump until it has ended and look at the recorded results. To see the service's state and
// not the engine's memory, they start a new engine, set the disk stamp to 0 and refresh. The relay
// between engine and service lets tests count bytes sent, hold traffic back or cut the connection,
// and a movable clock triggers the idle alarm.
TEST_F(EngineTest, AFolderTreeWithEmptyFoldersGoesUpAndComesBackIdentical) {
  WriteLocal(Local("tree/a.bin"), Content(70000, 1));
  WriteLocal(Local("tree/sub/b.bin"), Content(5000, 2));
  WriteLocal(Local("tree/sub/empty.bin"), "");
  fs::create_directories(Local("tree/sub/none"));
  fs::create_directories(Local("tree/hollow/deeper"));
  Refresh();
  engine->UploadPaths({Local("tree")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  for (const Ended& e : ended) EXPECT_EQ(0, e.result) << e.path;

  // What the service now holds, listed by a new engine from nothing.
  NewEngine();
  // A stamp equal to the service's would let the refresh fill the tree from the local cache. Zero
  // forces a real listing, so the checks below speak for the service.
  data->SetDiskStamp(0);
  Refresh();
  DiskItem* tree = FindOwn("tree");
  ASSERT_NE(nullptr, tree);
  ASSERT_NE(nullptr, FindOwn("tree\\sub\\none"));
  ASSERT_NE(nullptr, FindOwn("tree\\hollow\\deeper"));
  DiskItem* empty = FindOwn("tree\\sub\\empty.bin");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, empty->size);
  EXPECT_EQ(0u, empty->attributes & ATTR_PARTIAL) << "a 0-byte file is committed without data";

  engine->DownloadPath(data->GetItemPath(tree), Local("back"), true);
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(ReadLocal(Local("tree/a.bin")), ReadLocal(Local("back/tree/a.bin")));
  EXPECT_EQ(ReadLocal(Local("tree/sub/b.bin")), ReadLocal(Local("back/tree/sub/b.bin")));
  EXPECT_TRUE(fs::exists(Local("back/tree/sub/empty.bin")));
  EXPECT_TRUE(fs::is_directory(Local("back/tree/sub/none")));
  EXPECT_TRUE(fs::is_directory(Local("back/tree/hollow/deeper")));
  EXPECT_FALSE(fs::exists(Local("back/tree/a.bin.kxt"))) << "the temporary file is renamed";
}

TEST_F(EngineTest, ReplacingThreeFilesWithAllAsksOnce) {
  for (int i = 0; i < 3; ++i) WriteLocal(Local("r/f" + std::to_string(i)), Content(3000, 10 + i));
  Refresh();
  engine->UploadPaths({Local("r")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(0u, prompts.CountOf(ScriptedPrompts::Kind::kReplace));

  // Both length and content differ from the first round (3000 bytes before, 4000 to 4002 now), so
  // a file that was not replaced cannot pass the comparison at the end.
  for (int i = 0; i < 3; ++i) WriteLocal(Local("r/f" + std::to_string(i)), Content(4000 + i, 20 + i));
  // One answer is scripted for three conflicts. It must cover the other two files as well, which
  // the prompt count of 1 confirms.
  prompts.AddReplaceAnswer(ReplaceAnswer::kAll);
  engine->UploadPaths({Local("r")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kReplace));
  // The refresh accounts for the one task subtracted; the rest are 3 uploads and 3 replacements.
  // The folder itself adds no task.
  ASSERT_EQ(6u, ended.size() - 1);
  for (const Ended& e : ended) EXPECT_EQ(0, e.result) << e.path;

  NewEngine();
  data->SetDiskStamp(0);
  Refresh();
  DiskItem* dir = FindOwn("r");
  ASSERT_NE(nullptr, dir);
  ASSERT_EQ(3u, dir->files.size()) << "each replaced file is there once";
  engine->DownloadPath(data->GetItemPath(dir), Local("back"), true);
  ASSERT_TRUE(RunIdle());
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(ReadLocal(Local("r/" + name)), ReadLocal(Local("back/r/" + name))) << name;
  }
}

TEST_F(EngineTest, AThousandFilesAndAThousandFoldersAtMostPerOperation) {
  for (int i = 0; i < 1001; ++i) WriteLocal(Local("many/f" + std::to_string(i)), "x");
  // No session yet: the first task waits for it and can be stopped.
  engine->UploadPaths({Local("many")}, 0, 0);
  EXPECT_EQ(1u, MessagesWith(kIdsUploadLimit));
  // The task waiting for a session has left the queue, so it is added to the count: 1 current and
  // 999 queued make 1000, and the 1001st file is left out.
  EXPECT_EQ(1000u, engine->QueuedCount() + (engine->CurrentTask() ? 1 : 0));
  engine->StopAll();
  MessageLoop::Instance().RunUntilIdle();
  EXPECT_EQ(nullptr, engine->CurrentTask());
  EXPECT_EQ(0u, engine->QueuedCount());

  // The top folder and 999 below it pass; one more is the 1001st.
  for (int i = 0; i < 999; ++i) fs::create_directories(Local("dirs/d" + std::to_string(i)));
  engine->UploadPaths({Local("dirs")}, 0, 0);
  // The count runs on from the file case above, so a value still at 1 means that this upload
  // raised no message.
  EXPECT_EQ(1u, MessagesWith(kIdsUploadLimit));
  // The top folder counts towards the limit, 1 + 999 = 1000, but has no task of its own because
  // the folders below it imply it. That leaves 999 tasks.
  EXPECT_EQ(999u, engine->QueuedCount() + (engine->CurrentTask() ? 1 : 0));
  engine->StopAll();
  fs::create_directories(Local("dirs/d999"));
  engine->UploadPaths({Local("dirs")}, 0, 0);
  EXPECT_EQ(2u, MessagesWith(kIdsUploadLimit));
  engine->StopAll();
}

TEST_F(EngineTest, DriveRootsAndShortPathsQueueNothing) {
  WriteLocal(Local("ok.txt"), "ok");
  const struct {
    const char* path;
    uint32_t text;
  } cases[] = {
      {"C:\\", kIdsUploadDriveRoot}, {"d:", kIdsUploadDriveRoot}, {"a", kIdsUploadBadName}, {"", kIdsUploadBadName}};
  for (const auto& c : cases) {
    prompts.ClearQuestions();
    // A valid file comes first on purpose. It must not be queued either, so the paths have to be
    // checked as a whole before work starts.
    engine->UploadPaths({Local("ok.txt"), c.path}, 0, 0);
    EXPECT_EQ(1u, MessagesWith(c.text)) << c.path;
    EXPECT_EQ(nullptr, engine->CurrentTask()) << c.path;
    EXPECT_EQ(0u, engine->QueuedCount()) << "nothing of the operation is queued: " << c.path;
  }
}

TEST_F(EngineTest, NamesFromTheServiceNeverWriteOutsideTheTargetFolder) {
  WriteLocal(Local("up/CON"), Content(100));
  WriteLocal(Local("up/p1"), Content(100));
  WriteLocal(Local("up/p2"), Content(100));
  Refresh();
  engine->UploadPaths({Local("up/CON"), Local("up/p1"), Local("up/p2")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  // The items are looked up while they still have their uploaded names, since two of them are
  // renamed in the tree next. CON needs no renaming: it is a reserved device name on Windows.
  DiskItem* con = FindOwn("CON");
  DiskItem* dots = FindOwn("p1");
  DiskItem* climb = FindOwn("p2");
  ASSERT_TRUE(con && dots && climb);
  // Names the service might send that climb out of the folder.
  ASSERT_TRUE(data->UpdateName(dots->localKey, true, ".."));
  ASSERT_TRUE(data->UpdateName(climb->localKey, true, "../evil"));
  // The target lies one level down, so that a name climbing out of it would land in "down", where
  // the checks below would see it as an extra entry.
  fs::create_directories(Local("down/inner"));
  for (DiskItem* item : {con, dots, climb}) {
    engine->DownloadPath(data->GetItemPath(item), Local("down/inner"), true);
    ASSERT_TRUE(RunIdle());
  }
  EXPECT_EQ(3u, MessagesWith(kIdsUnsafeName));
  EXPECT_TRUE(fs::is_empty(Local("down/inner")));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(Local("down")), fs::directory_iterator{}));
  EXPECT_FALSE(fs::exists(Local("down/evil")));
  EXPECT_FALSE(fs::exists(Local("down/inner.kxt")));
}

TEST_F(EngineTest, DirectoryOperationsReachTheService) {
  Refresh();
  WriteLocal(Local("doc.txt"), Content(10));
  engine->UploadPaths({Local("doc.txt")}, 0, 0);
  ASSERT_TRUE(RunIdle());
  const std::string root = OwnRootPath();
  engine->QueueMakeDir(root, "made");
  ASSERT_TRUE(RunTasks(1));
  ASSERT_EQ(0, ended.back().result) << server.Log();
  DiskItem* made = FindOwn("made");
  ASSERT_NE(nullptr, made) << "the new folder is in the tree";
  const uint32_t madeId = made->DirId();
  engine->QueueRename(data->GetItemPath(made), "renamed");
  engine->QueueRemark(data->GetItemPath(FindOwn("doc.txt")), "a remark");
  // The three operations are queued together, so paths are worked out before the rename has run.
  // The move names its target by id, which the rename does not change, and doc.txt still lies in
  // the root when its path is taken.
  engine->QueueMove({data->GetItemPath(FindOwn("doc.txt"))}, madeId);
  ASSERT_TRUE(RunTasks(3));
  for (size_t i = ended.size() - 3; i < ended.size(); ++i) EXPECT_EQ(0, ended[i].result) << ended[i].type;

  NewEngine();
  data->SetDiskStamp(0);
  Refresh();
  DiskItem* renamed = FindOwn("renamed");
  ASSERT_NE(nullptr, renamed);
  DiskItem* moved = FindOwn("renamed\\doc.txt");
  ASSERT_NE(nullptr, moved) << "moved";
  EXPECT_EQ("a remark", moved->remark);
  engine->QueueDelete(data->GetItemPath(renamed), 0);
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(0, ended.back().result) << server.Log();
  NewEngine();
  data->SetDiskStamp(0);
  Refresh();
  EXPECT_EQ(nullptr, FindOwn("renamed"));
}

TEST_F(EngineTest, ARenameOfAnItemGoneFromTheTreeSendsNothingAndEndsAtTheIdleAlarm) {
  Refresh();
  // Counted after the refresh, so the log-in traffic is already included and an unchanged figure
  // means that the rename sent nothing.
  const uint64_t before = relay.BytesFromClient();
  engine->QueueRename(OwnRootPath() + "0000000001?*<>?_gone\\", "x");
  MessageLoop::Instance().RunUntilIdle();
  EXPECT_EQ(before, relay.BytesFromClient());
  // No request went out, so no reply can end the task. Moving the clock past the idle alarm is
  // what ends it, with the timeout code.
  Advance(4 * 17000);
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(kTaskTimedOut, ended.back().result);
}

TEST_F(EngineTest, ARefreshWithAnUnchangedStampFillsTheTreeFromTheCache) {
  WriteLocal(Local("kept.bin"), "kept");
  Refresh();
  engine->UploadPaths({Local("kept.bin")}, 0, 0);
  ASSERT_TRUE(RunIdle());
  // The upload changed the disk after the first listing. Without this second refresh the cache
  // would hold a tree that lacks the new file.
  Refresh();  // saves the listing with the stamp of this login
  NewEngine();
  const uint64_t before = relay.BytesFromClient();
  Refresh();
  ASSERT_NE(nullptr, FindOwn("kept.bin"));
  // The session's log-in goes out; a listing request would be more than that.
  const uint64_t sent = relay.BytesFromClient() - before;
  // An upper bound and not an exact figure, since the log-in has to be allowed for.
  EXPECT_LT(sent, 2000u);
  DiskListing none;
  uint32_t stamp = 0;
  ASSERT_TRUE(data->LoadLocalList(&stamp, &none));
  EXPECT_EQ(stamp, data->GetDiskStamp());
}

TEST_F(EngineTest, AProtectedDiskAsksForItsPasswordUntilItIsRightOrCancelled) {
  Refresh();
  // Stands for "no answer yet". Zero would not do, because it is the success code that is waited
  // for and then checked.
  uint32_t changed = 0xFFFFFFFFu;
  engine->Center().PasswordChangeResult.Register(
      this, [&](uint32_t r, int) { changed = r; }, marker);
  engine->Passwords().SetNewPassword("disk-pw");
  ASSERT_TRUE(engine->Center().ChangePassword());
  ASSERT_TRUE(RunUntil([&] { return changed != 0xFFFFFFFFu; }));
  ASSERT_EQ(0u, changed) << server.Log();

  NewEngine();
  // The scripted passwords are used in order: the first is rejected, the second accepted, which
  // gives the two prompts counted below.
  prompts.AddPassword("wrong");
  prompts.AddPassword("disk-pw");
  engine->QueueRefresh();
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(0, ended.back().result) << server.Log();
  EXPECT_EQ(2u, prompts.CountOf(ScriptedPrompts::Kind::kPassword)) << "a rejected password asks again";
  EXPECT_EQ(1u, engine->LastLogin().passwordProtected);

  NewEngine();
  engine->QueueRefresh();  // no password given: the prompt is cancelled
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(kTaskNoConnection, ended.back().result);
}

TEST_F(EngineTest, TheFavoritesFolderTakesUrlFilesAsLinksWithoutData) {
  Refresh();
  WriteLocal(Local("fav/site.url"), "[InternetShortcut]\r\nURL=http://example.test/page\r\n");
  WriteLocal(Local("fav/notes.txt"), "not a link");
  engine->UploadPaths({Local("fav/site.url"), Local("fav/notes.txt")}, kFavoritesDirId, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  // One of the ended tasks is the refresh, so a single upload remains for the two paths given.
  ASSERT_EQ(1u, ended.size() - 1) << "the txt file is skipped silently";
  EXPECT_EQ(0, ended.back().result);
  DiskItem* fav = data->FindDir(kFavoritesDirId);
  ASSERT_NE(nullptr, fav);
  ASSERT_EQ(1u, fav->files.size());
  // The address from the file's URL line is kept as the item's description, in place of uploaded
  // content.
  EXPECT_EQ("http://example.test/page", fav->files[0]->description);
  EXPECT_EQ(0u, prompts.Questions().size());

  engine->QueueDelete(data->GetItemPath(fav->files[0].get()), 128);
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(0, ended.back().result) << server.Log();
}

TEST_F(EngineTest, AKeepAliveLeavesTheSessionOpenAndEndsWithTheClosingCode) {
  Refresh();
  engine->QueueKeepAlive();
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(TASK_KEEPALIVE, ended.back().type);
  EXPECT_EQ(0, ended.back().result) << server.Log();
  EXPECT_TRUE(engine->Center().IsEstablished()) << "the echo keeps the session for the next task";

  // The server goes before it echoes.
  relay.Freeze(true);
  engine->QueueKeepAlive();
  relay.Cut();
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(kTaskConnectionClosed, ended.back().result);
  EXPECT_FALSE(engine->Center().IsEstablished());
  relay.Freeze(false);
}

class SmallFilesOnly : public EngineTest {
 protected:
  // Set in the constructor, ahead of SetUp, so that the server starts with the limit.
  SmallFilesOnly() { extraConfig = "level.2.max_file_size = 1000\n"; }
};

TEST_F(SmallFilesOnly, AnAccountLimitOpensThePaymentPageOncePerBatch) {
  Refresh();
  // Two files of 5000 bytes exceed the limit of 1000 and one of 500 fits. Two refusals in one
  // batch are needed to show that the page opens once, and the third file that the batch goes on.
  WriteLocal(Local("big/a.bin"), Content(5000));
  WriteLocal(Local("big/b.bin"), Content(5000));
  WriteLocal(Local("big/ok.bin"), Content(500));
  engine->UploadPaths({Local("big")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  size_t tooLarge = 0, ok = 0;
  for (const Ended& e : ended) {
    tooLarge += e.result == kTaskTooLarge ? 1 : 0;
    ok += e.type == TASK_UPLOAD && e.result == 0 ? 1 : 0;
  }
  EXPECT_EQ(2u, tooLarge) << "not retried";
  EXPECT_EQ(1u, ok);
  ASSERT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kPage)) << "once per batch";
  std::string page;
  for (const auto& q : prompts.Questions()) {
    if (q.kind == ScriptedPrompts::Kind::kPage) page = q.text;
  }
  EXPECT_NE(std::string::npos, page.find("/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=10001&clientkey="));
  // "clientkey=" is 10 characters long and its value ends the address, so the length left after it
  // is that of the key: 64 characters.
  EXPECT_EQ(64u, page.size() - page.find("clientkey=") - 10);
}

}  // namespace
}  // namespace kx::enginetest
