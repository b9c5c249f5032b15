// The transfer status panel without its windows: the texts of its rows by task state, the space
// text, and which row hides when a timer fires. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/transferfeed.h"

namespace kx {

// Timers of the panel's window: both summaries share one id.
constexpr uintptr_t kSummaryTimer = 2;
constexpr uintptr_t kOpeningTimer = 3;
constexpr uint32_t kSummaryMs = 3000;
constexpr uint32_t kOpeningMs = 2000;

// A name of more than 6 characters becomes its first 4 and "..." (uploads) or ".." (downloads).
std::string ShortTaskName(std::string_view name, TransferKind kind);
// "剩:%s   共:%s" with the free space (never below 0) and the total.
std::string SpaceText(uint32_t total, uint32_t used);

// What one task event does to its row.
struct RowUpdate {
  enum class Icon { kKeep, kStart, kStop };
  bool hasText = false;  // false: the row stays as it is
  std::string text;
  Icon icon = Icon::kKeep;
  uintptr_t hideTimer = 0;  // 0, kSummaryTimer or kOpeningTimer
  bool hideNow = false;     // a batch that ended with nothing to count
};
RowUpdate UploadRowUpdate(const TransferRow& row, const TransferBatch& batch);
// The reason of an upload the account's limits refused, for its result code; "" for any other.
std::string UploadRefusalText(int32_t result);
RowUpdate DownloadRowUpdate(const TransferRow& row, const TransferBatch& batch);

// The engines report a transfer's progress for every few KiB: a repeat of the same task's
// sending or receiving state redraws its row at most every kProgressRedrawMs (redrawing for each
// piece held transfers in the window to a few MB/s under Wine); any other state passes at once,
// so the row never misses a change of what the task does.
constexpr uint32_t kProgressRedrawMs = 50;
class ProgressRedrawLimit {
 public:
  // True when this report of `task` in `state` is to be dropped; the task is compared, never read.
  bool TooSoon(const void* task, int32_t state);

 private:
  const void* task_ = nullptr;
  int32_t state_ = -1;
  uint32_t at_ = 0;
};

// The panel's timer slots, on its window.
class StatusTimers {
 public:
  virtual ~StatusTimers() = default;
  virtual void SetTimer(uintptr_t id, uint32_t ms) = 0;
  virtual void KillTimer(uintptr_t id) = 0;
};

// What the rows show.
struct StatusRowView {
  bool visible = false;
  bool animating = false;
  bool stopAllowed = true;  // the current task may be stopped
  bool batchEnded = false;  // the row shows a batch's summary: nothing is left to stop
  std::string text;
  bool StopCurrentEnabled() const { return stopAllowed && !batchEnded; }
  bool StopAllEnabled() const { return !batchEnded; }
};

// The panel's state: both transfer rows, the space row, the hint and the pending hides.
class StatusPanelModel {
 public:
  explicit StatusPanelModel(StatusTimers* timers) : timers_(timers) {}

  // Each returns true when a row was shown or hidden (the owner lays the panel out again).
  bool OnTransfer(const TransferRow& row, const TransferBatch& batch);
  bool OnTimer(uintptr_t id);
  void SetStopAllowed(TransferKind kind, bool allowed) { Row(kind).stopAllowed = allowed; }
  void SetSpace(uint32_t total, uint32_t used);
  // A non-empty hint replaces the space text until an empty one arrives.
  void SetHint(std::string hint) { hint_ = std::move(hint); }

  const StatusRowView& row(TransferKind kind) const {
    return kind == TransferKind::kUpload ? upload_ : download_;
  }
  // The space row's text: the hint while there is one.
  std::string SpaceRowText() const { return hint_.empty() ? space_ : hint_; }
  bool UploadHidePending() const { return uploadHide_; }
  bool DownloadHidePending() const { return downloadHide_ || openingHide_; }

 private:
  StatusRowView& Row(TransferKind kind) { return kind == TransferKind::kUpload ? upload_ : download_; }
  bool Hide(TransferKind kind);
  void CancelHide(TransferKind kind);

  StatusTimers* timers_;
  StatusRowView upload_;
  StatusRowView download_;
  std::string space_;
  std::string hint_;
  bool uploadHide_ = false;    // an upload summary waits on kSummaryTimer
  bool downloadHide_ = false;  // a download summary waits on kSummaryTimer
  bool openingHide_ = false;   // the download row waits on kOpeningTimer
  // The first refusal by the account's limits in the upload batch, said after its summary.
  std::string uploadRefusal_;
};

}  // namespace kx
