// Tool tips of the module: the common tool tip under the module's own class "TOLVTOOLTIPCTRL".
#pragma once

#include <windows.h>

#include <string>

#include "ui/window.h"

namespace kx {

class ToolTip : public Window {
 public:
  static constexpr char kClassName[] = "TOLVTOOLTIPCTRL";

  bool Create(HWND owner);
  // The tip shows `text` (GBK) while the mouse rests on `control`.
  bool AddTool(HWND control, const std::string& text);
  bool SetToolText(HWND control, const std::string& text);
  std::string ToolText(HWND control) const;
  int ToolCount() const;
};

}  // namespace kx
