#include "ui/statusrules.h"

#include <algorithm>

#include "engine/disktask.h"
#include "engine/messagetext.h"
#include "kx_string_ids.h"
#include "platform/msgwnd.h"
#include "platform/strings.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr size_t kNameKept = 4;
constexpr size_t kNameLongest = 6;

// Clamps before scaling, so the result stays within 0 to 100, and cuts the rest instead of
// rounding: 0.996 gives 99. 100 therefore appears only at a progress of 1.0 or more, which
// DownloadRowUpdate relies on.
int Percent(double fraction) {
  const double p = std::clamp(fraction, 0.0, 1.0) * 100;
  return static_cast<int>(p);
}

// A menu text used as a row text: its mnemonic marker would show, the rows keep "&" of names.
std::string WithoutMnemonic(std::string text) {
  // Erasing single bytes cannot split a GBK character, whose second byte is never as low as '&'.
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

// Counts 1 to 3 choose the retry text in state 6; 0 and anything above 3 show the connecting text.
bool Retrying(const TransferRow& row) { return row.retries >= 1 && row.retries <= 3; }

// The batch summary of the three texts, by which counts are zero.
RowUpdate Summary(const TransferBatch& batch, uint32_t both, uint32_t okOnly, uint32_t failedOnly) {
  RowUpdate u;
  u.icon = RowUpdate::Icon::kStop;
  const std::string s = std::to_string(batch.succeeded);
  const std::string f = std::to_string(batch.failed);
  if (batch.succeeded == 0 && batch.failed == 0) {
    // Nothing was counted (a batch of folders only, say): nothing to report.
    u.hideNow = true;
    return u;
  }
  u.hasText = true;
  // With 3 succeeded and 1 failed, `both` is filled with "3" and "1" in that order; with 3 and 0,
  // okOnly gets "3" alone.
  if (batch.succeeded != 0 && batch.failed != 0) {
    u.text = FillString(both, {s, f});
  } else if (batch.succeeded == 0) {
    u.text = FillString(failedOnly, {f});
  } else {
    u.text = FillString(okOnly, {s});
  }
  u.hideTimer = kSummaryTimer;
  return u;
}

RowUpdate Text(std::string text, RowUpdate::Icon icon = RowUpdate::Icon::kKeep) {
  RowUpdate u;
  u.hasText = true;
  u.text = std::move(text);
  u.icon = icon;
  return u;
}

}  // namespace

// Steps over whole GBK characters and notes the byte where the fourth one ends. Seven two-byte
// characters give keptBytes 8, so the cut falls between characters and not inside one.
std::string ShortTaskName(std::string_view name, TransferKind kind) {
  size_t chars = 0;
  size_t keptBytes = 0;
  for (size_t pos = 0; pos < name.size(); pos += GbkCharLength(name, pos)) {
    ++chars;
    if (chars == kNameKept) keptBytes = pos + GbkCharLength(name, pos);
  }
  if (chars <= kNameLongest) return std::string(name);
  return std::string(name.substr(0, keptBytes)) + (kind == TransferKind::kUpload ? "..." : "..");
}

std::string SpaceText(uint32_t total, uint32_t used) {
  // The subtraction is unsigned: a total of 100 with 120 used would wrap to a huge number, so it
  // gives 0 instead.
  const uint32_t free = total > used ? total - used : 0;
  return FillString(kIdsSpace, {FormatSize(free), FormatSize(total)});
}

RowUpdate UploadRowUpdate(const TransferRow& row, const TransferBatch& batch) {
  const std::string name = ShortTaskName(row.name, TransferKind::kUpload);
  switch (row.state) {
    case 1:
      return Text(FillString(kIdsCreatingFile, {name}));
    case 2:
      return Text(LoadKxString(kIdsDeletingFile));
    case 3:
      return Text(FillString(kIdsSending, {name, std::to_string(Percent(row.progress)), FormatSize(row.speed),
                                     std::to_string(row.bytesDone)}),
                  RowUpdate::Icon::kStart);
    case 5:
      return Text(WithoutMnemonic(LoadKxString(kIdsNewDirectory)));
    case 6:
      return Text(LoadKxString(Retrying(row) ? kIdsUploadRetrying : kIdsConnecting), RowUpdate::Icon::kStop);
    case 9:
      return Text(LoadKxString(kIdsUploadRetrying));
    case 255:
      if (batch.moreTasks) return RowUpdate();
      return Summary(batch, kIdsUploadSummary, kIdsUploadOk, kIdsUploadFailed);
    default:
      return RowUpdate();
  }
}

RowUpdate DownloadRowUpdate(const TransferRow& row, const TransferBatch& batch) {
  const std::string name = ShortTaskName(row.name, TransferKind::kDownload);
  switch (row.state) {
    case 6:
      return Text(LoadKxString(Retrying(row) ? kIdsDownloadRetrying : kIdsConnecting), RowUpdate::Icon::kStop);
    case 7:
      // The integer division gives 1 only at 100 percent; at 99 it is 0 and the receiving text
      // still shows.
      if (Percent(row.progress) / 100 == 1) return Text(LoadKxString(kIdsCreatingLocal), RowUpdate::Icon::kStart);
      return Text(FillString(kIdsReceiving, {name, std::to_string(Percent(row.progress)), FormatSize(row.speed),
                                     std::to_string(row.bytesDone)}),
                  RowUpdate::Icon::kStart);
    case 8:
      return Text(FillString(kIdsDownloadStarting, {name}), RowUpdate::Icon::kStart);
    case 9:
      return Text(LoadKxString(kIdsDownloadRetrying), RowUpdate::Icon::kStop);
    case 10: {
      RowUpdate u = Text(LoadKxString(kIdsDownloadOpening), batch.moreTasks ? RowUpdate::Icon::kKeep
                                                                            : RowUpdate::Icon::kStop);
      // This text hides on its own timer, so it never competes with the summaries for their shared
      // one.
      u.hideTimer = kOpeningTimer;
      return u;
    }
    case 255:
      if (batch.moreTasks) return RowUpdate();
      return Summary(batch, kIdsDownloadSummary, kIdsDownloadOk, kIdsDownloadFailed);
    default:
      return RowUpdate();
  }
}

std::string UploadRefusalText(int32_t result) {
  switch (result) {
    case kTaskNoSpace:
      return LoadKxString(kIdsRefusedNoSpace);
    case kTaskDailyCountReached:
      return LoadKxString(kIdsRefusedDailyCount);
    case kTaskTooLarge:
      return LoadKxString(kIdsRefusedTooLarge);
    default:
      return std::string();
  }
}

// A batch's summary alone says only how many failed: a refusal by the account's limits is
// what the user can act on (the payment page the engine offers), so it follows the counts.
bool StatusPanelModel::OnTransfer(const TransferRow& row, const TransferBatch& batch) {
  RowUpdate u = row.kind == TransferKind::kUpload ? UploadRowUpdate(row, batch) : DownloadRowUpdate(row, batch);
  if (row.kind == TransferKind::kUpload && row.state == 255) {
    if (uploadRefusal_.empty()) uploadRefusal_ = UploadRefusalText(row.result);
    if (!batch.moreTasks) {
      if (u.hasText && batch.failed != 0) u.text += uploadRefusal_;
      uploadRefusal_.clear();
    }
  }
  StatusRowView& view = Row(row.kind);
  if (u.icon == RowUpdate::Icon::kStart) view.animating = true;
  if (u.icon == RowUpdate::Icon::kStop) view.animating = false;
  if (u.hideNow) {
    CancelHide(row.kind);
    return Hide(row.kind);
  }
  if (!u.hasText) return false;
  const bool wasVisible = view.visible;
  view.text = u.text;
  view.visible = true;
  view.batchEnded = u.hideTimer == kSummaryTimer;
  // A row with news of a later task must not be hidden by an earlier task's timer.
  CancelHide(row.kind);
  if (u.hideTimer == kSummaryTimer) {
    (row.kind == TransferKind::kUpload ? uploadHide_ : downloadHide_) = true;
    timers_->SetTimer(kSummaryTimer, kSummaryMs);
  } else if (u.hideTimer == kOpeningTimer) {
    openingHide_ = true;
    timers_->SetTimer(kOpeningTimer, kOpeningMs);
  }
  return !wasVisible;
}

bool StatusPanelModel::OnTimer(uintptr_t id) {
  // A window timer repeats until it is killed. Killing it first also leaves the new SetTimer below
  // in force when a download summary still waits.
  timers_->KillTimer(id);
  if (id == kOpeningTimer) {
    // A cleared flag means that the wait was cancelled, so a late firing changes nothing.
    if (!openingHide_) return false;
    openingHide_ = false;
    return Hide(TransferKind::kDownload);
  }
  if (id != kSummaryTimer) return false;
  // Both summaries share the slot, and a pending upload summary takes the firing for itself; a
  // download summary still waiting gets the slot again rather than staying shown for good.
  if (uploadHide_) {
    uploadHide_ = false;
    if (downloadHide_) timers_->SetTimer(kSummaryTimer, kSummaryMs);
    return Hide(TransferKind::kUpload);
  }
  if (!downloadHide_) return false;
  downloadHide_ = false;
  return Hide(TransferKind::kDownload);
}

bool ProgressRedrawLimit::TooSoon(const void* task, int32_t state) {
  const uint32_t now = TickCountMs();
  const bool repeat = task_ == task && state_ == state && (state == kStateSending || state == kStateReceiving);
  if (repeat && now - at_ < kProgressRedrawMs) return true;
  task_ = task;
  state_ = state;
  at_ = now;
  return false;
}

void StatusPanelModel::SetSpace(uint32_t total, uint32_t used) { space_ = SpaceText(total, used); }

bool StatusPanelModel::Hide(TransferKind kind) {
  StatusRowView& view = Row(kind);
  const bool wasVisible = view.visible;
  view.visible = false;
  view.animating = false;
  view.batchEnded = false;
  view.text.clear();
  return wasVisible;
}

// Ends the waits of one row only. The summary timer is killed just when the other row's summary
// does not need it; the opening timer serves the download row alone and can go at once.
void StatusPanelModel::CancelHide(TransferKind kind) {
  if (kind == TransferKind::kUpload) {
    if (!uploadHide_) return;
    uploadHide_ = false;
    if (!downloadHide_) timers_->KillTimer(kSummaryTimer);
    return;
  }
  if (downloadHide_) {
    downloadHide_ = false;
    if (!uploadHide_) timers_->KillTimer(kSummaryTimer);
  }
  if (openingHide_) {
    openingHide_ = false;
    timers_->KillTimer(kOpeningTimer);
  }
}

}  // namespace kx
