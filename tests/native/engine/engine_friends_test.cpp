// Sharing a folder with friends (with the host's signatures), mail, download links,
// portraits and the disk password, through the operation engine against a real kxdiskd.
#include <filesystem>

#include "engine/disktask.h"
#include "engine/playonline.h"
#include "engine/taskkeys.h"
#include "host/accounts.h"
#include "host/posix/accounts_posix.h"
#include "kx_string_ids.h"
#include "platform/comobject.h"
#include "platform/posix/messageloop.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/native/server/support/share_client.h"
#include "util/hex.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

// Drives the operation engine as one user against a running disk service and checks the outcome
// from several sides: the code a task ended with, the prompt shown, and what another client or an
// HTTP request then gets. The fixture adds two friends and a stranger and puts a counter in front
// of the signature service. A test calls Prepare first, which supplies the folder and picture that
// requests refer to, then queues work, pumps the message loop with RunAll and reads the recorded
// tasks and prompts. The parameterised tests at the end repeat this with one limit lowered in the
// configuration.
constexpr uint32_t kFriend = 10002;
constexpr uint32_t kStranger = 10003;
constexpr uint32_t kSecondFriend = 10004;
constexpr uint32_t kPortraitDir = 22;
constexpr uint32_t kAnswerMessage = kWmUser + 900;

// The host's server-command service, counting what the engine sends through it.
class CountingCommands final : public ComObject<IKxCsCmdService> {
 public:
  explicit CountingCommands(ComPtr<IKxCsCmdService> inner) : inner_(std::move(inner)) {}
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxCsCmdService, object);
  }
  // Counts a request before passing it on, so one that the host refuses is counted too. The sink
  // goes through unchanged, so replies reach the engine without passing here.
  HRESULT KX_STDCALL SendCommand(IKxData* request, IKxCsCmdSink* sink) override {
    ++sent;
    return inner_->SendCommand(request, sink);
  }
  int sent = 0;

 private:
  ComPtr<IKxCsCmdService> inner_;
};

// The share page's window: what it was answered.
class AnswerWindow final : public MessageWindow {
 public:
  struct Answer {
    int32_t code;
    std::vector<uint32_t> friends;
  };
  std::vector<Answer> answers;

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg != kAnswerMessage) return DefaultMessage(msg, wParam, lParam);
    // lParam is the address of a vector that belongs to the sender. Copying it here lets a test
    // read the friends after the message has been handled. The cast back to 32 bits restores a
    // negative code carried in wParam.
    answers.push_back({static_cast<int32_t>(wParam), *reinterpret_cast<const std::vector<uint32_t>*>(lParam)});
    return 0;
  }
};

// The eight signature bytes count towards n, so PngBytes(5000) is 8 + 4992 bytes. n must be at
// least 8, because the unsigned n - 8 would wrap below that.
std::string PngBytes(size_t n) { return "\x89PNG\r\n\x1a\n" + Content(n - 8, 5); }

class FriendsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone. Without this check
    // the lines below would go on with a server that may not be running.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server.AddUser(kFriend, servertest::KxdiskdProcess::PasswordOf(kFriend), 2, "friend"));
    ASSERT_TRUE(server.AddUser(kSecondFriend, servertest::KxdiskdProcess::PasswordOf(kSecondFriend), 2));
    ASSERT_TRUE(server.AddUser(kStranger, servertest::KxdiskdProcess::PasswordOf(kStranger), 2));
    ASSERT_TRUE(server.Befriend(kUser, kFriend));
    ASSERT_TRUE(server.Befriend(kUser, kSecondFriend));
    ComPtr<IKxCsCmdService> real;
    ASSERT_EQ(S_OK, CreateCsCmdService(HttplibClientFactory(AccountsAddress{server.address, server.httpPort}),
                                       core.Get(), real.Put()));
    // The counter wraps the real service and is registered under the same interface id, so the
    // engine's requests pass through it and still get genuine signatures.
    commands = new CountingCommands(std::move(real));
    core->RegisterService(kIidIKxCsCmdService, commands);
    commands->Release();  // the core holds it
    ASSERT_TRUE(window.Create());
  }

  void TearDown() override {
    window.Destroy();
    EngineTest::TearDown();
  }

  // The folder "pub" and the picture "p.png" in the portrait folder.
  void Prepare() {
    // Loads the tree in which the new folder and the picture are looked up further down, without a
    // second listing.
    Refresh();
    engine->QueueMakeDir(OwnRootPath(), "pub");
    WriteLocal(Local("p.png"), PngBytes(5000));
    engine->UploadPaths({Local("p.png")}, kPortraitDir, 0);
    ASSERT_TRUE(RunIdle()) << server.Log();
    // An idle engine says nothing about success. Checking each result here keeps a failed upload
    // from turning up later as a puzzling failure in the feature under test.
    for (const Ended& e : ended) ASSERT_EQ(0, e.result) << e.type << " " << server.Log();
    DiskItem* pub = FindOwn("pub");
    ASSERT_NE(nullptr, pub);
    folder = pub->DirId();
    DiskItem* portraits = data->FindDir(kPortraitDir);
    ASSERT_NE(nullptr, portraits);
    ASSERT_EQ(1u, portraits->files.size());
    picture = portraits->files[0].get();
    // Tests count prompts from zero, so whatever the preparation showed must not be left in the
    // list.
    prompts.ClearQuestions();
  }

  // Runs until the engine is idle and no share change waits for signatures.
  bool RunAll() {
    // A share change waiting for signatures is counted apart from the current task and the queue.
    // Testing those two alone could end the wait before the change has become a task.
    const bool ok = RunUntil([&] {
      return engine->PendingShareRequests() == 0 && engine->CurrentTask() == nullptr && engine->QueuedCount() == 0;
    });
    // Delivers what is still posted when the condition turns true, so that late prompts and window
    // answers are recorded before the test looks at them.
    MessageLoop::Instance().RunUntilIdle();
    seen = ended.size();
    return ok;
  }

  // Searches from the newest task back, so after several runs of one type the latest counts. The
  // result points into the list of ended tasks: read it before running more. It is null when no
  // task of that type has ended.
  const Ended* LastOfType(int32_t type) const {
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      if (it->type == type) return &*it;
    }
    return nullptr;
  }

  // Keeps the order in which the prompts came and keeps duplicates, so comparing the result with a
  // one-element list also proves that the offer was made once.
  std::vector<std::string> UpgradeTexts() const {
    std::vector<std::string> texts;
    for (const auto& q : prompts.Questions()) {
      if (q.kind == ScriptedPrompts::Kind::kUpgrade) texts.push_back(q.text);
    }
    return texts;
  }

  // Asks the service through the engine instead of looking at local state. Old answers are dropped
  // first, so exactly one must arrive. If the count is wrong the empty list returned looks like
  // "no friends", but the failure has been recorded by then.
  std::vector<uint32_t> ShareUsersOf(uint32_t dir) {
    window.answers.clear();
    engine->QueueGetShareUsers(dir, window.Handle(), kAnswerMessage);
    EXPECT_TRUE(RunAll());
    EXPECT_EQ(1u, window.answers.size());
    if (window.answers.size() != 1) return {};
    EXPECT_EQ(0, window.answers[0].code);
    return window.answers[0].friends;
  }

  // The key, name and size lists run in parallel, one entry per attached file. The signature is
  // the caller's to supply and is not matched against the recipient here, which lets a test pair a
  // recipient with a signature made for someone else.
  MailRequest MailTo(uint32_t recipient, const std::string& signature) const {
    MailRequest m;
    m.signature = signature;
    m.sender = servertest::MailAddress("tester", kUser);
    m.recipients = servertest::MailAddress("friend", recipient);
    m.subject = "holiday pictures";
    m.message = "see attached";
    m.fileKeys = {picture->serverKey};
    m.fileNames = {picture->name};
    m.fileSizes = {picture->size};
    m.recipientNumbers = {recipient};
    return m;
  }

  // Borrowed: SetUp has given up its own reference, so this is valid while the core keeps the
  // service registered.
  CountingCommands* commands = nullptr;
  AnswerWindow window;
  uint32_t folder = 0;
  // Borrowed from the tree, whose folder owns the item. Do not use it after the file has been
  // deleted.
  DiskItem* picture = nullptr;
};

TEST_F(FriendsTest, AShareWithAFriendIsSignedSetReadBackAndCancelled) {
  Prepare();
  // The three lists are the friends the folder is to have, those being added and those being
  // removed. Signatures are requested for the added ones.
  engine->QueueSetShare(folder, {kFriend}, {kFriend}, {});
  ASSERT_TRUE(RunAll()) << server.Log();
  const Ended* set = LastOfType(TASK_SET_SHARE_USERS);
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(0, set->result) << server.Log();
  EXPECT_EQ(1, commands->sent) << "one signature request for the added friend";
  EXPECT_EQ(1u, MessagesWith(kIdsShareSet));
  EXPECT_EQ(std::vector<uint32_t>{kFriend}, ShareUsersOf(folder));

  // The friend sees the share.
  servertest::DiskClient other;
  ASSERT_TRUE(other.Open(server.address, server.port));
  ASSERT_EQ(0u, other.Login(kFriend, server.Tokens(kFriend).signature));
  // Asked as the friend: the list of people sharing with them must hold the user and nobody else,
  // which shows that the change took effect beyond the engine's own view.
  EXPECT_EQ(std::vector<uint32_t>{kUser},
            servertest::NumbersOf(other.Call(servertest::kGetSharers, servertest::UinBody(kFriend)), false));

  // Removing every friend needs no signature and cancels the share.
  engine->QueueSetShare(folder, {}, {}, {kFriend});
  ASSERT_TRUE(RunAll()) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_SET_SHARE_USERS)->result) << server.Log();
  // The count is still the one from the first change, so the removal sent no signature request.
  EXPECT_EQ(1, commands->sent);
  EXPECT_EQ(1u, MessagesWith(kIdsShareCancelled));
  EXPECT_TRUE(ShareUsersOf(folder).empty());
}

TEST_F(FriendsTest, AChangeWhoseSignaturesFailFourTimesIsDroppedAndTheNextOneIsAsked) {
  Prepare();
  // The host gives no signature for someone who is not a friend.
  engine->QueueSetShare(folder, {kStranger}, {kStranger}, {});
  engine->QueueSetShare(folder, {kFriend}, {kFriend}, {});
  EXPECT_EQ(2u, engine->PendingShareRequests());
  ASSERT_TRUE(RunAll()) << server.Log();
  // The total is 4 failed attempts for the stranger plus 1 successful one for the friend, 5 in
  // all. Changing the number of attempts changes this figure.
  EXPECT_EQ(5, commands->sent) << "four for the stranger, one for the friend";
  EXPECT_EQ(1u, MessagesWith(kIdsSignatureFailed));
  size_t changes = 0;
  for (const Ended& e : ended) changes += e.type == TASK_SET_SHARE_USERS ? 1 : 0;
  EXPECT_EQ(1u, changes) << "the dropped change never reaches the service";
  EXPECT_EQ(0, LastOfType(TASK_SET_SHARE_USERS)->result) << server.Log();
  EXPECT_EQ(std::vector<uint32_t>{kFriend}, ShareUsersOf(folder));
}

TEST_F(FriendsTest, AShareUsersTaskCancelledWhileQueuedAnswersThePageAtOnce) {
  Prepare();
  // A refresh keeps the engine busy while the session is being made.
  engine->Center().CloseSession();
  engine->QueueRefresh();
  ASSERT_NE(nullptr, engine->CurrentTask());
  engine->QueueGetShareUsers(folder, window.Handle(), kAnswerMessage);
  ASSERT_EQ(1u, engine->QueuedCount());
  // The window handle picks out the page whose request is to go. No message loop runs between this
  // call and the next check, so the answer must have come from within the cancel itself.
  engine->CancelTask(TASK_GET_SHARE_USERS, window.Handle());
  ASSERT_EQ(1u, window.answers.size()) << "answered inside the cancel, while the window still exists";
  EXPECT_EQ(kTaskCancelled, window.answers[0].code);
  EXPECT_TRUE(window.answers[0].friends.empty());
  ASSERT_TRUE(RunAll());
  // Once the refresh has finished, a second answer would mean that the cancelled task had been
  // left in the queue and had run after all.
  EXPECT_EQ(1u, window.answers.size()) << "nothing more reaches the page";
  EXPECT_EQ(kTaskCancelled, LastOfType(TASK_GET_SHARE_USERS)->result);
  EXPECT_EQ(0, LastOfType(TASK_REFRESH)->result);
}

TEST_F(FriendsTest, MailReachesTheFriendsMailboxAndItsRefusalsHaveTheirMessages) {
  Prepare();
  const servertest::LoginTokens mine = server.Tokens(kUser);
  engine->QueueMail(MailTo(kFriend, servertest::Identify(server, mine, {kFriend})));
  ASSERT_TRUE(RunAll()) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_SEND_MAIL)->result) << server.Log();
  EXPECT_EQ(1u, MessagesWith(kIdsMailSent));
  // Reads the mailbox over HTTP with the friend's own token, so the mail is seen from the
  // recipient's side and not from the sender's result.
  const servertest::HttpResult box =
      servertest::Curl(base, {"-H", "Authorization: Bearer " + HexText(server.Tokens(kFriend).valueAdded)},
                       "http://" + server.address + ":" + std::to_string(server.httpPort) + "/api/mail");
  EXPECT_EQ(200, box.status);
  EXPECT_NE(std::string::npos, box.body.find("holiday pictures")) << box.body;

  // A friend who has not opened the disk has no mailbox; a signature for someone else is refused.
  ASSERT_TRUE(server.AddUser(10005, servertest::KxdiskdProcess::PasswordOf(10005), 0));
  ASSERT_TRUE(server.Befriend(kUser, 10005));
  struct Case {
    const char* name;
    uint32_t recipient;
    std::vector<uint32_t> signedFor;
    uint32_t text;
  } cases[] = {
      {"recipient without a mailbox", 10005, {10005}, kIdsMailNoMailbox},
      {"signature of other friends", kFriend, {kSecondFriend}, kIdsMailFailed},
  };
  for (const Case& c : cases) {
    prompts.ClearQuestions();
    // In the first case signature and recipient agree, so the missing mailbox is what fails. In
    // the second the mailbox exists but the signature names the other friend. Each case thus has a
    // single cause for its message.
    engine->QueueMail(MailTo(c.recipient, servertest::Identify(server, mine, c.signedFor)));
    ASSERT_TRUE(RunAll()) << c.name;
    EXPECT_NE(0, LastOfType(TASK_SEND_MAIL)->result) << c.name;
    EXPECT_EQ(1u, MessagesWith(c.text)) << c.name << " " << LastOfType(TASK_SEND_MAIL)->result;
  }
}

TEST_F(FriendsTest, ADownloadLinkIsShownAndServesTheFileFoldersGetNone) {
  Prepare();
  // Two paths go in, a file and a folder, and one task must come out.
  engine->QueueDownloadLinks({data->GetItemPath(picture), data->GetItemPath(FindOwn("pub"))});
  ASSERT_TRUE(RunAll()) << server.Log();
  size_t links = 0;
  for (const Ended& e : ended) links += e.type == TASK_DOWNLOAD_LINK ? 1 : 0;
  EXPECT_EQ(1u, links) << "the folder makes no task";
  EXPECT_EQ(0, LastOfType(TASK_DOWNLOAD_LINK)->result) << server.Log();
  ASSERT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kLink));
  const std::string link = engine->LastDownloadLink();
  EXPECT_EQ(link, prompts.Questions().back().text);
  // The link is fetched without an authorisation header, so it has to work on its own.
  const servertest::HttpResult got = servertest::Curl(base, {}, link);
  EXPECT_EQ(200, got.status) << link;
  // Compared inside EXPECT_TRUE so that a mismatch does not print 5000 binary bytes.
  EXPECT_TRUE(got.body == PngBytes(5000)) << "the link serves the file";
}

TEST_F(FriendsTest, AFolderPlaysItsMediaFileWhoseListServesRangesAndRefusalsHaveTheirMessages) {
  Prepare();
  const std::string song = Content(3000, 7);
  // The capital extension is deliberate input: the file must be found playable whatever the case
  // of its name.
  WriteLocal(Local("a.MP3"), song);
  WriteLocal(Local("b.mov"), Content(500, 3));
  engine->UploadPaths({Local("a.MP3"), Local("b.mov")}, folder, 0);
  ASSERT_TRUE(RunAll()) << server.Log();
  const std::vector<std::string> keys = PlayableKeys({FindOwn("pub")}, nullptr);
  ASSERT_EQ(1u, keys.size()) << "the mov does not play";

  engine->QueuePlayOnline(keys);
  ASSERT_TRUE(RunAll()) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_PLAY_ONLINE)->result) << server.Log();
  ASSERT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kPlayer));
  const std::string list = prompts.Questions().back().text;
  EXPECT_EQ(0u, list.find("<asx")) << list;
  const size_t href = list.find("href=\"");
  ASSERT_NE(std::string::npos, href) << list;
  // Cuts out the text between the quotes. href=" is 6 characters long, so the address starts at
  // href + 6 and its length is the position of the closing quote minus that start.
  const std::string url = list.substr(href + 6, list.find('"', href + 6) - href - 6);
  // Both ends of an HTTP range are included, so 100-199 is 100 bytes and matches substr(100, 100).
  // Status 206 shows that a part was served and not the whole file.
  const servertest::HttpResult part = servertest::Curl(base, {"-r", "100-199"}, url);
  EXPECT_EQ(206, part.status) << url;
  EXPECT_EQ(song.substr(100, 100), part.body);

  // More files than the account may play at once, and a file that left the tree.
  prompts.ClearQuestions();
  // One key repeated 21 times counts as 21 files, so the limit can be passed without uploading
  // that many.
  engine->QueuePlayOnline(std::vector<std::string>(21, keys[0]));
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(1u, MessagesWith(kIdsPlayTooManyFiles));
  std::string gone(30, 'z');
  engine->QueuePlayOnline({gone});
  ASSERT_TRUE(RunAll());
  EXPECT_NE(0, LastOfType(TASK_PLAY_ONLINE)->result);
  EXPECT_EQ(1u, MessagesWith(kIdsPlayFailed));
  EXPECT_EQ(0u, prompts.CountOf(ScriptedPrompts::Kind::kPlayer)) << "no player without a list";
  engine->QueuePlayOnline({});
  EXPECT_EQ(0u, engine->QueuedCount());

  // A play list long in coming: the idle alarm leaves the task waiting.
  prompts.ClearQuestions();
  // The relay is frozen before the request is queued, otherwise the list might arrive before the
  // clock is moved.
  relay.Freeze(true);
  engine->QueuePlayOnline(keys);
  MessageLoop::Instance().RunUntilIdle();
  const size_t before = ended.size();
  // The same advance ends a stalled rename with a timeout elsewhere in these tests. Here the task
  // must survive it and still finish once the relay is released.
  Advance(4 * 17000);
  ASSERT_NE(nullptr, engine->CurrentTask());
  EXPECT_EQ(TASK_PLAY_ONLINE, engine->CurrentTask()->type);
  EXPECT_EQ(before, ended.size());
  relay.Freeze(false);
  ASSERT_TRUE(RunAll()) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_PLAY_ONLINE)->result);
  EXPECT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kPlayer));
}

TEST_F(FriendsTest, APortraitIsPublishedAndActivatedWithoutAMessageFoldersQueueNothing) {
  Prepare();
  engine->QueuePublishPortrait();
  engine->QueueActivatePortrait(picture);
  ASSERT_TRUE(RunAll()) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_PUT_PORTRAIT)->result) << server.Log();
  EXPECT_EQ(0, LastOfType(TASK_ACTIVATE_PORTRAIT)->result) << "the activation's flag is not part of the code";
  EXPECT_EQ(0u, prompts.Questions().size());

  const size_t before = ended.size();
  // A folder is turned away before a task exists: nothing is queued, nothing is current, and the
  // count of ended tasks stays the same after a run.
  engine->QueueActivatePortrait(data->FindDir(kPortraitDir));
  EXPECT_EQ(0u, engine->QueuedCount());
  EXPECT_EQ(nullptr, engine->CurrentTask());
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(before, ended.size());

  // Without a picture there is nothing to publish.
  engine->QueueDelete(data->GetItemPath(picture), 0);
  // Queued straight behind the delete, so the publish finds the portrait folder empty when its
  // turn comes.
  engine->QueuePublishPortrait();
  ASSERT_TRUE(RunAll());
  EXPECT_NE(0, LastOfType(TASK_PUT_PORTRAIT)->result);
  EXPECT_EQ(1u, MessagesWith(kIdsPortraitPutFailed));
}

TEST_F(FriendsTest, TheDiskPasswordIsSetChangedAndRemovedWithTheirMessages) {
  Prepare();
  struct Step {
    const char* name;
    std::string newPassword;  // "TOLV" removes
    uint32_t text;
    bool protectedAfter;
  } steps[] = {
      {"first password", "first-pw", kIdsPasswordFirstSet, true},
      {"changed", "second-pw", kIdsPasswordChanged, true},
      {"removed", kRemovePasswordText, kIdsPasswordRemoved, false},
  };
  // Holds the password now set on the disk. The engine made at the end of one step logs in with it
  // and then carries out the next step's change, so the steps depend on their order.
  std::string current;
  for (const Step& s : steps) {
    prompts.ClearQuestions();
    engine->Passwords().SetNewPassword(s.newPassword);
    engine->QueueChangePassword();
    ASSERT_TRUE(RunAll()) << s.name;
    EXPECT_EQ(0, LastOfType(TASK_DISK_PASSWORD)->result) << s.name << " " << server.Log();
    EXPECT_EQ(1u, MessagesWith(s.text)) << s.name;
    if (s.protectedAfter) current = s.newPassword;

    // The next start asks for the password exactly when the disk is protected.
    NewEngine();
    prompts.ClearQuestions();
    // The password is scripted just for a protected disk. After the removal a log-in without a
    // prompt must succeed, and a stray prompt would show in the count below.
    if (s.protectedAfter) prompts.AddPassword(current);
    engine->QueueKeepAlive();
    ASSERT_TRUE(RunAll()) << s.name;
    EXPECT_EQ(0, ended.back().result) << s.name << " " << server.Log();
    EXPECT_EQ(s.protectedAfter ? 1u : 0u, prompts.CountOf(ScriptedPrompts::Kind::kPassword)) << s.name;
  }
}

// Each feature refused by the account's level (or its limits) ends with the service's code
// and offers the upgrade with its own text.
enum class Op { kShareTwo, kShare, kMail, kLink, kPublish, kActivate, kPassword, kPlay };

// One row: the configuration line that lowers the limit, the request to make, and the task type,
// code and upgrade text expected from it.
struct LimitCase {
  const char* name;
  const char* config;
  Op op;
  int32_t type;
  int32_t code;
  uint32_t text;
};

// Found by the test framework through the argument's namespace, so failures show the case's name
// and not the raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LevelLimits : public FriendsTest, public testing::WithParamInterface<LimitCase> {
 protected:
  // Set in the constructor because SetUp runs after it, and the configuration has to be in place
  // before the server starts.
  LevelLimits() { extraConfig = GetParam().config; }

  void Queue(Op op) {
    switch (op) {
      case Op::kShareTwo:
        engine->QueueSetShare(folder, {kFriend, kSecondFriend}, {kFriend, kSecondFriend}, {});
        break;
      case Op::kShare:
        engine->QueueSetShare(folder, {kFriend}, {kFriend}, {});
        break;
      case Op::kMail:
        engine->QueueMail(MailTo(kFriend, servertest::Identify(server, server.Tokens(kUser), {kFriend})));
        break;
      case Op::kLink:
        engine->QueueDownloadLinks({data->GetItemPath(picture)});
        break;
      case Op::kPublish:
        engine->QueuePublishPortrait();
        break;
      case Op::kActivate:
        engine->QueueActivatePortrait(picture);
        break;
      case Op::kPassword:
        engine->Passwords().SetNewPassword("level-pw");
        engine->QueueChangePassword();
        break;
      case Op::kPlay:
        // The picture is no media file, but its key is given directly and does not go through
        // PlayableKeys. That is enough, as the level's refusal is what the case expects.
        engine->QueuePlayOnline({KeyText(picture->serverKey)});
        break;
    }
  }
};

TEST_P(LevelLimits, EndsWithTheServicesCodeAndOffersTheUpgrade) {
  const LimitCase& c = GetParam();
  Prepare();
  Queue(c.op);
  ASSERT_TRUE(RunAll()) << server.Log();
  const Ended* e = LastOfType(c.type);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(c.code, e->result) << server.Log();
  // Prepare has cleared the earlier prompts, so this one-element comparison demands the right
  // text, offered exactly once.
  EXPECT_EQ(std::vector<std::string>{LoadKxString(c.text)}, UpgradeTexts());
}

// A limit of zero turns the feature off and yields 1048 in these rows. A limit above zero that is
// exceeded has its own code: two friends against 1 give 1051, and the 5000-byte picture against
// 100 gives 1046.
INSTANTIATE_TEST_SUITE_P(Levels, LevelLimits,
                         testing::Values(LimitCase{"TooManyShareFriends", "level.2.share_friends = 1\n", Op::kShareTwo,
                                                   TASK_SET_SHARE_USERS, 1051, kIdsTooManyShareFriends},
                                         LimitCase{"NoSharing", "level.2.share_friends = 0\n", Op::kShare,
                                                   TASK_SET_SHARE_USERS, 1048, kIdsShareAdvancedOnly},
                                         LimitCase{"MailTooLarge", "level.2.mail_file_size = 100\n", Op::kMail,
                                                   TASK_SEND_MAIL, 1046, kIdsMailTooLarge},
                                         LimitCase{"NoMail", "level.2.mail_file_size = 0\n", Op::kMail, TASK_SEND_MAIL,
                                                   1048, kIdsAdvancedOnlyUpgrade},
                                         LimitCase{"NoLinks", "level.2.links = 0\n", Op::kLink, TASK_DOWNLOAD_LINK,
                                                   1048, kIdsLinkAdvancedOnly},
                                         LimitCase{"NoPortraitToPublish", "level.2.portrait = 0\n", Op::kPublish,
                                                   TASK_PUT_PORTRAIT, 1048, kIdsPortraitPutAdvancedOnly},
                                         LimitCase{"NoPortraitToActivate", "level.2.portrait = 0\n", Op::kActivate,
                                                   TASK_ACTIVATE_PORTRAIT, 1048, kIdsPortraitActivateAdvancedOnly},
                                         LimitCase{"NoDiskPassword", "level.2.disk_password = 0\n", Op::kPassword,
                                                   TASK_DISK_PASSWORD, 1048, kIdsPasswordAdvancedOnly},
                                         LimitCase{"NoOnlinePlay", "level.2.play_files = 0\n", Op::kPlay,
                                                   TASK_PLAY_ONLINE, 1048, kIdsAdvancedOnlyUpgrade}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::enginetest
