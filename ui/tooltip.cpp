/*
 * Wraps the common tip control and ties each text to a child control's window. Adding, changing
 * and reading a text all build their key with ToolFor, so they find the same tool.
 */
#include "ui/tooltip.h"

#include <commctrl.h>

#include <vector>

namespace kx {

namespace {

constexpr int kMaxTipWidth = 300;

// With TTF_IDISHWND the id is the control's own handle, and TTF_SUBCLASS lets the tip watch its
// mouse messages itself. The V2 size leaves out the structure's last field, which older common
// controls do not accept.
TOOLINFOA ToolFor(HWND control) {
  TOOLINFOA info = {};
  info.cbSize = TTTOOLINFOA_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = GetParent(control);
  info.uId = reinterpret_cast<UINT_PTR>(control);
  return info;
}

}  // namespace

bool ToolTip::Create(HWND owner) {
  if (!RegisterSuperclass(kClassName, TOOLTIPS_CLASSA)) return false;
  const RECT none = {0, 0, 0, 0};
  if (!Window::Create(kClassName, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, nullptr,
                      none, owner)) {
    return false;
  }
  // Setting a width also makes long tips wrap and line breaks count.
  SendMessageA(hwnd(), TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  return true;
}

bool ToolTip::AddTool(HWND control, const std::string& text) {
  if (!hwnd() || !control) return false;
  TOOLINFOA info = ToolFor(control);
  info.lpszText = const_cast<char*>(text.c_str());
  return SendMessageA(hwnd(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

bool ToolTip::SetToolText(HWND control, const std::string& text) {
  if (!hwnd() || !control) return false;
  TOOLINFOA info = ToolFor(control);
  info.lpszText = const_cast<char*>(text.c_str());
  SendMessageA(hwnd(), TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
  return true;
}

std::string ToolTip::ToolText(HWND control) const {
  if (!hwnd() || !control) return std::string();
  // The zeroed buffer reads as an empty string if the control writes nothing, as for an unknown
  // tool.
  std::vector<char> buf(1024, '\0');
  TOOLINFOA info = ToolFor(control);
  info.lpszText = buf.data();
  SendMessageA(hwnd(), TTM_GETTEXTA, buf.size(), reinterpret_cast<LPARAM>(&info));
  return std::string(buf.data());
}

int ToolTip::ToolCount() const { return hwnd() ? static_cast<int>(SendMessageA(hwnd(), TTM_GETTOOLCOUNT, 0, 0)) : 0; }

}  // namespace kx
