// CSmartToolTip: the information card of a folder node, shown when the pointer has rested on
// it: the folder's name and date, and a button for each command the frame has for it.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/window.h"

namespace kx {

class CSmartToolTip : public Window {
 public:
  static constexpr char kClassName[] = "KxSmartToolTip";
  struct Button {
    UINT command = 0;
    bool enabled = false;
  };

  CSmartToolTip();
  ~CSmartToolTip() override;

  // Shows the card at `at` (screen), made the first time as a pop-up owned by `owner`.
  bool Show(HWND owner, POINT at, const std::string& title, const std::string& date, const std::vector<Button>& buttons);
  void Hide();
  bool shown() const { return hwnd() && IsWindowVisible(hwnd()); }
  const std::string& title() const { return title_; }
  const std::string& date() const { return date_; }
  const std::vector<Button>& buttons() const { return buttons_; }
  HWND ButtonOf(UINT command) const;
  // A button was clicked.
  std::function<void(UINT command)> clicked;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  void DrawButton(const DRAWITEMSTRUCT& draw);

  std::string title_;
  std::string date_;
  std::vector<Button> buttons_;
  std::vector<HWND> buttonWindows_;
  HIMAGELIST upper_ = nullptr;
  HIMAGELIST lower_ = nullptr;
  HFONT bold_ = nullptr;
};

}  // namespace kx
