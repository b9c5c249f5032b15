// How the upload and download engines drive the status panel: an engine's task event becomes a
// TransferRow and a TransferBatch, and the panel's buttons reach the engine's stop calls.
// Templates over the engine and task types, so that this header needs no engine.
#pragma once

#include <string>
#include <utility>

#include "ui/transferfeed.h"

namespace kx {

// `name` is the item's name (for a new upload, the local file's); the size is the task's first
// number for both kinds.
template <typename Task, typename Engine>
TransferRow TransferRowFrom(const Task& task, std::string name, const Engine& engine) {
  TransferRow row;
  row.kind = static_cast<TransferKind>(task.type);
  row.name = std::move(name);
  row.state = task.state;
  row.retries = task.retries;
  row.bytesDone = task.offset;
  row.bytesTotal = task.firstNumber;
  row.progress = engine.Progress();
  row.speed = engine.CurrentSpeed();
  row.result = task.result;
  return row;
}

// The counters as they stand at the task's event: the engine resets them after the batch's
// last task, so they are read before that.
template <typename Engine>
TransferBatch TransferBatchFrom(TransferKind kind, const Engine& engine) {
  TransferBatch batch;
  const bool upload = kind == TransferKind::kUpload;
  batch.moreTasks = upload ? engine.HasQueuedUploads() : engine.HasQueuedDownloads();
  batch.succeeded = upload ? engine.Counters().uploadsOk : engine.Counters().downloadsOk;
  batch.failed = upload ? engine.Counters().uploadsFailed : engine.Counters().downloadsFailed;
  return batch;
}

// The panel's buttons on the two engines.
template <typename Engine>
class EngineTransferControls : public TransferControls {
 public:
  EngineTransferControls(Engine* upload, Engine* download) : upload_(upload), download_(download) {}
  void StopCurrent(TransferKind kind) override {
    if (Engine* e = For(kind)) e->StopCurrent();
  }
  void StopAll(TransferKind kind) override {
    if (Engine* e = For(kind)) e->StopAll();
  }

 private:
  Engine* For(TransferKind kind) const { return kind == TransferKind::kUpload ? upload_ : download_; }
  Engine* upload_;
  Engine* download_;
};

}  // namespace kx
