// What the transfer status panel is told about the upload and download engines, and what its
// buttons ask of them. The engines' task events are turned into these records by the panel's
// owner; nothing here knows an engine. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kx {

// The two engines the panel reports on; the values are the task types.
enum class TransferKind : int32_t { kUpload = 2, kDownload = 3 };

// One task of an engine as the panel shows it.
struct TransferRow {
  TransferKind kind = TransferKind::kUpload;
  std::string name;  // the item's name (for a new upload, the local file name)
  int32_t state = 0;
  int32_t retries = 0;
  uint32_t bytesDone = 0;  // the task's offset
  uint32_t bytesTotal = 0;
  double progress = 0;   // the engine's progress fraction, 0 to 1
  uint32_t speed = 0;    // bytes per second of the current transfer
  int32_t result = 0;    // once finished
  std::string resultText;
};

// The engine as a whole when a task changed: whether it has more tasks, and the batch counters
// as they stand at that moment (they are reset after a batch's last task).
struct TransferBatch {
  bool moreTasks = false;
  uint32_t succeeded = 0;
  uint32_t failed = 0;
};

// The panel's side of the feed.
class TransferFeed {
 public:
  virtual ~TransferFeed() = default;
  // A task of the engine of `row.kind` changed state.
  virtual void OnTransfer(const TransferRow& row, const TransferBatch& batch) = 0;
  // Whether the engine's current task may be stopped now.
  virtual void OnStopAllowed(TransferKind kind, bool allowed) = 0;
  // The account's space changed.
  virtual void OnSpace(uint32_t total, uint32_t used) = 0;
};

// What the panel's buttons ask of the engines.
class TransferControls {
 public:
  virtual ~TransferControls() = default;
  virtual void StopCurrent(TransferKind kind) = 0;
  virtual void StopAll(TransferKind kind) = 0;
};

// Keeps the calls until the engines are wired in.
class RecordedTransferControls : public TransferControls {
 public:
  enum class Call { kStopCurrent, kStopAll };
  void StopCurrent(TransferKind kind) override { calls.emplace_back(Call::kStopCurrent, kind); }
  void StopAll(TransferKind kind) override { calls.emplace_back(Call::kStopAll, kind); }

  std::vector<std::pair<Call, TransferKind>> calls;
};

}  // namespace kx
