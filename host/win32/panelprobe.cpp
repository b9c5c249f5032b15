/*
 * Reads child windows and drives them with keys, finding each control by its id. RunProbe turns a
 * name and arguments into a control through ControlOf and FindControl, reads it, and fills a
 * ProbeValue that Compare can test. A malformed request returns false with an error; an absent
 * control or item returns true with `missing` set, so a caller can ask again later. ParseKey,
 * PostKey and ReleaseModifiers are used in that order, on the thread that handles the target's
 * messages, because the modifiers live in that thread's keyboard state.
 */
#include "host/win32/panelprobe.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdlib>
#include <map>

#include "host/win32/dialoganswers.h"
#include "host/win32/widetext.h"

namespace kx {

namespace {

struct Search {
  int id;
  int left;
  HWND found;
};

BOOL CALLBACK VisitChild(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  // The count drops only on windows whose id matches: with `left` at 2, the first match makes it 1
  // and the walk goes on, the second makes it 0 and is taken.
  if (GetDlgCtrlID(child) == search->id && --search->left == 0) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// The Nth node of a depth-first walk.
HTREEITEM NthNode(HWND tree, HTREEITEM node, int* left) {
  // `left` is shared by the whole recursion, so the nodes of a subtree use up the same count. For
  // roots A (with child B) and C and index 2, A leaves 1, B leaves 0, and C meets 0 and is
  // returned.
  for (; node != nullptr; node = TreeView_GetNextSibling(tree, node)) {
    if ((*left)-- == 0) return node;
    if (HTREEITEM below = NthNode(tree, TreeView_GetChild(tree, node), left)) return below;
  }
  return nullptr;
}

// Key names other than single letters and digits.
const std::map<std::string, UINT>& KeyNames() {
  static const std::map<std::string, UINT> names = {
      {"Backspace", VK_BACK}, {"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},
      {"Delete", VK_DELETE},  {"Left", VK_LEFT},    {"Right", VK_RIGHT},   {"Up", VK_UP},
      {"Down", VK_DOWN},      {"Home", VK_HOME},    {"End", VK_END},       {"Apps", VK_APPS},
  };
  return names;
}

// Bits 0-15 hold the repeat count, the scan code starts at bit 16, bit 29 says Alt is held, and
// bits 30 and 31 mark a release. Scan code 0x3F gives 0x003F0001 going down and 0xC03F0001 coming
// up.
LPARAM KeyData(UINT key, bool alt, bool up) {
  LPARAM data = 1 | (static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16);
  if (alt) data |= LPARAM{1} << 29;
  if (up) data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return data;
}

// The control args[index] names (or `fallback`); null when it is malformed (with `error`) or
// missing (with `out` saying so).
HWND ControlOf(HWND top, const std::vector<std::string>& args, size_t index, int fallback, ProbeValue* out,
               std::string* error) {
  int id = fallback, nth = 1;
  if (index < args.size() && !ParseControlRef(args[index], &id, &nth)) {
    *error = args[index] + " is not a control id";
    return nullptr;
  }
  HWND control = FindControl(top, id, nth);
  if (control == nullptr) {
    out->missing = true;
    out->value = "no control " + std::to_string(id) + (nth > 1 ? ":" + std::to_string(nth) : "");
  }
  return control;
}

}  // namespace

bool ParseLong(const std::string& text, long* value) {
  // strtol converts nothing from an empty text and leaves `end` at the terminator, so the test
  // below would accept it as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

bool ParseControlRef(const std::string& text, int* id, int* nth) {
  // Without a colon, `find` gives npos, substr takes the whole text and `b` keeps its 1. "1041:"
  // fails because nothing follows the colon. The outputs are written only when both parts pass.
  const size_t colon = text.find(':');
  long a = 0, b = 1;
  if (!ParseLong(text.substr(0, colon), &a) || a <= 0) return false;
  if (colon != std::string::npos && (!ParseLong(text.substr(colon + 1), &b) || b < 1)) return false;
  *id = static_cast<int>(a);
  *nth = static_cast<int>(b);
  return true;
}

HWND FindControl(HWND top, int id, int nth) {
  // A null parent would make EnumChildWindows list top-level windows, and an `nth` of 0 would
  // count down to -1 and never match.
  if (top == nullptr || nth < 1) return nullptr;
  Search search{id, nth, nullptr};
  EnumChildWindows(top, VisitChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ControlText(HWND control) {
  // A control made with the A functions is asked in its own code page: the system's mapping of
  // the W message is not there for every class. A rich edit counts characters in its length,
  // and gives nothing to a buffer too small for the whole text.
  if (!IsWindowUnicode(control)) {
    const LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
    // Four bytes for each reported unit, terminator included, leave room for multibyte text when
    // the length counts characters: a length of 3 gives 16 bytes.
    std::string text((static_cast<size_t>(length > 0 ? length : 0) + 1) * 4, '\0');
    const LRESULT got = SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
  }
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = GetWindowTextW(control, &text[0], static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return WideToAnsi(text);
}

bool ListItemText(HWND list, int item, int subitem, std::string* text) {
  // An absent item and an empty text both come back as length 0, so the range is checked first.
  if (item < 0 || item >= ListView_GetItemCount(list)) return false;
  std::wstring buffer(1024, L'\0');
  LVITEMW lv{};
  lv.iSubItem = subitem;
  // This message is not marshalled between processes, so `list` must belong to this process to
  // write through the pointer. `cchTextMax` includes the terminator, so longer texts are cut at
  // 1023 characters.
  lv.pszText = &buffer[0];
  lv.cchTextMax = static_cast<int>(buffer.size());
  const LRESULT got = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  *text = WideToAnsi(buffer);
  return true;
}

bool NodeText(HWND tree, HTREEITEM node, std::string* text) {
  if (node == nullptr) return false;
  std::wstring buffer(1024, L'\0');
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = node;
  tv.pszText = &buffer[0];
  tv.cchTextMax = static_cast<int>(buffer.size());
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return false;
  buffer.resize(wcslen(buffer.c_str()));
  *text = WideToAnsi(buffer);
  return true;
}

bool TreeItemText(HWND tree, int index, std::string* text) {
  if (index < 0) return false;
  int left = index;
  return NodeText(tree, NthNode(tree, TreeView_GetRoot(tree), &left), text);
}

bool ParseKey(const std::string& name, KeyStroke* key) {
  KeyStroke k;
  std::string rest = name;
  // Modifiers come off the front in any order: "Ctrl+Shift+A" sets ctrl, then shift, and leaves
  // "A".
  for (;;) {
    if (rest.rfind("Alt+", 0) == 0) {
      k.alt = true;
    } else if (rest.rfind("Ctrl+", 0) == 0) {
      k.ctrl = true;
    } else if (rest.rfind("Shift+", 0) == 0) {
      k.shift = true;
    } else {
      break;
    }
    rest = rest.substr(rest.find('+') + 1);
  }
  long f = 0;
  // Capitals and digits have virtual key codes equal to their ASCII codes. Lower-case letters do
  // not ('a' is 0x61, the code of VK_NUMPAD1), so they are refused.
  if (rest.size() == 1 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9'))) {
    k.key = static_cast<UINT>(rest[0]);
  } else if (rest.size() >= 2 && rest[0] == 'F' && ParseLong(rest.substr(1), &f) && f >= 1 && f <= 12) {
    k.key = static_cast<UINT>(VK_F1 + f - 1);
  } else if (KeyNames().count(rest) != 0) {
    k.key = KeyNames().at(rest);
  } else {
    return false;
  }
  *key = k;
  return true;
}

void PostKey(HWND target, const KeyStroke& key) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  // 0x80 marks a key as down. The general and the left-hand code are set together, so code that
  // asks for either sees the modifier.
  if (key.ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
  if (key.shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (key.alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
  SetKeyboardState(state);
  // With Alt held the system delivers the key as a system key.
  PostMessageA(target, key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.key, KeyData(key.key, key.alt, false));
  PostMessageA(target, key.alt ? WM_SYSKEYUP : WM_KEYUP, key.key, KeyData(key.key, key.alt, true));
}

void ReleaseModifiers() {
  BYTE state[256] = {};
  GetKeyboardState(state);
  for (int vk : {VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT, VK_MENU, VK_LMENU}) state[vk] = 0;
  SetKeyboardState(state);
}

bool IsProbe(const std::string& name) {
  return name == "tree-count" || name == "list-count" || name == "text" || name == "item-text" || name == "tree-text" ||
         name == "tree-selected" || name == "control-enabled" || name == "control-visible" || name == "answered";
}

bool RunProbe(HWND top, const std::string& name, const std::vector<std::string>& args, ProbeValue* out,
              std::string* error) {
  auto number = [&](size_t index, long* value) {
    if (index < args.size() && ParseLong(args[index], value)) return true;
    *error = (index < args.size() ? args[index] : std::string("nothing")) + " is not a number";
    return false;
  };
  *out = ProbeValue();
  if (name == "answered") {
    if (args.empty()) {
      *error = "answered needs a caption";
      return false;
    }
    out->value = std::to_string(DialogAnswers::Instance().Answered(AnsiToWide(args[0])));
    return true;
  }
  const bool tree = name == "tree-count" || name == "tree-text" || name == "tree-selected";
  // tree-text takes its index first and an optional control after it; the other probes that use a
  // control take it first.
  const size_t controlArg = name == "tree-text" ? 1 : 0;
  long index = 0, subitem = 0;
  // Numbers are checked before the control is looked up, so a malformed one fails even while the
  // control does not exist yet.
  if (name == "tree-text" && !number(0, &index)) return false;
  if (name == "item-text" && (!number(1, &index) || (args.size() > 2 && !number(2, &subitem)))) return false;
  const int fallback = tree ? 1033 : name == "list-count" ? 1038 : 0;
  if (fallback == 0 && args.empty()) {
    *error = name + " needs a control id";
    return false;
  }
  HWND control = ControlOf(top, args, controlArg, fallback, out, error);
  // `missing` is set only when the reference was well formed, so it tells an absent control (true)
  // from a malformed one (false).
  if (control == nullptr) return out->missing;
  if (name == "tree-count" || name == "list-count") {
    const LRESULT count = SendMessageA(control, tree ? TVM_GETCOUNT : LVM_GETITEMCOUNT, 0, 0);
    out->value = std::to_string(static_cast<long>(count));
  } else if (name == "control-enabled") {
    out->value = IsWindowEnabled(control) ? "1" : "0";
  } else if (name == "control-visible") {
    out->value = IsWindowVisible(control) ? "1" : "0";
  } else if (name == "text") {
    out->text = true;
    out->value = ControlText(control);
  } else if (name == "tree-selected") {
    out->text = true;
    if (!NodeText(control, TreeView_GetSelection(control), &out->value)) {
      out->missing = true;
      out->value = "no selection";
    }
  } else if (name == "item-text" || name == "tree-text") {
    out->text = true;
    const bool found = tree ? TreeItemText(control, static_cast<int>(index), &out->value)
                            : ListItemText(control, static_cast<int>(index), static_cast<int>(subitem), &out->value);
    if (!found) {
      out->missing = true;
      out->value = "no item " + std::to_string(index);
    }
  } else {
    *error = "unknown probe " + name;
    return false;
  }
  return true;
}

bool Compare(const ProbeValue& value, const std::string& op, const std::string& expected, bool* holds,
             std::string* error) {
  // Decided before the operators, because `value` then holds the reason, and a text comparison
  // with != would hold against it.
  if (value.missing) {
    *holds = false;
    return true;
  }
  long a = 0, b = 0;
  // Numbers only when both sides parse, so 10 is greater than 9 and "07" equals "7". A probe
  // marked as text compares as text even when it reads "10".
  const bool numbers = !value.text && ParseLong(value.value, &a) && ParseLong(expected, &b);
  if (op == "==") {
    *holds = numbers ? a == b : value.value == expected;
  } else if (op == "!=") {
    *holds = numbers ? a != b : value.value != expected;
  } else if (!numbers) {
    *error = op == "<" || op == "<=" || op == ">" || op == ">=" ? "texts compare only with == and !="
                                                                : "unknown comparison " + op;
    return false;
  } else if (op == "<") {
    *holds = a < b;
  } else if (op == "<=") {
    *holds = a <= b;
  } else if (op == ">") {
    *holds = a > b;
  } else if (op == ">=") {
    *holds = a >= b;
  } else {
    *error = "unknown comparison " + op;
    return false;
  }
  return true;
}

}  // namespace kx
