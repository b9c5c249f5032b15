// Files that are downloaded only to be opened: what the engine leaves behind when such a
// download fails and when the engine goes.
#include <filesystem>

#include "engine/disktask.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

// Downloads files marked for opening and checks which local files remain after a failure and after
// the engine is destroyed. Put uploads a file and returns its tree item, whose path then names the
// download. The target must be given to AddOpenAfterDownload before DownloadPath, and must be the
// same path the download will write. One test resets the engine to trigger its clean-up; the other
// removes the file through a second client first, so the download fails.
class OpenTest : public EngineTest {
 protected:
  DiskItem* Put(const std::string& name, size_t size) {
    WriteLocal(Local(name), Content(size));
    engine->UploadPaths({Local(name)}, 0, 0);
    EXPECT_TRUE(RunIdle()) << server.Log();
    return FindOwn(name);
  }
  std::vector<std::string> opened;
};

TEST_F(OpenTest, FilesFetchedToBeOpenedGoWithTheEngineAndSoDoTheirEmptyFolders) {
  Refresh();
  DiskItem* a = Put("a.txt", 3000);
  ASSERT_NE(nullptr, a);
  const std::string path = data->GetItemPath(a);
  // Stands in for the shell: it notes the path and reports that opening worked.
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

  // The loop has just read both files, so it is the engine's end that removes them.
  engine.reset();
  EXPECT_FALSE(fs::exists(Local("open/M1"))) << "the folder made for it goes too";
  EXPECT_FALSE(fs::exists(Local("open/M2/a.txt")));
  EXPECT_EQ("mine", ReadLocal(Local("open/M2/keep.txt"))) << "a folder that holds more stays";
}

TEST_F(OpenTest, AFailedDownloadOfAFileToOpenLeavesNoTemporaryFile) {
  Refresh();
  struct Case {
    const char* name;
    bool toOpen;
  } cases[] = {{"opened", true}, {"kept", false}};
  for (const Case& c : cases) {
    DiskItem* item = Put(std::string(c.name) + ".txt", 2000);
    ASSERT_NE(nullptr, item) << c.name;
    const std::string path = data->GetItemPath(item);
    // No length is given, so the key is read as text up to its first zero byte.
    const std::string key(reinterpret_cast<const char*>(item->serverKey.bytes));
    // Another client of the user deletes the file before the download starts.
    servertest::DiskClient other;
    ASSERT_TRUE(other.Open(server.address, server.port));
    ASSERT_EQ(0u, other.Login(kUser, server.Tokens(kUser).signature));
    // The request body is the key field followed by a big-endian 32-bit 0.
    servertest::Bytes remove = servertest::KeyField(key);
    servertest::PutBE32(remove, 0);
    ASSERT_EQ(0u, other.Call(servertest::kDeleteItem, remove).result) << server.Log();

    const std::string folder = Local(std::string("dl-") + c.name);
    const std::string target = folder + "/" + c.name + ".txt";
    if (c.toOpen) engine->AddOpenAfterDownload(target);
    // The engine's tree still lists the file, so the download is accepted here and fails later.
    engine->DownloadPath(path, folder, true);
    ASSERT_TRUE(RunIdle()) << c.name;
    EXPECT_NE(0, ended.back().result) << c.name;
    EXPECT_FALSE(fs::exists(target)) << c.name;
    // The temporary file goes for the file to be opened and stays for the ordinary download.
    EXPECT_EQ(!c.toOpen, fs::exists(target + ".kxt")) << c.name;
  }
}

}  // namespace
}  // namespace kx::enginetest
