// Command routing with enabling, in place of the class library's command targets.
#pragma once

#include <windows.h>

namespace kx {

// What the interface should show for one command; a command no target knows is disabled.
struct CommandState {
  UINT id = 0;
  bool known = false;
  bool enabled = false;
  bool checked = false;
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;

  // The next target asked when this one does not know a command (the frame's pane, say).
  void SetNextCommandTarget(CommandTarget* next) { next_ = next; }
  // True when some target on the route carried the command out.
  bool RouteCommand(UINT id);
  CommandState QueryCommand(UINT id);

 protected:
  // True when the command is this target's.
  virtual bool OnCommandId(UINT /*id*/) { return false; }
  // Sets the state and returns true when the command is this target's.
  virtual bool OnUpdateCommand(CommandState& /*state*/) { return false; }

 private:
  CommandTarget* next_ = nullptr;
};

// Enables, disables and checks the command items of a pop-up menu; sub-menus are left alone.
void UpdateMenuCommands(HMENU menu, CommandTarget& target);

// The class library's idle update message: a window that shows command states refreshes them.
constexpr UINT kMsgIdleUpdateCmdUI = 0x0363;
// Asks for one idle update of `root` and its children; requests made before it runs are merged.
void RequestIdleUpdate(HWND root);
// Run by the root window when that request arrives: every child gets the message sent.
void RunIdleUpdate(HWND root);

}  // namespace kx
