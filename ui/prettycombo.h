// The pretty combo box (CPrettyComboBox): a combo box drawn flat, with a one-pixel frame that
// lights up while the mouse is over it.
#pragma once

#include <windows.h>

#include <string>

#include "ui/window.h"

namespace kx {

class CPrettyComboBox : public Window {
 public:
  bool Attach(HWND combo);
  bool IsHot() const { return hot_; }
  void SetText(const std::string& text);
  std::string Text() const;

  // Far from the small numbers a control may use for timers of its own.
  static constexpr UINT_PTR kHoverTimer = 0x4B58;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void SetHot(bool hot);
  void DrawFlat();

  bool hot_ = false;
};

}  // namespace kx
