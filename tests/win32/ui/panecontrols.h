// What the pane tests read back from the tree and the list (texts in UTF-8), and the keys they
// press, and the shell's file list they put on the clipboard.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shlobj.h>

#include <cstring>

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

// The shell's file list on the clipboard, as Explorer's copy leaves it.
inline void PutShellFiles(HWND owner, const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) list += p + '\0';
  list += '\0';
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
  GlobalUnlock(memory);
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  SetClipboardData(CF_HDROP, memory);
  CloseClipboard();
}

inline void EmptySystemClipboard(HWND owner) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace kx
