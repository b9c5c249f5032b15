// The transfer status panel (dialog 158) at the bottom of the pane dialog: the upload and the
// download row while they have something to say, and the space row, which also shows the
// pane's hints. Fed through TransferFeed; its buttons go to a TransferControls.
#pragma once

#include <windows.h>

#include <string>

#include "platform/eventsource.h"
#include "ui/dialog.h"
#include "ui/statusrules.h"
#include "ui/transferfeed.h"
#include "ui/transferrow.h"

namespace kx {

// Posted to the panel's parent when a row was shown or hidden: lay the children out again.
constexpr UINT kMsgStatusRelayout = 1524;
// A hint: from the pane container to the pane dialog, and from there to the panel. lParam a
// text (GBK), or 0 to clear it (the panel shows the space again).
constexpr UINT kMsgHint = 1525;
constexpr int kStatusRowGap = 2;

class CTransferStatusDlg : public Dialog, public TransferFeed, private StatusTimers {
 public:
  CTransferStatusDlg();
  ~CTransferStatusDlg() override;

  // A child of `parent` (the pane dialog), hidden rows aside.
  bool Create(HWND parent);
  // Where the buttons go; without one the calls are kept in `recorded()`.
  void SetControls(TransferControls* controls) { controls_ = controls; }
  const RecordedTransferControls& recorded() const { return recorded_; }

  // TransferFeed.
  void OnTransfer(const TransferRow& row, const TransferBatch& batch) override;
  void OnStopAllowed(TransferKind kind, bool allowed) override;
  void OnSpace(uint32_t total, uint32_t used) override;
  void SetHint(const std::string& hint);

  // The height the shown rows need.
  int PreferredHeight() const;
  int RowHeight() const;
  const StatusPanelModel& model() const { return model_; }
  CTransferRowDlg& row(TransferKind kind) { return kind == TransferKind::kUpload ? upload_ : download_; }
  CSpaceRowDlg& spaceRow() { return space_; }

 protected:
  bool OnInit() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnSize(int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // StatusTimers: the slots are the panel window's own timers.
  void SetTimer(uintptr_t id, uint32_t ms) override;
  void KillTimer(uintptr_t id) override;

  void Apply(bool relayout);
  void Layout();
  TransferControls& Controls() { return controls_ ? *controls_ : recorded_; }

  AliveMarker alive_;
  StatusPanelModel model_;
  CTransferRowDlg upload_;
  CTransferRowDlg download_;
  CSpaceRowDlg space_;
  TransferControls* controls_ = nullptr;
  RecordedTransferControls recorded_;
};

}  // namespace kx
