#include "ui/cmdtarget.h"

#include "ui/window.h"

namespace kx {

namespace {

constexpr char kIdlePendingProp[] = "KxIdleUpdatePending";

BOOL CALLBACK SendIdleUpdate(HWND child, LPARAM) {
  SendMessageA(child, kMsgIdleUpdateCmdUI, 0, 0);
  return TRUE;
}

}  // namespace

bool CommandTarget::RouteCommand(UINT id) {
  for (CommandTarget* t = this; t; t = t->next_) {
    if (t->OnCommandId(id)) return true;
  }
  return false;
}

CommandState CommandTarget::QueryCommand(UINT id) {
  CommandState state;
  state.id = id;
  for (CommandTarget* t = this; t; t = t->next_) {
    if (t->OnUpdateCommand(state)) {
      state.known = true;
      return state;
    }
  }
  state.enabled = false;
  state.checked = false;
  return state;
}

void UpdateMenuCommands(HMENU menu, CommandTarget& target) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hSubMenu || (info.fType & MFT_SEPARATOR) || info.wID == 0) continue;
    const CommandState state = target.QueryCommand(info.wID);
    EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (state.enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (state.checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

// Posted once and merged, as the class library does it when the message queue runs empty: the
// host's loop is not ours, so whoever changes a command's state asks for the update.
void RequestIdleUpdate(HWND window) {
  HWND root = window;
  for (HWND up = root ? GetParent(root) : nullptr; up && Window::FromHandle(up); up = GetParent(up)) root = up;
  if (!root || GetPropA(root, kIdlePendingProp)) return;
  if (PostMessageA(root, kMsgIdleUpdateCmdUI, 1, 0)) SetPropA(root, kIdlePendingProp, reinterpret_cast<HANDLE>(1));
}

// Called by the root window when the posted request arrives.
void RunIdleUpdate(HWND root) {
  RemovePropA(root, kIdlePendingProp);
  EnumChildWindows(root, SendIdleUpdate, 0);
}

}  // namespace kx
