/*
 * Checks the templates that turn an engine's task event into the panel's TransferRow and
 * TransferBatch, and that pass the stop buttons on to the engine of the right direction. The
 * templates rely on member names alone, so most tests use small fakes with preset values and
 * recorded calls. The last test runs the same templates on the real engine and task record, which
 * proves that the names and types fit.
 */
#include "ui/transferwiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/disktask.h"
#include "engine/kxdiskoptwnd2.h"

namespace kx {
namespace {

// Stand-ins with the engine's and the task record's names.
struct FakeTask {
  int32_t type = 2;
  int32_t state = 0;
  int32_t retries = 0;
  uint32_t offset = 0;
  uint32_t firstNumber = 0;
  int32_t result = 0;
};

struct FakeCounters {
  uint32_t uploadsOk = 0, uploadsFailed = 0, downloadsOk = 0, downloadsFailed = 0;
};

// Stop calls are recorded in order by name, so comparing the whole vector also catches a call that
// is repeated or lands on the wrong engine.
struct FakeEngine {
  double Progress() const { return 0.25; }
  uint32_t CurrentSpeed() const { return 4096; }
  bool HasQueuedUploads() const { return queuedUploads; }
  bool HasQueuedDownloads() const { return queuedDownloads; }
  const FakeCounters& Counters() const { return counters; }
  void StopCurrent() { calls.push_back("current"); }
  void StopAll() { calls.push_back("all"); }
  bool queuedUploads = false;
  bool queuedDownloads = false;
  FakeCounters counters;
  std::vector<std::string> calls;
};

TEST(TransferWiring, TaskEventBecomesTheRowAndItsEnginesBatch) {
  FakeEngine engine;
  // Just the download queue is filled, so the two batches below must differ in moreTasks.
  engine.queuedDownloads = true;
  // Four different values, so that a mix-up of direction or of success and failure shows in the
  // result.
  engine.counters = {5, 6, 7, 8};
  FakeTask task;
  // Type 3 must come out as a download.
  task.type = 3;
  task.state = 7;
  task.retries = 1;
  // The offset becomes bytesDone and firstNumber becomes bytesTotal; the speed is taken from the
  // engine, not from the task.
  task.offset = 1000;
  task.firstNumber = 4000;
  const TransferRow row = TransferRowFrom(task, "x.bin", engine);
  EXPECT_EQ(row.kind, TransferKind::kDownload);
  EXPECT_EQ(row.name, "x.bin");
  EXPECT_EQ(row.state, 7);
  EXPECT_EQ(row.retries, 1);
  EXPECT_EQ(row.bytesDone, 1000u);
  EXPECT_EQ(row.bytesTotal, 4000u);
  EXPECT_DOUBLE_EQ(row.progress, 0.25);
  EXPECT_EQ(row.speed, 4096u);

  const TransferBatch down = TransferBatchFrom(TransferKind::kDownload, engine);
  EXPECT_TRUE(down.moreTasks);
  EXPECT_EQ(down.succeeded, 7u);
  EXPECT_EQ(down.failed, 8u);
  const TransferBatch up = TransferBatchFrom(TransferKind::kUpload, engine);
  EXPECT_FALSE(up.moreTasks);
  EXPECT_EQ(up.succeeded, 5u);
  EXPECT_EQ(up.failed, 6u);
}

TEST(TransferWiring, ButtonsStopTheirOwnEngine) {
  FakeEngine upload, download;
  EngineTransferControls<FakeEngine> controls(&upload, &download);
  controls.StopCurrent(TransferKind::kUpload);
  controls.StopAll(TransferKind::kDownload);
  // Exactly one entry: the other button's call must not reach this engine.
  EXPECT_EQ(upload.calls, std::vector<std::string>{"current"});
  EXPECT_EQ(download.calls, std::vector<std::string>{"all"});
  EngineTransferControls<FakeEngine> none(nullptr, nullptr);
  none.StopAll(TransferKind::kUpload);  // no engine yet: nothing happens
}

// The templates fit the real engine and its task record.
TEST(TransferWiring, FitsTheTaskEngine) {
  // This engine never starts a task, so its speed, counts and queue are expected to be zero or
  // empty, while the row still takes its state and offset from the separate task record.
  CKxDiskOptWnd2 engine;
  DiskTask task;
  task.type = TASK_DOWNLOAD;
  task.state = kStateReceiving;
  task.offset = 300;
  task.firstNumber = 900;
  const TransferRow row = TransferRowFrom(task, "f.txt", engine);
  EXPECT_EQ(row.kind, TransferKind::kDownload);
  EXPECT_EQ(row.state, kStateReceiving);
  EXPECT_EQ(row.bytesDone, 300u);
  EXPECT_EQ(row.speed, 0u);  // nothing running
  const TransferBatch batch = TransferBatchFrom(TransferKind::kDownload, engine);
  EXPECT_FALSE(batch.moreTasks);
  EXPECT_EQ(batch.succeeded + batch.failed, 0u);
  // One engine can serve both directions here because it is idle and the test looks at nothing
  // that depends on the direction.
  EngineTransferControls<CKxDiskOptWnd2> controls(&engine, &engine);
  controls.StopAll(TransferKind::kDownload);  // an idle engine: nothing to stop
  EXPECT_EQ(engine.CurrentTask(), nullptr);
}

}  // namespace
}  // namespace kx
