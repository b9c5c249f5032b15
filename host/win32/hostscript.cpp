/*
 * Parses a script into commands and runs them one after another against the host window and its
 * panel. ParseScript checks names and argument counts against one table before anything runs, and
 * RunScript relies on those counts when it indexes arguments. Each step is timed by a watchdog,
 * turned into one answer text, reported, and followed by a look at DialogAnswers for a failure
 * noticed meanwhile. An HRESULT, good or bad, is just an answer; only a step that cannot be run,
 * or a dialog failure, ends the script early.
 */
#include "host/win32/hostscript.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "host/win32/dialoganswers.h"
#include "host/win32/hostwindow.h"
#include "host/win32/panelprobe.h"
#include "host/win32/screenshot.h"
#include "host/win32/scriptpanel.h"
#include "host/win32/stepwatchdog.h"

namespace kx {

namespace {

// Both bounds are inclusive and leave out the command's own name.
struct Arity {
  size_t min;
  size_t max;
};

// A name added here also needs a branch in RunScript or in the panel commands; otherwise it parses
// but ends the script when reached. Raising a maximum or lowering a minimum calls for a look at
// the branch that indexes the arguments.
const std::map<std::string, Arity>& Commands() {
  static const std::map<std::string, Arity> table = {
      {"create", {0, 1}},
      {"show", {1, 1}},
      {"move", {4, 4}},
      {"size", {2, 2}},
      {"size-pane", {2, 2}},
      {"caption", {1, 1}},
      {"icon", {0, 0}},
      {"default-size", {0, 0}},
      {"set-default-size", {2, 2}},
      {"handle", {0, 0}},
      {"visible", {0, 0}},
      {"enabled", {0, 0}},
      {"enable", {1, 1}},
      {"upload", {2, 64}},
      {"upload-notify", {3, 64}},
      {"unadvise", {1, 1}},
      {"portrait", {0, 0}},
      {"refresh", {1, 1}},
      {"screenshot", {1, 1}},
      {"wait", {1, 1}},
      // Reading the window back and driving it (host/win32/scriptpanel.cpp).
      {"tree-count", {0, 1}},
      {"list-count", {0, 1}},
      {"text", {1, 1}},
      {"item-text", {2, 3}},
      {"tree-text", {1, 2}},
      {"tree-selected", {0, 1}},
      {"control-enabled", {1, 1}},
      {"control-visible", {1, 1}},
      {"answered", {1, 1}},
      {"results", {0, 0}},
      {"command", {1, 1}},
      {"key", {1, 2}},
      {"wait-until", {4, 7}},
      {"click-tree", {2, 3}},
      {"click-node", {1, 2}},
      {"watch-text", {2, 2}},
      {"cover-repaint", {2, 3}},
      {"answer", {2, 4}},
      {"snap", {2, 2}},
      {"box-wait", {1, 1}},
      {"step-bound", {1, 1}},
  };
  return table;
}

// Quotes count only at the start of a token and have no escape: "a b" in quotes is one argument,
// while x"a b" splits at the space. A quoted empty string gives an empty argument. False means a
// quote was left open.
bool Tokenize(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string token;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      token = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.push_back(line[i++]);
    }
    out->push_back(token);
  }
  return true;
}

constexpr DWORD kDefaultBoxWaitMs = 5000;
constexpr DWORD kDefaultStepBoundMs = 120000;
// Handed to the watchdog, which ends the process with it when a step overruns.
constexpr UINT kScriptFailed = 4;
// The longest stretch for which the wait command runs the loop before it looks for a dialog
// failure again.
constexpr DWORD kWaitSliceMs = 50;  // kxhost's exit code for a window or script failure

// The milliseconds a step asks to run the loop for: wait's and wait-until's last argument.
DWORD OwnTime(const ScriptCommand& c) {
  long ms = 0;
  // A missing, malformed or non-positive time adds nothing here; the command itself deals with it.
  // With the default bound, "wait 3000" may take 123000 ms.
  if ((c.name == "wait" || c.name == "wait-until") && !c.args.empty() && ParseLong(c.args.back(), &ms) && ms > 0) {
    return static_cast<DWORD>(ms);
  }
  return 0;
}

std::string Hr(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

}  // namespace

// On failure *out keeps the commands before the bad line, so it is of use only when the result is
// true.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>* out, std::string* error) {
  out->clear();
  size_t start = 0;
  int number = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last line moves start past text.size() to end the loop; npos + 1 would wrap to 0 and
    // read the script again from the top.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    // Blank and comment lines are counted too, so that the numbers in messages and reports match
    // the script file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> tokens;
    if (!Tokenize(line, &tokens)) {
      *error = "line " + std::to_string(number) + ": unclosed quote";
      return false;
    }
    // A quoted empty first token has '\0' at index 0, so it passes on and is refused as an unknown
    // command.
    if (tokens.empty() || tokens[0][0] == '#') continue;
    auto known = Commands().find(tokens[0]);
    if (known == Commands().end()) {
      *error = "line " + std::to_string(number) + ": unknown command " + tokens[0];
      return false;
    }
    ScriptCommand command{number, tokens[0], std::vector<std::string>(tokens.begin() + 1, tokens.end())};
    if (command.args.size() < known->second.min || command.args.size() > known->second.max) {
      *error = "line " + std::to_string(number) + ": wrong number of arguments for " + tokens[0];
      return false;
    }
    out->push_back(std::move(command));
  }
  return true;
}

bool RunScript(const std::vector<ScriptCommand>& commands, HostWindow* host, std::string* error) {
  std::vector<DWORD> cookies;
  DialogAnswers& dialogs = DialogAnswers::Instance();
  // Set before the first step, so that a box opened by any command is covered.
  dialogs.Watch(kDefaultBoxWaitMs);
  DWORD stepBound = kDefaultStepBoundMs;
  StepWatchdog watchdog(kScriptFailed);
  for (const auto& c : commands) {
    const std::string where = "line " + std::to_string(c.line) + ": ";
    // Every step gets a fresh bound, lengthened by the time it asks for itself.
    watchdog.Start(where + c.name, stepBound + OwnTime(c));
    std::vector<long> n;
    // Appends to n, which starts empty for each command, so n[0] is the first number converted.
    // The caller must keep from + count within the arguments the table guarantees.
    auto numbers = [&](size_t from, size_t count) {
      for (size_t i = from; i < from + count; ++i) {
        long v = 0;
        if (!ParseLong(c.args[i], &v)) {
          *error = where + c.args[i] + " is not a number";
          return false;
        }
        n.push_back(v);
      }
      return true;
    };
    std::string said = c.name;
    for (const auto& a : c.args) said += " " + a;
    std::string answer;
    IDiskPanel* panel = host->Panel();
    IDiskPanelWindow* window = host->PanelWindow();
    // Required for every command, even those such as wait that use neither pointer.
    if (panel == nullptr || window == nullptr) {
      *error = where + "no panel object";
      return false;
    }
    if (IsPanelCommand(c.name)) {
      if (!RunPanelCommand(c, host, &answer, error)) return false;
    } else if (c.name == "create") {
      answer = Hr(host->CreatePanel(!c.args.empty() && c.args[0] == "alt"));
    } else if (c.name == "show" || c.name == "enable") {
      if (!numbers(0, 1)) return false;
      answer = Hr(c.name == "show" ? host->ShowPanel(n[0] != 0) : window->Enable(n[0] != 0));
    } else if (c.name == "move") {
      if (!numbers(0, 4)) return false;
      answer = Hr(
          window->Move(static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3])));
    } else if (c.name == "size" || c.name == "size-pane") {
      if (!numbers(0, 2)) return false;
      if (c.name == "size") {
        host->ResizeClient(static_cast<int>(n[0]), static_cast<int>(n[1]));
      } else {
        host->ResizePane(static_cast<int>(n[0]), static_cast<int>(n[1]));
      }
      answer = "done";
    } else if (c.name == "caption") {
      if (!numbers(0, 1)) return false;
      // The filler shows how far GetCaption writes, and the 64 spare bytes leave room past the
      // stated length. With "caption 4", a callee writing "abc" and its terminator is answered
      // "bytes=3 then=untouched", as byte 4 still holds 0x7F.
      std::vector<char> buffer(static_cast<size_t>(n[0] > 0 ? n[0] : 0) + 64, '\x7F');
      HRESULT hr = panel->GetCaption(static_cast<int>(n[0]), buffer.data());
      size_t length = 0;
      while (length < buffer.size() && buffer[length] != '\0') ++length;
      answer = Hr(hr) + " bytes=" + std::to_string(length) +
               " then=" + (length + 1 < buffer.size() && buffer[length + 1] == '\x7F' ? "untouched" : "written");
    } else if (c.name == "icon") {
      HICON icon = nullptr;
      int cx = 0, cy = 0;
      HRESULT hr = panel->GetIcon(&icon, &cx, &cy);
      answer = Hr(hr) + " " + std::to_string(cx) + "x" + std::to_string(cy) + (icon ? " icon" : " null");
      if (icon) DestroyIcon(icon);
    } else if (c.name == "default-size") {
      int cx = 0, cy = 0;
      HRESULT hr = window->GetDefaultSize(&cx, &cy);
      answer = Hr(hr) + " " + std::to_string(cx) + "x" + std::to_string(cy);
    } else if (c.name == "set-default-size") {
      if (!numbers(0, 2)) return false;
      answer = Hr(window->SetDefaultSize(static_cast<int>(n[0]), static_cast<int>(n[1])));
    } else if (c.name == "handle") {
      // A start value that is neither null nor a window: a call that leaves it alone is answered
      // "invalid", not "null".
      HWND handle = reinterpret_cast<HWND>(1);
      HRESULT hr = window->GetWindowHandle(&handle);
      answer = Hr(hr) + (handle == nullptr ? " null" : IsWindow(handle) ? " window" : " invalid");
    } else if (c.name == "visible" || c.name == "enabled") {
      BOOL flag = 2;
      HRESULT hr = c.name == "visible" ? window->IsVisible(&flag) : window->IsEnabled(&flag);
      answer = Hr(hr) + " " + std::to_string(flag ? 1 : 0);
    } else if (c.name == "upload" || c.name == "upload-notify") {
      const bool notify = c.name == "upload-notify";
      int kind = 0;
      // Stays null for "-", which lets a script tell a null kind from a kind of 0.
      const int* kindPointer = nullptr;
      if (c.args[0] != "-") {
        if (!numbers(0, 1)) return false;
        kind = static_cast<int>(n[0]);
        kindPointer = &kind;
      }
      const size_t firstPath = notify ? 2 : 1;
      std::vector<std::string> paths(c.args.begin() + static_cast<long>(firstPath), c.args.end());
      // The table demands at least one path, so a lone "(none)" stands for an empty list.
      if (paths.size() == 1 && paths[0] == "(none)") paths.clear();
      if (notify) {
        if (c.args[1] != "host" && c.args[1] != "none") {
          *error = where + "the sink is host or none";
          return false;
        }
        ComPtr<IDiskService> service = host->Service();
        if (!service) {
          *error = where + "no disk service";
          return false;
        }
        std::vector<const char*> items;
        // The pointers lead into paths, which must stay unchanged until the call returns.
        for (const auto& p : paths) items.push_back(p.c_str());
        StringArray array{items.data(), static_cast<int32_t>(items.size())};
        DWORD cookie = 0;
        HRESULT hr =
            service->UploadFilesNotify(&array, kindPointer, c.args[1] == "host" ? host->Sink() : nullptr, &cookie);
        answer = Hr(hr);
        if (SUCCEEDED(hr)) {
          // Only successful calls are numbered: after one success and one failure, the next
          // success is #2.
          cookies.push_back(cookie);
          answer += " cookie #" + std::to_string(cookies.size()) + "=" + std::to_string(cookie);
        }
      } else {
        answer = Hr(host->UploadQuietly(paths, kindPointer));
      }
    } else if (c.name == "unadvise") {
      DWORD cookie = 0;
      if (c.args[0][0] == '#') {
        long index = 0;
        // Numbers start at 1, so "#2" reads cookies[1]. Entries are not removed, and a cookie
        // already given up can be named again.
        if (!ParseLong(c.args[0].substr(1), &index) || index < 1 || static_cast<size_t>(index) > cookies.size()) {
          *error = where + "no cookie " + c.args[0];
          return false;
        }
        cookie = cookies[static_cast<size_t>(index) - 1];
      } else {
        if (!numbers(0, 1)) return false;
        cookie = static_cast<DWORD>(n[0]);
      }
      ComPtr<IDiskService> service = host->Service();
      // A missing service is an answer here and for portrait, whereas upload-notify ends the
      // script over it.
      answer = service ? Hr(service->Unadvise(cookie)) : "no service";
    } else if (c.name == "portrait") {
      ComPtr<IDiskService> service = host->Service();
      answer = service ? Hr(service->RequestPortraitUpload(0)) : "no service";
    } else if (c.name == "refresh") {
      if (!numbers(0, 1)) return false;
      answer = Hr(host->Refresh(static_cast<DWORD>(n[0])));
    } else if (c.name == "screenshot") {
      SetForegroundWindow(host->Handle());
      // Repaints the window and its children before returning; the loop then runs on before the
      // picture is taken.
      RedrawWindow(host->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      host->Pump(300);
      std::string why;
      if (!SaveWindowImage(host->Handle(), c.args[0], &why)) {
        *error = where + why;
        return false;
      }
      answer = "saved";
    } else if (c.name == "wait") {
      if (!numbers(0, 1)) return false;
      // In slices, so that a box closed meanwhile ends the script now rather than at the end.
      const DWORD total = static_cast<DWORD>(n[0] > 0 ? n[0] : 0);
      const DWORD start = GetTickCount();
      // The unsigned difference stays right when the tick count wraps. The last slice is cut to
      // what remains: "wait 120" asks for 50, 50 and 20 ms if each slice takes just its time.
      for (DWORD spent = 0; spent < total && dialogs.Failure().empty(); spent = GetTickCount() - start) {
        host->Pump(std::min<DWORD>(kWaitSliceMs, total - spent));
      }
      answer = dialogs.Failure().empty() ? "done" : "stopped";
    } else if (c.name == "box-wait" || c.name == "step-bound") {
      if (!numbers(0, 1)) return false;
      if (n[0] <= 0) {
        *error = where + c.args[0] + " is not a time in milliseconds";
        return false;
      }
      if (c.name == "box-wait") {
        dialogs.Watch(static_cast<DWORD>(n[0]));
      } else {
        // Counts from the next step on, as the watchdog for this one is already running.
        stepBound = static_cast<DWORD>(n[0]);
      }
      answer = "set";
    } else {
      // A command of the table that nothing here runs.
      *error = where + "no way to run " + c.name;
      return false;
    }
    // Reported before the failure check, so the answer of the step that ends the script is still
    // seen.
    host->Report("[" + std::to_string(c.line) + "] " + said + " -> " + answer);
    host->Pump(0);
    // Stopped after the pump, so that the messages handled there fall under the step's bound too.
    watchdog.Stop();
    // The dialog timer can record a failure while any command runs its loop; it is reported under
    // the line of the step that was running.
    if (!dialogs.Failure().empty()) {
      *error = where + dialogs.Failure();
      return false;
    }
  }
  return true;
}

}  // namespace kx
