// The sliding upgrade notice (dialog 187): a borderless pop-up over its own picture that rises
// into place, can be dragged by its top strip and closes by itself.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

class CUpgradeTipDlg : public Dialog {
 public:
  static constexpr UINT_PTR kSlideTimer = 1;
  static constexpr UINT_PTR kCloseTimer = 2;
  static constexpr UINT kSlideStepMs = 50;
  static constexpr UINT kSlideMs = 1000;
  static constexpr UINT kCloseMs = 8000;
  static constexpr int kDragStrip = 12;
  // The close box in the picture's own pixels.
  static constexpr RECT kCloseBox = {170, 20, 186, 36};
  static constexpr SIZE kSize = {220, 130};

  // `upgrade` opens the upgrade page (through the frame); the link is hidden when
  // `showLink` is false.
  CUpgradeTipDlg(std::string message, bool showLink, std::function<void()> upgrade);
  ~CUpgradeTipDlg() override;

  // Creates the notice and lets it rise into the rectangle whose top left is `topLeft`.
  bool Show(HWND owner, POINT topLeft);
  // Its place moves with the pane it belongs to.
  void MoveTo(POINT topLeft);
  void Close();
  bool IsOpen() const { return hwnd() != nullptr; }
  // The close box scaled to the window.
  RECT CloseBoxRect() const;

  // At most 21 bytes, at most 30 more, and the rest; a two-byte character is never split, and
  // a number or word is not either when the line has room before it.
  static std::array<std::string, 3> SplitLines(const std::string& gbk);

 protected:
  bool OnInit() override;
  void OnTimer(UINT_PTR id) override;
  void OnOK() override {}
  void OnCancel() override { Close(); }
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void PlaceSlide();

  std::string message_;
  bool showLink_;
  std::function<void()> upgrade_;
  HBITMAP picture_ = nullptr;
  HFONT linkFont_ = nullptr;
  POINT topLeft_ = {0, 0};
  int slideStep_ = 0;
};

}  // namespace kx
