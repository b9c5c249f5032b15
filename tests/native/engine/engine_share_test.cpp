// Friends' shares through the engine against a real kxdiskd: the shared root filled from the
// sharers and their listings, and a shared folder copied into the own disk.
#include "engine/disktask.h"
#include "platform/textcodec.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"

namespace kx::enginetest {
namespace {

using servertest::DiskClient;

// Fills the shared root and copies a friend's folder by a chain of callbacks. A raw client plays
// the friend and shares a folder; the engine acts for the user. The sharers' arrival builds the
// friend folders and queues their listings, and each listing fills its folder. When a copy has
// created a folder, the state handler queues that folder's children, so the copy works down one
// level at a time.
constexpr uint32_t kFriend = 10002;

class ShareTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base goes first because the server and engine used below come from it.
    EngineTest::SetUp();
    ASSERT_TRUE(server.AddUser(kFriend, servertest::KxdiskdProcess::PasswordOf(kFriend), 2));
    ASSERT_TRUE(server.Befriend(kFriend, kUser));
    const servertest::LoginTokens tokens = server.Tokens(kFriend);
    ASSERT_TRUE(other.Open(server.address, server.port));
    ASSERT_EQ(0u, other.Login(kFriend, tokens.signature));
    // The friend's 1/共享 with a.txt and sub/b.bin, shared with the user.
    shared = servertest::MakeFolder(other, 1, Gbk("共享"));
    const uint32_t sub = servertest::MakeFolder(other, shared, "sub");
    ASSERT_NE(0u, shared);
    ASSERT_NE(0u, sub);
    ASSERT_FALSE(servertest::PutFile(other, shared, "a.txt", servertest::Bytes(a.begin(), a.end())).empty());
    ASSERT_FALSE(servertest::PutFile(other, sub, "b.bin", servertest::Bytes(b.begin(), b.end())).empty());
    const std::vector<uint32_t> added{kUser};
    // The same user list is used twice: to identify the users with the friend's tokens, and as the
    // users to add to the share.
    const servertest::Reply r = other.Call(
        servertest::kSetShareUsers, servertest::SetShareBody(servertest::Identify(server, tokens, added), kFriend,
                                                             shared, servertest::kShareSet, {}, added));
    ASSERT_EQ(0u, r.result) << server.Log();

    // The pane container's part: the shared root from the sharers and their listings, and the
    // children of a copied folder once it exists.
    engine->SharersArrived.Register(
        this,
        [this](const std::vector<uint32_t>& users) {
          // The friend folders must exist before the listings arrive, because the next handler
          // drops a listing that has no folder.
          data->BuildSharedRoot(std::vector<int32_t>(users.begin(), users.end()));
          for (uint32_t u : users) engine->QueueListShared(u);
        },
        marker);
    engine->SharedListingArrived.Register(
        this,
        [this](uint32_t uin, const DiskListing& listing) {
          if (DiskItem* f = data->FindFriendFolder(static_cast<int32_t>(uin))) data->ApplyFriendListing(f, listing);
        },
        marker);
    engine->TaskStateChanged.Register(
        this,
        [this](const DiskTask& t) {
          // Lets through just the folder creations that belong to a copy and succeeded; other
          // tasks and states have no children to follow.
          if (t.type != TASK_MAKE_DIR || t.state != kStateFinished || t.result != 0 || t.text != "MOVE-SHARE-D") return;
          // text2 is the path of the source folder and secondNumber the id of the folder just
          // created for it. If the source has left the tree meanwhile, the copy goes no deeper.
          DiskItem* source = data->FindByPath(t.text2);
          if (!source) return;
          std::vector<std::string> children;
          for (auto& f : source->files) children.push_back(data->GetItemPath(f.get()));
          for (auto& d : source->subDirs) children.push_back(data->GetItemPath(d.get()));
          // For 共享 this queues a.txt and sub; once sub exists, the handler runs again and queues
          // b.bin.
          engine->QueueCopyFromFriends(children, t.secondNumber);
        },
        marker);
  }

  DiskClient other;
  uint32_t shared = 0;
  const std::string a = Content(5000, 1), b = Content(70000, 2);
};

TEST_F(ShareTest, TheSharedRootIsFilledAndASharedFolderIsCopiedIntoTheOwnDisk) {
  Refresh();
  engine->QueueGetSharers();
  // One wait covers the whole chain, as the handlers queue their listings while it runs.
  ASSERT_TRUE(RunIdle()) << server.Log();
  for (const Ended& e : ended) EXPECT_EQ(0, e.result) << e.type;
  DiskItem* friendFolder = data->FindFriendFolder(static_cast<int32_t>(kFriend));
  ASSERT_NE(nullptr, friendFolder) << "the friend is under the shared root";
  DiskItem* source = nullptr;
  for (auto& d : friendFolder->subDirs) {
    if (d->name == Gbk("共享")) source = d.get();
  }
  ASSERT_NE(nullptr, source) << "the friend's listing filled the folder";

  // Target 0 is the root of the own disk, where the copy is looked up below.
  engine->QueueCopyFromFriends({data->GetItemPath(source)}, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  for (const Ended& e : ended) EXPECT_EQ(0, e.result) << e.type << " " << e.path;

  // What the own disk now holds, listed and downloaded by a new engine.
  NewEngine();
  data->SetDiskStamp(0);
  Refresh();
  DiskItem* copy = FindOwn(Gbk("共享"));
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(nullptr, FindOwn(Gbk("共享") + "\\a.txt"));
  ASSERT_NE(nullptr, FindOwn(Gbk("共享") + "\\sub\\b.bin"));
  engine->DownloadPath(data->GetItemPath(copy), Local("back"), true);
  ASSERT_TRUE(RunIdle());
  // Compared with the bytes the friend uploaded, so both the copy and the download must be exact.
  EXPECT_TRUE(ReadLocal(Local("back/" + Gbk("共享") + "/a.txt")) == a);
  EXPECT_TRUE(ReadLocal(Local("back/" + Gbk("共享") + "/sub/b.bin")) == b);
}

}  // namespace
}  // namespace kx::enginetest
