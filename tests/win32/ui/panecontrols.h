// What the pane tests read back from the tree and the list (texts in UTF-8), and the keys they
// press.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/textcodec.h"

namespace kx {

inline std::string TreeText(HWND tree, HTREEITEM node) {
  char buf[260] = {};
  TVITEMA item = {};
  item.mask = TVIF_TEXT | TVIF_STATE;
  item.hItem = node;
  item.pszText = buf;
  item.cchTextMax = sizeof buf;
  TreeView_GetItem(tree, &item);
  return buf;
}

inline std::vector<std::string> ChildTexts(HWND tree, HTREEITEM node) {
  std::vector<std::string> texts;
  for (HTREEITEM c = TreeView_GetChild(tree, node); c; c = TreeView_GetNextSibling(tree, c)) {
    texts.push_back(Utf8(TreeText(tree, c)));
  }
  return texts;
}

inline std::vector<std::string> ListTexts(HWND list) {
  std::vector<std::string> texts;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    char buf[260] = {};
    ListView_GetItemText(list, i, 0, buf, sizeof buf);
    texts.push_back(Utf8(buf));
  }
  return texts;
}

// A key as the host's loop hands it to the frame, with Ctrl held or not.
template <typename Frame>
void PressKey(Frame& frame, HWND target, UINT vk, bool ctrl = false, UINT msg = WM_KEYUP) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(keys);
  MSG m = {};
  m.hwnd = target;
  m.message = msg;
  m.wParam = vk;
  frame.PreTranslateMessage(&m);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
}

}  // namespace kx
