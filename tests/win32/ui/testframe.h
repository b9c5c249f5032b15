// A top-level window of the class layer standing in for the disk frame: it knows a table of
// commands and records what reaches it.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ui/toolbar.h"
#include "ui/window.h"

namespace kx {

class TestFrame : public Window {
 public:
  static constexpr char kClassName[] = "KxUiTestFrame";

  bool Open(int width = 600, int height = 200) {
    RegisterWindowClass(kClassName, 0, GetSysColorBrush(COLOR_BTNFACE));
    const RECT r = {40, 40, 40 + width, 40 + height};
    return Create(kClassName, 0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, "test", r, nullptr);
  }

  std::map<UINT, CommandState> states;  // commands this frame knows
  std::vector<UINT> commands;           // commands carried out, in order
  std::vector<std::string> hints;       // kMsgBarHint texts; "<none>" for 0
  int labelClicks = 0;
  int idleUpdates = 0;

 protected:
  bool OnCommandId(UINT id) override {
    if (!states.count(id)) return false;
    commands.push_back(id);
    return true;
  }
  bool OnUpdateCommand(CommandState& state) override {
    auto it = states.find(state.id);
    if (it == states.end()) return false;
    state.enabled = it->second.enabled;
    state.checked = it->second.checked;
    return true;
  }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case kMsgBarHint:
        hints.push_back(lParam ? std::string(reinterpret_cast<const char*>(lParam)) : std::string("<none>"));
        return 0;
      case kMsgBarLabelClick:
        ++labelClicks;
        return 0;
      case kMsgIdleUpdateCmdUI:
        if (wParam == 1) ++idleUpdates;
        break;
      default:
        break;
    }
    return Window::OnMessage(msg, wParam, lParam);
  }
};

inline CommandState Enabled(bool enabled, bool checked = false) {
  CommandState s;
  s.enabled = enabled;
  s.checked = checked;
  return s;
}

}  // namespace kx
