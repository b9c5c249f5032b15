// The rows of the transfer status panel: a transfer row (dialog 157) with its activity icon,
// text and two stop buttons with tips, and the space row (dialog 155).
#pragma once

#include <windows.h>

#include <string>

#include "platform/eventsource.h"
#include "ui/dialog.h"
#include "ui/tooltip.h"
#include "res/ui_ids.h"
#include "ui/transferfeed.h"

namespace kx {

class CTransferRowDlg : public Dialog {
 public:
  static constexpr UINT_PTR kAnimationTimer = 1;
  static constexpr UINT kAnimationMs = 120;
  static constexpr int kFrames = 8;

  explicit CTransferRowDlg(TransferKind kind);

  bool Create(HWND panel);
  TransferKind kind() const { return kind_; }
  void SetText(const std::string& text);
  void SetAnimating(bool on);
  bool animating() const { return animating_; }
  int frame() const { return frame_; }
  void SetStopsEnabled(bool current, bool all) {
    EnableItem(IDC_ROW_STOP, current);
    EnableItem(IDC_ROW_STOP_ALL, all);
  }
  const ToolTip& tips() const { return tips_; }

  // The buttons: stop the engine's current task (1321), or all its tasks (1040).
  EventSource<> StopCurrentClicked;
  EventSource<> StopAllClicked;

 protected:
  bool OnInit() override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnCommand(UINT id, UINT code, HWND control) override;
  void OnSize(int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void DrawIcon(const DRAWITEMSTRUCT& item) const;
  void DrawButton(const DRAWITEMSTRUCT& item) const;

  TransferKind kind_;
  ToolTip tips_;
  bool animating_ = false;
  int frame_ = 0;
};

class CSpaceRowDlg : public Dialog {
 public:
  CSpaceRowDlg();
  bool Create(HWND panel);
  void SetText(const std::string& text);

 protected:
  void OnOK() override {}
  void OnCancel() override {}
  void OnSize(int cx, int cy) override;
};

}  // namespace kx
