// The disk window read back and driven from outside, through plain Win32 on its child windows
// found by control id: what a person could see and do, without the panel's own classes.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

namespace kx {

// A whole decimal number, sign allowed; false for anything else.
bool ParseLong(const std::string& text, long* value);

// "1041" is the first window with id 1041 below the top window (depth first), "1041:2" the
// second. False when the text is not of that form.
bool ParseControlRef(const std::string& text, int* id, int* nth);
// Null when there is none.
HWND FindControl(HWND top, int id, int nth = 1);

// Texts in the system code page, as the rest of the host has them.
std::string ControlText(HWND control);
// False when the list has no such item.
bool ListItemText(HWND list, int item, int subitem, std::string* text);
// The Nth node (from 0) of the tree, depth first, collapsed branches included.
bool TreeItemText(HWND tree, int index, std::string* text);
// The node's text; false for none.
bool NodeText(HWND tree, HTREEITEM node, std::string* text);

// A key as the keyboard would deliver it: "F5", "Backspace", "Alt+Left", "Ctrl+A".
struct KeyStroke {
  UINT key = 0;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
};
bool ParseKey(const std::string& name, KeyStroke* key);
// Posts the key's down and up messages to `target`, to be met by the host's message loop (the
// modules pre-translate them there). Its modifiers read as held until ReleaseModifiers, to be
// called once the loop has met the messages.
void PostKey(HWND target, const KeyStroke& key);
void ReleaseModifiers();

// One read-back of the window below `top` (and of the dialog answers): the value, and whether it
// is a text (printed quoted) or a number, or why there is none (no such control or item yet).
// False with a reason for a malformed request.
struct ProbeValue {
  std::string value;
  bool text = false;
  bool missing = false;
};
bool IsProbe(const std::string& name);
bool RunProbe(HWND top, const std::string& name, const std::vector<std::string>& args, ProbeValue* out,
              std::string* error);
// True when `value` stands in relation `op` (== != < <= > >=) to `expected`: numbers compare as
// numbers, texts only for == and !=; a missing value stands in no relation. False with a
// reason for an unknown operator.
bool Compare(const ProbeValue& value, const std::string& op, const std::string& expected, bool* holds,
             std::string* error);

}  // namespace kx
