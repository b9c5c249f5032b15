// What the engine leaves on the user's side: files downloaded only to be opened (when such a
// download fails and when the engine goes), and the notice of content the service refused.
#include <filesystem>
#include <functional>

#include "engine/disktask.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

class LocalSideTest : public EngineTest {
 protected:
  DiskItem* Put(const std::string& name, size_t size) {
    WriteLocal(Local(name), Content(size));
    engine->UploadPaths({Local(name)}, 0, 0);
    EXPECT_TRUE(RunIdle()) << server.Log();
    return FindOwn(name);
  }
  std::vector<std::string> opened;
};

TEST_F(LocalSideTest, FilesFetchedToBeOpenedGoWithTheEngineAndSoDoTheirEmptyFolders) {
  Refresh();
  DiskItem* a = Put("a.txt", 3000);
  ASSERT_NE(nullptr, a);
  const std::string path = data->GetItemPath(a);
  engine->SetShellOpen([&](const std::string& p, bool) {
    opened.push_back(p);
    return true;
  });
  // One folder of its own, one that also holds a file of the user.
  WriteLocal(Local("open/M2/keep.txt"), "mine");
  for (const char* folder : {"open/M1", "open/M2"}) {
    engine->AddOpenAfterDownload(Local(std::string(folder) + "/a.txt"));
    engine->DownloadPath(path, Local(folder), true);
    ASSERT_TRUE(RunIdle()) << server.Log();
    EXPECT_EQ(kStateOpening, ended.back().state) << folder;
    EXPECT_TRUE(ReadLocal(Local(std::string(folder) + "/a.txt")) == Content(3000)) << folder;
  }
  EXPECT_EQ(2u, opened.size());

  engine.reset();
  EXPECT_FALSE(fs::exists(Local("open/M1"))) << "the folder made for it goes too";
  EXPECT_FALSE(fs::exists(Local("open/M2/a.txt")));
  EXPECT_EQ("mine", ReadLocal(Local("open/M2/keep.txt"))) << "a folder that holds more stays";
}

// Failed downloads left an empty ".kxt" beside the target; one with bytes keeps them (the
// broken-get tests show that).
TEST_F(LocalSideTest, AFailedDownloadWithNothingReceivedLeavesNoTemporaryFile) {
  Refresh();
  struct Case {
    const char* name;
    bool toOpen;
  } cases[] = {{"opened", true}, {"kept", false}};
  for (const Case& c : cases) {
    DiskItem* item = Put(std::string(c.name) + ".txt", 2000);
    ASSERT_NE(nullptr, item) << c.name;
    const std::string path = data->GetItemPath(item);
    const std::string key(reinterpret_cast<const char*>(item->serverKey.bytes));
    // Another client of the user deletes the file before the download starts.
    servertest::DiskClient other;
    ASSERT_TRUE(other.Open(server.address, server.port));
    ASSERT_EQ(0u, other.Login(kUser, server.Tokens(kUser).signature));
    servertest::Bytes remove = servertest::KeyField(key);
    servertest::PutBE32(remove, 0);
    ASSERT_EQ(0u, other.Call(servertest::kDeleteItem, remove).result) << server.Log();

    const std::string folder = Local(std::string("dl-") + c.name);
    const std::string target = folder + "/" + c.name + ".txt";
    if (c.toOpen) engine->AddOpenAfterDownload(target);
    engine->DownloadPath(path, folder, true);
    ASSERT_TRUE(RunIdle()) << c.name;
    EXPECT_NE(0, ended.back().result) << c.name;
    EXPECT_FALSE(fs::exists(target)) << c.name;
    EXPECT_FALSE(fs::exists(target + ".kxt")) << c.name;
  }
}

TEST_F(LocalSideTest, ContentTheServiceRefusesShowsTheModelessNoticeUntilTheEngineGoes) {
  Refresh();
  WriteLocal(Local("c.txt"), Content(100));
  struct Case {
    const char* name;
    std::function<void()> queue;
    int32_t type;
  } cases[] = {
      {"file", [&] { engine->UploadPaths({Local("c.txt")}, 0, 0); }, TASK_UPLOAD},
      {"folder", [&] { engine->QueueMakeDir(OwnRootPath(), "refused"); }, TASK_MAKE_DIR},
  };
  for (const Case& c : cases) {
    Refresh();
    prompts.ClearQuestions();
    // The create request goes out and its reply is held back; the service's refusal stands in
    // for it.
    const uint64_t before = relay.BytesFromClient();
    relay.Freeze(true);
    c.queue();
    ASSERT_TRUE(RunUntil([&] { return relay.BytesFromClient() > before; })) << c.name;
    ASSERT_NE(nullptr, engine->CurrentTask()) << c.name;
    engine->Center().CreateResult.Fire(1029, c.type == TASK_UPLOAD, ItemId(), 0, 0);
    ASSERT_TRUE(RunTasks(1)) << c.name;
    EXPECT_EQ(c.type, ended.back().type) << c.name;
    EXPECT_EQ(1029, ended.back().result) << c.name << ": not retried";
    EXPECT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kNotice)) << c.name;
    EXPECT_EQ(0u, prompts.CountOf(ScriptedPrompts::Kind::kMessage)) << c.name << ": nothing waits for the user";
    EXPECT_TRUE(prompts.NoticeOpen()) << c.name;
    // The late real reply must not meet the next task.
    engine->Center().CloseSession();
    relay.Freeze(false);
  }
  engine.reset();
  EXPECT_FALSE(prompts.NoticeOpen()) << "the notice goes with the engine";
}

}  // namespace
}  // namespace kx::enginetest
