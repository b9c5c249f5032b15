// Broken transfers against a real kxdiskd behind a relay the test can cut or freeze: retries
// from the service's count or the recorded break point, across a new engine too; and the
// time-outs, stops and closes that the virtual clock drives.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "engine/disktask.h"
#include "engine/downloadfiles.h"
#include "kx_string_ids.h"
#include "platform/posix/messageloop.h"
#include "tests/native/engine/support/engine_fixture.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

// Breaks transfers at chosen points and checks what is retried, resumed, kept or ended. OnceAt
// hooks the progress events to cut the relay, kill the server or stop the task at a given offset,
// and WatchRetries collects the codes that led to a retry; both must be registered before the
// transfer starts. Fetched then reads the stored content back through a new engine. The stop and
// time-out tests freeze the relay so that a task stays in a known state, and count ended tasks
// from `seen`. Advance moves the virtual clock that drives the alarms.
constexpr uint32_t k5M = 5u << 20;
// Lies past the first 2 MiB write buffer and short of the end of a 5 MiB file, so a stop here
// leaves a real partial file.
constexpr uint32_t k3M = 3u << 20;

class TransferTest : public EngineTest {
 protected:
  // Uploads one local file into the root and returns its item.
  DiskItem* Uploaded(const std::string& name, const std::string& bytes) {
    WriteLocal(Local(name), bytes);
    engine->UploadPaths({Local(name)}, 0, 0);
    EXPECT_TRUE(RunIdle()) << server.Log();
    return FindOwn(name);
  }
  // What the service holds for `item`, downloaded by a fresh engine into `folder`.
  std::string Fetched(const std::string& name, const std::string& folder) {
    NewEngine();
    data->SetDiskStamp(0);
    Refresh();
    DiskItem* item = FindOwn(name);
    if (!item) return "(not listed)";
    engine->DownloadPath(data->GetItemPath(item), Local(folder), true);
    EXPECT_TRUE(RunIdle()) << server.Log();
    return ReadLocal(Local(folder + "/" + name));
  }
  // Calls `at` once, from inside the engine's progress, when a transfer of `type` has moved `offset` bytes.
  void OnceAt(int32_t type, uint32_t offset, std::function<void()> at) {
    auto fired = std::make_shared<bool>(false);
    engine->TaskStateChanged.Register(
        this,
        [=](const DiskTask& t) {
          if (!*fired && t.type == type && (t.state == kStateSending || t.state == kStateReceiving) &&
              t.offset >= offset) {
            *fired = true;
            at();
          }
        },
        marker);
  }
  size_t RetriesSeen(int32_t result) const {
    size_t n = 0;
    for (int32_t r : retried) n += r == result ? 1 : 0;
    return n;
  }
  void WatchRetries() {
    engine->TaskStateChanged.Register(
        this,
        [this](const DiskTask& t) {
          const uint64_t now = MessageLoop::Instance().NowMs();
          if (t.state == kStateRetrying) {
            retried.push_back(t.result);
            retriedAt = now;
            awaitingAttempt = true;
          } else if (awaitingAttempt && t.state != kStateFinished) {
            // The first step of the next attempt, on the engine's clock.
            waited.push_back(now - retriedAt);
            awaitingAttempt = false;
          }
        },
        marker);
  }
  // Each blob file the service holds, with its size.
  std::map<std::string, uint64_t> Blobs() const {
    std::map<std::string, uint64_t> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(server.data + "/blobs", ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (it->is_regular_file(ec)) all[it->path().string()] = it->file_size(ec);
    return all;
  }
  uint64_t LargestNewBlob(const std::map<std::string, uint64_t>& before) const {
    uint64_t largest = 0;
    for (const auto& [path, size] : Blobs())
      if (!before.count(path)) largest = std::max(largest, size);
    return largest;
  }
  std::vector<int32_t> retried;
  uint64_t retriedAt = 0;
  bool awaitingAttempt = false;
  std::vector<uint64_t> waited;  // from each retry's announcement to its attempt
};

TEST_F(TransferTest, AnUploadCutInTheMiddleRetriesFromTheServicesCount) {
  Refresh();
  WatchRetries();
  // Where each retry's sending starts.
  std::vector<uint32_t> resumedAt;
  auto afterRetry = std::make_shared<bool>(false);
  engine->TaskStateChanged.Register(
      this,
      [&resumedAt, afterRetry](const DiskTask& t) {
        if (t.state == kStateRetrying) *afterRetry = true;
        if (*afterRetry && t.state == kStateSending) {
          resumedAt.push_back(t.offset);
          *afterRetry = false;
        }
      },
      marker);
  const auto blobsBefore = Blobs();
  OnceAt(TASK_UPLOAD, 2u << 20, [&] {
    // What the engine has pulled may still sit in the socket buffers: cut once the service has
    // written part of it, so that every count it answers afterwards is worth going on from.
    for (int i = 0; i < 1000 && LargestNewBlob(blobsBefore) < (1u << 20); ++i) usleep(10000);
    relay.Cut();
  });
  const std::string bytes = Content(k5M, 3);
  DiskItem* item = Uploaded("cut.bin", bytes);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(0, ended.back().result);
  // The service may still hold the broken connection's upload when the first retry comes (that
  // one is refused as busy and retried again), so the number of retries is not the measure.
  EXPECT_GE(retried.size(), 1u);
  ASSERT_FALSE(resumedAt.empty());
  for (uint32_t at : resumedAt) EXPECT_GE(at, 1u << 20) << "from the service's count, not from 0";
  ASSERT_FALSE(waited.empty());
  EXPECT_GE(waited[0], 1000u) << "the retry waits a second on the engine's clock";
  EXPECT_EQ(0u, item->attributes & ATTR_PARTIAL);
  std::string record;
  EXPECT_FALSE(data->ReadUploadRecord(item->serverKey, &record)) << "the record goes with success";
  EXPECT_TRUE(Fetched("cut.bin", "back") == bytes) << "the stored content is byte-identical";
}

// A replacing upload deleted the old file first, so that a break lost it. Now the tree (what
// the window shows) and the service keep the old file whole until the new content is all
// there; a new engine finishes the replacement from its record, from the service's count.
TEST_F(TransferTest, AReplacingUploadThatFailsForGoodLeavesTheOldFileUntilANewEngineFinishesIt) {
  Refresh();
  constexpr uint32_t kNew = 8u << 20;
  const std::string before = Content(k3M, 20), after = Content(kNew, 21);
  DiskItem* old = Uploaded("r.bin", before);
  ASSERT_NE(nullptr, old);
  const ItemId oldKey = old->serverKey;
  auto onlyTheOld = [this, oldKey] {
    int named = 0;
    for (auto& f : data->OwnRoot()->files) named += f->name == "r.bin" ? 1 : 0;
    DiskItem* shown = FindOwn("r.bin");
    return named == 1 && shown && shown->serverKey == oldKey && (shown->attributes & ATTR_PARTIAL) == 0;
  };
  WatchRetries();
  bool shownMidway = false;
  const auto blobsBefore = Blobs();
  OnceAt(TASK_UPLOAD, 6u << 20, [&] {
    shownMidway = onlyTheOld();
    // The socket buffers on the way can hold all the engine has sent: kill the service only
    // once it has written some of the new content, so that there is a count to go on from.
    for (int i = 0; i < 1000 && LargestNewBlob(blobsBefore) < (1u << 20); ++i) usleep(10000);
    server.Kill9();
  });
  WriteLocal(Local("r.bin"), after);
  prompts.AddReplaceAnswer(ReplaceAnswer::kYes);
  engine->UploadPaths({Local("r.bin")}, 0, 0);
  ASSERT_TRUE(RunIdle());
  EXPECT_TRUE(shownMidway) << "the old file alone while the new content goes up";
  EXPECT_EQ(3u, retried.size());
  EXPECT_NE(0, ended.back().result);
  EXPECT_TRUE(onlyTheOld());
  ItemId pending;
  std::string path;
  uint32_t size = 0;
  ASSERT_TRUE(data->ReadReplaceRecord(oldKey, &pending, &path, &size));
  EXPECT_EQ(Local("r.bin"), path);
  EXPECT_EQ(kNew, size);

  ASSERT_TRUE(server.Restart()) << server.Log();
  NewEngine();
  data->SetDiskStamp(0);
  Refresh();
  EXPECT_TRUE(onlyTheOld()) << "the service lists the old file alone";
  WatchRetries();
  // What the killed service had written goes on from where it stopped, not from 0.
  OnceAt(TASK_UPLOAD, 0, [this] { EXPECT_GT(engine->CurrentOffset(), 0u) << "from the service's count"; });
  ASSERT_TRUE(engine->ResumeReplace(oldKey, true));
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(0, ended.back().result);
  DiskItem* now = FindOwn("r.bin");
  ASSERT_NE(nullptr, now);
  EXPECT_FALSE(now->serverKey == oldKey);
  EXPECT_EQ(kNew, now->size);
  EXPECT_EQ(0u, now->attributes & ATTR_PARTIAL);
  EXPECT_EQ(nullptr, data->FindFile(oldKey));
  EXPECT_FALSE(data->ReadReplaceRecord(now->serverKey, &pending, &path, &size));
  EXPECT_TRUE(Fetched("r.bin", "back") == after) << "byte-identical";
}

TEST_F(TransferTest, FourFailuresInARowLeaveTheFilePartialUntilAResumeByKeyFromANewEngine) {
  Refresh();
  WatchRetries();
  // The server stays dead, unlike a cut connection, so the retries fail as well.
  OnceAt(TASK_UPLOAD, 2u << 20, [this] { server.Kill9(); });
  const std::string bytes = Content(k5M, 4);
  WriteLocal(Local("part.bin"), bytes);
  engine->UploadPaths({Local("part.bin")}, 0, 0);
  ASSERT_TRUE(RunIdle());
  // Four attempts in all: the first one and three retries.
  EXPECT_EQ(3u, retried.size());
  EXPECT_NE(0, ended.back().result);
  DiskItem* item = FindOwn("part.bin");
  ASSERT_NE(nullptr, item);
  EXPECT_NE(0u, item->attributes & ATTR_PARTIAL) << "shown as (待续传)";
  // Copied because the item belongs to the engine that is replaced below.
  const ItemId key = item->serverKey;
  std::string record;
  ASSERT_TRUE(data->ReadUploadRecord(key, &record));
  // The record ties the service's key to the local path, which is how the resume can find the file
  // without asking.
  EXPECT_EQ(Local("part.bin"), record);

  ASSERT_TRUE(server.Restart()) << server.Log();
  NewEngine();
  Refresh();
  ASSERT_NE(nullptr, data->FindFile(key)) << "the partial file is listed";
  engine->ResumeUpload(key, true, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(0, ended.back().result);
  EXPECT_EQ(0u, prompts.CountOf(ScriptedPrompts::Kind::kPickFile)) << "the record named the file";
  EXPECT_TRUE(Fetched("part.bin", "back") == bytes);
}

TEST_F(TransferTest, ARetryWithoutTheLocalFileAsksForItAndFailsWhenNoneIsPicked) {
  Refresh();
  WatchRetries();
  WriteLocal(Local("gone.bin"), Content(2u << 20, 12));
  OnceAt(TASK_UPLOAD, 1u << 20, [this] {
    fs::remove(Local("gone.bin"));
    relay.Cut();
  });
  engine->UploadPaths({Local("gone.bin")}, 0, 0);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(1u, MessagesWith(kIdsUploadNoData)) << "asked whether to pick the file again";
  EXPECT_EQ(0u, retried.size()) << "the user said no: nothing was retried";
  EXPECT_NE(0, ended.back().result) << "the broken connection's code stands";
  DiskItem* item = FindOwn("gone.bin");
  ASSERT_NE(nullptr, item);
  EXPECT_NE(0u, item->attributes & ATTR_PARTIAL);
}

TEST_F(TransferTest, UnderASpeedLimitEachDirectionKeepsToItsRateOnTheEnginesClock) {
  constexpr uint32_t kSize = 256u << 10;
  constexpr uint64_t kRate = 64u << 10;  // slices of 8 KiB
  const std::string bytes = Content(kSize, 9);
  WriteLocal(Local("slow.bin"), bytes);
  MessageLoop& loop = MessageLoop::Instance();
  // The speed waits are timers of the virtual clock: it moves on in small steps until idle.
  auto runLimited = [&]() {
    const uint64_t start = loop.NowMs();
    for (int i = 0; i < 20000 && (engine->CurrentTask() != nullptr || engine->QueuedCount() != 0); ++i) {
      loop.PollOnce(2);
      loop.AdvanceBy(20);
    }
    loop.RunUntilIdle();
    return loop.NowMs() - start;
  };
  Refresh();
  engine->SetSpeedLimits(kRate, 0);
  engine->UploadPaths({Local("slow.bin")}, 0, 0);
  const uint64_t upload = runLimited();
  ASSERT_EQ(nullptr, engine->CurrentTask()) << server.Log();
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(kTaskOk, ended.back().result);
  // All but the first slice wait for the bucket.
  EXPECT_GE(upload, (kSize - 8192) * 1000 / kRate);
  DiskItem* item = FindOwn("slow.bin");
  ASSERT_NE(nullptr, item);

  engine->SetSpeedLimits(0, kRate);
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  const uint64_t download = runLimited();
  ASSERT_EQ(nullptr, engine->CurrentTask()) << server.Log();
  EXPECT_EQ(kTaskOk, ended.back().result);
  EXPECT_GE(download, (kSize - 8192) * 1000 / kRate);
  EXPECT_TRUE(ReadLocal(Local("down/slow.bin")) == bytes);
}

TEST_F(TransferTest, ADownloadStoppedAt3MContinuesFromItsBreakPointInANewEngine) {
  Refresh();
  const std::string bytes = Content(k5M, 5);
  DiskItem* item = Uploaded("big.bin", bytes);
  ASSERT_NE(nullptr, item);
  // Stops from inside the progress event, while data is still arriving.
  OnceAt(TASK_DOWNLOAD, k3M, [this] { engine->StopCurrent(); });
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(kTaskCancelled, ended.back().result);
  const std::string temp = Local("down/big.bin") + kTempSuffix;
  ASSERT_TRUE(fs::exists(temp));
  const uint64_t held = fs::file_size(temp);
  // The stop comes at the first progress at or past 3 MiB, so the file may hold somewhat more but
  // must not be complete.
  EXPECT_GE(held, k3M);
  EXPECT_LT(held, uint64_t{k5M});

  NewEngine();
  Refresh();
  // All ones cannot be mistaken for a download that starts at 0.
  uint32_t startedAt = 0xFFFFFFFFu;
  // A task's offset when it is added is the place its transfer will start from.
  engine->TaskAdded.Register(
      this, [&](const DiskTask& t) { startedAt = t.offset; }, marker);
  item = FindOwn("big.bin");
  ASSERT_NE(nullptr, item);
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle()) << server.Log();
  EXPECT_EQ(held, startedAt) << "the request starts at the recorded break point";
  EXPECT_TRUE(ReadLocal(Local("down/big.bin")) == bytes);
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(TransferTest, AShortenedTemporaryFileAFileReplacedOnTheServerAndAReadOnlyTarget) {
  Refresh();
  const std::string bytes = Content(k5M, 6);
  DiskItem* item = Uploaded("f.bin", bytes);
  ASSERT_NE(nullptr, item);
  uint32_t startedAt = 0xFFFFFFFFu;
  // Every task added later overwrites the value, so each check of it follows directly after its
  // own download.
  engine->TaskAdded.Register(
      this, [&](const DiskTask& t) { startedAt = t.offset; }, marker);
  OnceAt(TASK_DOWNLOAD, k3M, [this] { engine->StopCurrent(); });
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle());
  const std::string temp = Local("down/f.bin") + kTempSuffix;
  // Shorter than both the recorded break point and the 3 MiB where the stop came, so the two
  // possible starting points cannot be confused.
  fs::resize_file(temp, 1000000);
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(1000000u, startedAt) << "the file's real length, not the record";
  EXPECT_TRUE(ReadLocal(Local("down/f.bin")) == bytes);

  // A new file of another size under the same name on the server; the old record is of no use.
  OnceAt(TASK_DOWNLOAD, k3M, [this] { engine->StopCurrent(); });
  engine->DownloadPath(data->GetItemPath(item), Local("down2"), true);
  prompts.AddReplaceAnswer(ReplaceAnswer::kYes);
  ASSERT_TRUE(RunIdle());
  // 100 bytes longer than the old file, so the size in the old record no longer fits and the next
  // download starts at 0.
  const std::string other = Content(k5M + 100, 7);
  WriteLocal(Local("f.bin"), other);
  prompts.AddReplaceAnswer(ReplaceAnswer::kYes);
  engine->UploadPaths({Local("f.bin")}, 0, 0);
  ASSERT_TRUE(RunIdle()) << server.Log();
  // Looked up again, as the replacement need not be the same item as before.
  item = FindOwn("f.bin");
  ASSERT_NE(nullptr, item);
  engine->DownloadPath(data->GetItemPath(item), Local("down2"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(0u, startedAt);
  EXPECT_TRUE(ReadLocal(Local("down2/f.bin")) == other);

  // An existing read-only target is replaced.
  ASSERT_EQ(0, chmod(Local("down2/f.bin").c_str(), 0444));
  WriteLocal(Local("down2/f.bin.old"), "");
  prompts.AddReplaceAnswer(ReplaceAnswer::kYes);
  engine->DownloadPath(data->GetItemPath(item), Local("down2"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(0, ended.back().result);
  EXPECT_TRUE(ReadLocal(Local("down2/f.bin")) == other);
}

// Regression: a short write was not reported, later buffers landed at the wrong place and the
// file was renamed as a success.
TEST_F(TransferTest, AShortWriteFailsTheDownloadAndTheRecordKeepsWhatTheFileHolds) {
  Refresh();
  const std::string bytes = Content(k5M, 9);
  DiskItem* item = Uploaded("full.bin", bytes);
  ASSERT_NE(nullptr, item);
  // The disk fills up at `limit`: writes past it come up short. The 2 MiB buffer is written
  // while the next one fills, so the first case learns of it while data still arrives, the
  // second at the end.
  for (const uint32_t limit : {1u << 20, k3M}) {
    const std::string folder = "down" + std::to_string(limit);
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // By default SIGXFSZ would end the test process. Ignored, it leaves the write to fail or come
    // up short, which is what the engine has to notice.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The hard limit stays as it was, so the soft one can be raised again without special rights.
    small.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    engine->DownloadPath(data->GetItemPath(item), Local(folder), true);
    // The result is kept until the limit is restored. A failed ASSERT returns at once and would
    // leave the whole process with the small limit.
    const bool idle = RunIdle();
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    ASSERT_TRUE(idle);
    EXPECT_EQ(kTaskTempStreamFailed, ended.back().result) << limit;
    EXPECT_FALSE(fs::exists(Local(folder + "/full.bin"))) << "nothing is renamed as a success";
    const std::string temp = Local(folder + "/full.bin") + kTempSuffix;
    // The file holds exactly the bytes that fitted: 1 MiB in the first case, 3 MiB in the second.
    EXPECT_EQ(uint64_t{limit}, fs::file_size(temp));
    uint32_t size = 0, received = 0, remaining = 0;
    ASSERT_TRUE(data->ReadDownloadRecord(item->serverKey, temp, &size, &received, &remaining));
    EXPECT_EQ(limit, received) << "the record says what the file really holds";
    // 5 MiB less 1 MiB leaves 4194304 bytes, and less 3 MiB leaves 2097152.
    EXPECT_EQ(k5M - limit, remaining);

    // With the limit gone, the same request goes on from the record and completes the file.
    engine->DownloadPath(data->GetItemPath(item), Local(folder), true);
    ASSERT_TRUE(RunIdle());
    EXPECT_EQ(0, ended.back().result) << limit;
    EXPECT_TRUE(ReadLocal(Local(folder + "/full.bin")) == bytes) << limit;
  }
}

// Regression: a file that left the tree during its download stopped the flushes, and the
// receiving loop then never emptied its buffer.
TEST_F(TransferTest, AFileThatLeavesTheTreeDuringItsDownloadEndsIt) {
  Refresh();
  const std::string bytes = Content(k5M, 13);
  DiskItem* item = Uploaded("leaving.bin", bytes);
  ASSERT_NE(nullptr, item);
  // Copied because the handler removes the item in mid-transfer, after which the pointer must not
  // be used.
  const ItemId key = item->serverKey;
  OnceAt(TASK_DOWNLOAD, 1u << 20, [&] { data->RemoveItem(data->FindFile(key)->localKey, true); });
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  // That the loop comes to rest at all is half of the test; the result code is the other half.
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(kTaskNoSuchFile, ended.back().result);
  EXPECT_FALSE(fs::exists(Local("down/leaving.bin")));
}

// Regression: a failed final rename counted as a success and deleted the received data.
TEST_F(TransferTest, AFailedRenameKeepsTheTemporaryFileAndCountsAsFailed) {
  Refresh();
  const std::string bytes = Content(1u << 20, 10);
  DiskItem* item = Uploaded("blocked.bin", bytes);
  ASSERT_NE(nullptr, item);
  // Something takes the target's name while the data arrives.
  OnceAt(TASK_DOWNLOAD, 1, [this] { fs::create_directories(Local("down/blocked.bin/inside")); });
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_NE(0, ended.back().result);
  EXPECT_EQ(1u, MessagesWith(kIdsCopyDataFailed));
  const std::string temp = Local("down/blocked.bin") + kTempSuffix;
  EXPECT_TRUE(ReadLocal(temp) == bytes) << "the received data is kept";

  fs::remove_all(Local("down/blocked.bin"));
  const uint64_t before = relay.BytesFromClient();
  engine->DownloadPath(data->GetItemPath(item), Local("down"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(0, ended.back().result);
  EXPECT_TRUE(ReadLocal(Local("down/blocked.bin")) == bytes);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_LT(relay.BytesFromClient() - before, 1000u) << "nothing is fetched again";
}

TEST_F(TransferTest, AFileDownloadedToBeOpenedIsOpenedOrItsFolderOffered) {
  Refresh();
  const std::string bytes = Content(3000, 11);
  DiskItem* item = Uploaded("show.doc", bytes);
  ASSERT_NE(nullptr, item);
  std::vector<std::pair<std::string, bool>> opened;
  bool succeed = true;
  engine->SetShellOpen([&](const std::string& path, bool folder) {
    opened.emplace_back(path, folder);
    return succeed || folder;
  });
  const std::string target = Local("open") + "/show.doc";
  engine->AddOpenAfterDownload(target);
  engine->DownloadPath(data->GetItemPath(item), Local("open"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(kStateOpening, ended.back().state);
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(target, opened[0].first);
  EXPECT_TRUE(ReadLocal(target) == bytes);

  // The shell cannot open it: "重试" opens the folder instead.
  succeed = false;
  opened.clear();
  fs::remove(target);
  prompts.AddMessageAnswer(BoxAnswer::kRetry);
  engine->DownloadPath(data->GetItemPath(item), Local("open"), true);
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(1u, MessagesWith(kIdsOpenFileFailed));
  ASSERT_EQ(2u, opened.size());
  EXPECT_TRUE(opened[1].second) << "the folder";
}

TEST_F(TransferTest, AStuckUploadEndsWith6AfterTheIdleAlarmAndIsRetried) {
  Refresh();
  WatchRetries();
  OnceAt(TASK_UPLOAD, 1u << 20, [this] { relay.Freeze(true); });
  const std::string bytes = Content(2u << 20, 8);
  WriteLocal(Local("stuck.bin"), bytes);
  engine->UploadPaths({Local("stuck.bin")}, 0, 0);
  // Everything is sent; the commit's reply never comes.
  ASSERT_TRUE(RunUntil([&] {
    // Between tasks there may be no current one. Nothing remaining together with TASK_NO_CANCEL
    // means that the upload has reached its commit.
    const DiskTask* t = engine->CurrentTask();
    return t && t->remaining == 0 && t->Has(TASK_NO_CANCEL);
  }));
  // The last bytes may still be leaving in real time while the clock moves, and each one
  // starts the idle count again: so the clock moves a second at a time until the alarm.
  Advance(2 * 17000 - 1000);
  // 33 seconds have passed so far, well short of three periods of 17, which make 51.
  EXPECT_EQ(0u, RetriesSeen(kTaskTimedOut)) << "not before three idle periods";
  // At most 170 steps, so a missing alarm fails the test instead of hanging it.
  for (int second = 0; second < 10 * 17 && RetriesSeen(kTaskTimedOut) == 0; ++second) Advance(1000);
  EXPECT_EQ(1u, RetriesSeen(kTaskTimedOut));
  // Released before the retry, which needs the connection to get through.
  relay.Freeze(false);
  ASSERT_TRUE(RunIdle());
  // A retry may wait on the virtual clock, which stands still by itself, so the clock is moved by
  // up to ten steps of 6 seconds until no task is left.
  for (int i = 0; i < 10 && engine->CurrentTask(); ++i) {
    Advance(6000);
    RunIdle();
  }
  EXPECT_EQ(0, ended.back().result) << server.Log();
  EXPECT_TRUE(Fetched("stuck.bin", "back") == bytes);
}

TEST_F(TransferTest, StopCurrentWhileTheEntryIsCreatedDoesNothing) {
  Refresh();
  // Holding back the reply keeps the task in kStateCreatingFile for as long as the test needs.
  relay.Freeze(true);
  WriteLocal(Local("s.bin"), Content(1000));
  engine->UploadPaths({Local("s.bin")}, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return engine->CurrentTask() && engine->CurrentTask()->state == kStateCreatingFile; }));
  ASSERT_TRUE(engine->CurrentTask()->Has(TASK_NO_CANCEL));
  engine->StopCurrent();
  // An end that was merely posted to the loop would come out here.
  MessageLoop::Instance().RunUntilIdle();
  ASSERT_NE(nullptr, engine->CurrentTask());
  EXPECT_EQ(seen, ended.size()) << "nothing ended";
  relay.Freeze(false);
  // The ignored stop leaves no trace: once the reply arrives, the upload ends with 0.
  ASSERT_TRUE(RunIdle());
  EXPECT_EQ(0, ended.back().result);
}

TEST_F(TransferTest, StopAllEndsThreeQueuedTasksWith14AndLeavesTheEngineIdle) {
  Refresh();
  // The first task stays current and unanswered, so the other two have to wait in the queue.
  relay.Freeze(true);
  const std::string root = OwnRootPath();
  engine->QueueMakeDir(root, "a");
  engine->QueueMakeDir(root, "b");
  engine->QueueMakeDir(root, "c");
  ASSERT_NE(nullptr, engine->CurrentTask());
  EXPECT_EQ(2u, engine->QueuedCount());
  engine->StopAll();
  EXPECT_EQ(nullptr, engine->CurrentTask());
  EXPECT_EQ(0u, engine->QueuedCount());
  ASSERT_EQ(seen + 3, ended.size());
  for (size_t i = seen; i < ended.size(); ++i) EXPECT_EQ(kTaskCancelled, ended[i].result);
  // These ends came from StopAll and not from a wait, so the count is moved past them by hand.
  seen = ended.size();
  relay.Freeze(false);
  MessageLoop::Instance().RunUntilIdle();
  // The loop run above covers posted messages; moving the clock covers anything left on a timer.
  Advance(1000);
  EXPECT_EQ(nullptr, engine->CurrentTask()) << "no start-next message was left behind";
  EXPECT_EQ(seen, ended.size());
}

TEST_F(TransferTest, CancellingAQueuedTaskLeavesTheRunningOneAlone) {
  Refresh();
  relay.Freeze(true);
  const std::string root = OwnRootPath();
  engine->QueueMakeDir(root, "kept");
  // Queued behind the unanswered folder creation, so it does not start and its path need not
  // exist.
  engine->QueueRename(root + "0000000001?*<>?_x\\", "y");
  ASSERT_EQ(TASK_MAKE_DIR, engine->CurrentTask()->type);
  // The rename is the one task of this type, so the type is enough to pick it out.
  engine->CancelTask(TASK_RENAME, nullptr);
  // One end and no more: the running task must not be touched.
  ASSERT_EQ(seen + 1, ended.size());
  EXPECT_EQ(TASK_RENAME, ended.back().type);
  EXPECT_EQ(kTaskCancelled, ended.back().result);
  // Leaves the cancelled rename behind, so that the next wait is for the folder creation.
  seen = ended.size();
  ASSERT_NE(nullptr, engine->CurrentTask());
  relay.Freeze(false);
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(TASK_MAKE_DIR, ended.back().type);
  EXPECT_EQ(0, ended.back().result) << "the running task went on, on its session";
  EXPECT_NE(nullptr, FindOwn("kept"));
}

TEST_F(TransferTest, TheServerClosingDuringARenameEndsItWith15) {
  Refresh();
  engine->QueueMakeDir(OwnRootPath(), "old");
  ASSERT_TRUE(RunTasks(1));
  ASSERT_EQ(0, ended.back().result) << server.Log();
  DiskItem* dir = FindOwn("old");
  ASSERT_NE(nullptr, dir);
  // Frozen before the rename is queued, so the reply cannot arrive ahead of the cut.
  relay.Freeze(true);
  const uint64_t before = relay.BytesFromClient();
  engine->QueueRename(data->GetItemPath(dir), "new");
  // The request has to be on its way first; a cut before that would test a connection lost before
  // sending.
  ASSERT_TRUE(RunUntil([&] { return relay.BytesFromClient() > before; }));
  relay.Cut();
  ASSERT_TRUE(RunTasks(1));
  EXPECT_EQ(TASK_RENAME, ended.back().type);
  // The first end carries the closing code, so the broken rename is reported and not sent again.
  EXPECT_EQ(kTaskConnectionClosed, ended.back().result);
}

}  // namespace
}  // namespace kx::enginetest
