#include "host/win32/scriptpanel.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "host/win32/dialoganswers.h"
#include "host/win32/hostwindow.h"
#include "host/win32/panelprobe.h"
#include "host/win32/widetext.h"

namespace kx {

namespace {

constexpr UINT kPollMs = 20;

HWND FrameOf(HostWindow* host) {
  HWND frame = nullptr;
  IDiskPanelWindow* window = host->PanelWindow();
  if (window == nullptr || FAILED(window->GetWindowHandle(&frame)) || !IsWindow(frame)) return nullptr;
  return frame;
}

std::string Shown(const ProbeValue& value) {
  if (value.missing) return "(" + value.value + ")";
  return value.text ? "\"" + value.value + "\"" : value.value;
}

// Keys go where the keyboard would send them: the focus inside the frame, else the tree or
// the item list, whichever is shown.
HWND KeyTarget(HWND frame) {
  HWND focus = GetFocus();
  if (focus != nullptr && (focus == frame || IsChild(frame, focus))) return focus;
  for (int id : {1033, 1038}) {
    HWND control = FindControl(frame, id);
    if (control != nullptr && IsWindowVisible(control)) return control;
  }
  return frame;
}

// "#139": the caption of the panel module's dialog template 139; anything else is a caption.
bool CaptionOf(HWND frame, const std::string& text, std::wstring* caption, std::string* error) {
  long id = 0;
  if (text.size() < 2 || text[0] != '#' || !ParseLong(text.substr(1), &id)) {
    *caption = AnsiToWide(text);
    return true;
  }
  // The module that registered the frame's class holds its dialogs.
  auto module = reinterpret_cast<HMODULE>(GetClassLongPtrW(frame, GCLP_HMODULE));
  *caption = DialogTemplateCaption(module, static_cast<int>(id));
  if (caption->empty()) *error = "no dialog template " + text + " with a caption";
  return !caption->empty();
}

// A probe's arguments as RunProbe takes them: "answered #DLG" names the caption.
bool ProbeArgs(HWND frame, const std::string& name, std::vector<std::string> args, std::vector<std::string>* out,
               std::string* error) {
  if (name == "answered" && !args.empty()) {
    std::wstring caption;
    if (!CaptionOf(frame, args[0], &caption, error)) return false;
    args[0] = WideToAnsi(caption);
  }
  *out = std::move(args);
  return true;
}

bool IsReadBack(const std::string& name) { return IsProbe(name) || name == "results"; }

// A read-back of the window, or of the host's own sink ("results").
bool ReadBack(HostWindow* host, HWND frame, const std::string& name, const std::vector<std::string>& args,
              ProbeValue* value, std::string* error) {
  if (name == "results") {
    *value = ProbeValue();
    value->value = std::to_string(host->Sink()->results());
    return true;
  }
  std::vector<std::string> probeArgs;
  return ProbeArgs(frame, name, args, &probeArgs, error) && RunProbe(frame, name, probeArgs, value, error);
}

}  // namespace

bool IsPanelCommand(const std::string& name) {
  return IsReadBack(name) || name == "command" || name == "key" || name == "wait-until" || name == "answer" ||
         name == "snap";
}

bool RunPanelCommand(const ScriptCommand& c, HostWindow* host, std::string* answer, std::string* error) {
  const std::string where = "line " + std::to_string(c.line) + ": ";
  HWND frame = FrameOf(host);
  if (frame == nullptr) {
    *error = where + "no panel window (create it first)";
    return false;
  }
  std::string why;
  auto fail = [&](const std::string& reason) {
    *error = where + reason;
    return false;
  };
  if (IsReadBack(c.name)) {
    ProbeValue value;
    if (!ReadBack(host, frame, c.name, c.args, &value, &why)) return fail(why);
    *answer = Shown(value);
    return true;
  }
  if (c.name == "command") {
    long id = 0;
    if (!ParseLong(c.args[0], &id) || id <= 0 || id > 0xFFFF) return fail(c.args[0] + " is not a command id");
    // Posted: a command that opens a modal dialog returns only when the dialog is answered.
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    *answer = "posted";
    return true;
  }
  if (c.name == "key") {
    KeyStroke key;
    if (!ParseKey(c.args[0], &key)) return fail("unknown key " + c.args[0]);
    HWND target = KeyTarget(frame);
    if (c.args.size() > 1) {
      int id = 0, nth = 1;
      if (!ParseControlRef(c.args[1], &id, &nth) || (target = FindControl(frame, id, nth)) == nullptr) {
        return fail("no control " + c.args[1]);
      }
    }
    PostKey(target, key);
    host->Pump(0);
    ReleaseModifiers();
    *answer = "posted";
    return true;
  }
  if (c.name == "answer") {
    std::wstring caption;
    long button = 0, edit = 0;
    if (!CaptionOf(frame, c.args[0], &caption, &why)) return fail(why);
    if (!ParseLong(c.args[1], &button)) return fail(c.args[1] + " is not a button id");
    if (c.args.size() == 3) return fail("an edit id needs its text");
    if (c.args.size() == 4 && !ParseLong(c.args[2], &edit)) return fail(c.args[2] + " is not a control id");
    DialogAnswers::Instance().Arm(caption, static_cast<int>(button), static_cast<int>(edit),
                                  c.args.size() == 4 ? AnsiToWide(c.args[3]) : std::wstring());
    *answer = "armed";
    return true;
  }
  if (c.name == "snap") {
    std::wstring caption;
    if (!CaptionOf(frame, c.args[0], &caption, &why)) return fail(why);
    DialogAnswers::Instance().Snap(caption, c.args[1]);
    *answer = "armed";
    return true;
  }
  // wait-until PROBE [ARGS...] OP VALUE MS
  const size_t n = c.args.size();
  long ms = 0;
  if (!IsReadBack(c.args[0])) return fail(c.args[0] + " is not something to wait for");
  if (!ParseLong(c.args[n - 1], &ms) || ms < 0) return fail(c.args[n - 1] + " is not a time-out in milliseconds");
  const std::vector<std::string> probeArgs(c.args.begin() + 1, c.args.end() - 3);
  const std::string& op = c.args[n - 3];
  const std::string& expected = c.args[n - 2];
  const DWORD start = GetTickCount();
  for (;;) {
    ProbeValue value;
    bool holds = false;
    // A control that is not there yet is a condition that does not hold yet.
    if (!ReadBack(host, frame, c.args[0], probeArgs, &value, &why) || !Compare(value, op, expected, &holds, &why)) {
      return fail(why);
    }
    // A box closed unanswered ends the script: no use waiting on.
    if (!holds && !DialogAnswers::Instance().Failure().empty()) {
      *answer = "stopped " + Shown(value);
      return true;
    }
    if (holds || GetTickCount() - start >= static_cast<DWORD>(ms)) {
      *answer = std::string(holds ? "met " : "timed out ") + Shown(value);
      return true;
    }
    host->Pump(kPollMs);
  }
}

}  // namespace kx
