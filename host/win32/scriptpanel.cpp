#include "host/win32/scriptpanel.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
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

double MsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The value below which `share` (0..1) of the sorted values lie (nearest rank).
double Percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::min(std::max<size_t>(rank, 1), sorted.size());
  return sorted[rank - 1];
}

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

// A left click at a point of the screen, through the system's input queue as a mouse gives it
// (not posted to the window), so that it waits behind whatever the thread's queue holds.
void ClickAt(POINT at) {
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  INPUT input[3] = {};
  for (INPUT& i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx = static_cast<LONG>((static_cast<LONGLONG>(at.x - left) * 65535 + width / 2) / std::max(width - 1, 1));
    i.mi.dy = static_cast<LONG>((static_cast<LONGLONG>(at.y - top) * 65535 + height / 2) / std::max(height - 1, 1));
    i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  }
  input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
  input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInput(3, input, sizeof(INPUT));
}

// click-tree COUNT MS [ID]: clicks the tree's visible nodes in turn (never the selected one),
// each answered when the node is selected; waits at most MS for each.
bool ClickTree(HostWindow* host, HWND frame, const ScriptCommand& c, std::string* answer, std::string* why) {
  long count = 0, bound = 0;
  int id = 1033, nth = 1;
  if (!ParseLong(c.args[0], &count) || count <= 0) return *why = c.args[0] + " is not a count", false;
  if (!ParseLong(c.args[1], &bound) || bound <= 0) return *why = c.args[1] + " is not a time-out", false;
  if (c.args.size() > 2 && !ParseControlRef(c.args[2], &id, &nth)) return *why = "no control " + c.args[2], false;
  HWND tree = FindControl(frame, id, nth);
  if (tree == nullptr || !IsWindowVisible(tree)) {
    *answer = "(no control " + std::to_string(id) + ")";
    return true;
  }
  std::vector<HTREEITEM> nodes;
  for (HTREEITEM n = TreeView_GetFirstVisible(tree); n != nullptr && nodes.size() < 64; n = TreeView_GetNextVisible(tree, n)) {
    RECT r;
    if (TreeView_GetItemRect(tree, n, &r, TRUE)) {
      RECT client;
      GetClientRect(tree, &client);
      if (r.bottom <= client.bottom) nodes.push_back(n);
    }
  }
  if (nodes.size() < 2) {
    *answer = "(fewer than 2 nodes shown)";
    return true;
  }
  SetForegroundWindow(GetAncestor(frame, GA_ROOT));
  std::vector<double> latencies;
  long answered = 0;
  size_t next = 0;
  for (long i = 0; i < count; ++i) {
    HTREEITEM target = nodes[next++ % nodes.size()];
    if (target == TreeView_GetSelection(tree)) target = nodes[next++ % nodes.size()];
    RECT r;
    TreeView_GetItemRect(tree, target, &r, TRUE);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &at);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    ClickAt(at);
    bool met = false;
    while (!(met = TreeView_GetSelection(tree) == target) && MsSince(start) < static_cast<double>(bound)) host->Pump(1);
    latencies.push_back(MsSince(start));
    if (met) ++answered;
    // Apart, so that the clicks are spread over the transfer; neighbours are never one spot, so
    // no two read as a double click.
    host->Pump(50);
  }
  std::sort(latencies.begin(), latencies.end());
  *answer = "answered " + std::to_string(answered) + "/" + std::to_string(count) + " p50 " +
            Ms(Percentile(latencies, 0.5)) + " p99 " + Ms(Percentile(latencies, 0.99)) + " max " +
            Ms(latencies.back()) + " ms";
  return true;
}

// click-node TEXT [ID]: the first node so named, made visible and clicked through the mouse input.
bool ClickNode(HostWindow* host, HWND frame, const ScriptCommand& c, std::string* answer, std::string* why) {
  int id = 1033, nth = 1;
  if (c.args.size() > 1 && !ParseControlRef(c.args[1], &id, &nth)) return *why = "no control " + c.args[1], false;
  HWND tree = FindControl(frame, id, nth);
  if (tree == nullptr) {
    *answer = "(no control " + std::to_string(id) + ")";
    return true;
  }
  // Depth first without recursion, collapsed branches included.
  std::vector<HTREEITEM> pending;
  for (HTREEITEM n = TreeView_GetRoot(tree); n != nullptr; n = TreeView_GetNextSibling(tree, n)) pending.push_back(n);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    HTREEITEM node = pending.back();
    pending.pop_back();
    std::string text;
    if (NodeText(tree, node, &text) && text == c.args[0]) {
      // A folder's information card, shown under a pointer that rested on it, may cover the
      // node: the pointer leaves the tree first, as a hand would, and the card goes.
      RECT outside;
      GetWindowRect(tree, &outside);
      SetCursorPos(outside.left - 8, outside.top + 8);
      TreeView_EnsureVisible(tree, node);
      host->Pump(250);
      RECT r;
      if (!TreeView_GetItemRect(tree, node, &r, TRUE)) break;
      POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(tree, &at);
      SetForegroundWindow(GetAncestor(frame, GA_ROOT));
      ClickAt(at);
      *answer = "clicked";
      return true;
    }
    std::vector<HTREEITEM> children;
    for (HTREEITEM k = TreeView_GetChild(tree, node); k != nullptr; k = TreeView_GetNextSibling(tree, k)) {
      children.push_back(k);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  *answer = "(no node " + c.args[0] + ")";
  return true;
}

// watch-text ID MS: runs the loop for MS, reading the control's text every 20 ms.
bool WatchText(HostWindow* host, HWND frame, const ScriptCommand& c, std::string* answer, std::string* why) {
  int id = 0, nth = 1;
  long ms = 0;
  if (!ParseControlRef(c.args[0], &id, &nth)) return *why = "no control " + c.args[0], false;
  if (!ParseLong(c.args[1], &ms) || ms <= 0) return *why = c.args[1] + " is not a time", false;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  HWND control = FindControl(frame, id, nth);
  std::string last = control ? ControlText(control) : std::string();
  int changes = 0;
  double lastChange = 0, longestStill = 0;
  for (;;) {
    host->Pump(kPollMs);
    const double now = MsSince(start);
    control = FindControl(frame, id, nth);
    const std::string text = control ? ControlText(control) : std::string();
    if (text != last) {
      ++changes;
      longestStill = std::max(longestStill, now - lastChange);
      lastChange = now;
      last = text;
    }
    if (now >= static_cast<double>(ms)) {
      longestStill = std::max(longestStill, now - lastChange);
      break;
    }
  }
  *answer = "changes " + std::to_string(changes) + " longest-still " + Ms(longestStill) + " ms";
  return true;
}

// The cover's colour: one the window never shows, so that any pixel of it left on the screen
// is a spot not painted again.
constexpr COLORREF kCoverColour = RGB(250, 0, 250);

LRESULT CALLBACK CoverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH brush = CreateSolidBrush(kCoverColour);
    if (brush != nullptr) {
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A small top-level window of the host's own, above everything, never activated.
class Cover {
 public:
  explicit Cover(const RECT& at) {
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = CoverProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"KxHostCover";
      return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return;
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"KxHostCover", L"", WS_POPUP,
                            at.left, at.top, at.right - at.left, at.bottom - at.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  ~Cover() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// How many pixels of the screen's `area` show the cover's colour; -1 when the screen cannot
// be read.
long CoverPixels(const RECT& area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return -1;
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  long found = -1;
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
      GdiFlush();
      found = 0;
      // DIB pixels are 0x00RRGGBB.
      const DWORD wanted = (static_cast<DWORD>(GetRValue(kCoverColour)) << 16) |
                           (static_cast<DWORD>(GetGValue(kCoverColour)) << 8) | GetBValue(kCoverColour);
      const DWORD* pixel = static_cast<const DWORD*>(bits);
      for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        if ((pixel[i] & 0xFFFFFF) == wanted) ++found;
      }
    }
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return found;
}

// cover-repaint COUNT MS [ID]: covers the middle of the panel's window (or of control ID) with a
// window of the host's own, uncovers it, and waits (at most MS) until no pixel of the cover is
// left on the screen there; COUNT times.
bool CoverRepaint(HostWindow* host, HWND frame, const ScriptCommand& c, std::string* answer, std::string* why) {
  long count = 0, bound = 0;
  if (!ParseLong(c.args[0], &count) || count <= 0) return *why = c.args[0] + " is not a count", false;
  if (!ParseLong(c.args[1], &bound) || bound <= 0) return *why = c.args[1] + " is not a time-out", false;
  HWND target = frame;
  if (c.args.size() > 2) {
    int id = 0, nth = 1;
    if (!ParseControlRef(c.args[2], &id, &nth)) return *why = "no control " + c.args[2], false;
    target = FindControl(frame, id, nth);
    if (target == nullptr || !IsWindowVisible(target)) {
      *answer = "(no control " + std::to_string(id) + ")";
      return true;
    }
  }
  RECT client;
  GetClientRect(target, &client);
  MapWindowPoints(target, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // Small, as a tool tip or another program's corner would be.
  const int width = std::min<int>(160, client.right - client.left), height = std::min<int>(100, client.bottom - client.top);
  if (width <= 0 || height <= 0) {
    *answer = "(the window has no area)";
    return true;
  }
  RECT area;
  area.left = (client.left + client.right - width) / 2;
  area.top = (client.top + client.bottom - height) / 2;
  area.right = area.left + width;
  area.bottom = area.top + height;
  Cover cover(area);
  if (cover.get() == nullptr) return *why = "no cover window", false;
  std::vector<double> latencies;
  long repainted = 0;
  const long all = static_cast<long>(width) * height;
  for (long i = 0; i < count; ++i) {
    SetWindowPos(cover.get(), HWND_TOPMOST, area.left, area.top, width, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(cover.get());
    // Uncovered only once the cover is on the screen whole, else nothing was hidden.
    LARGE_INTEGER shown;
    QueryPerformanceCounter(&shown);
    long seen = 0;
    while ((seen = CoverPixels(area)) != all && seen >= 0 && MsSince(shown) < static_cast<double>(bound)) host->Pump(1);
    if (seen < 0) return *why = "the screen could not be read", false;
    if (seen != all) {
      *answer = "(the cover never showed: " + std::to_string(seen) + " of " + std::to_string(all) + " pixels)";
      return true;
    }
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    ShowWindow(cover.get(), SW_HIDE);
    long left = all;
    while ((left = CoverPixels(area)) != 0 && MsSince(start) < static_cast<double>(bound)) host->Pump(1);
    latencies.push_back(MsSince(start));
    if (left == 0) ++repainted;
  }
  std::sort(latencies.begin(), latencies.end());
  *answer = "repainted " + std::to_string(repainted) + "/" + std::to_string(count) + " p50 " +
            Ms(Percentile(latencies, 0.5)) + " p99 " + Ms(Percentile(latencies, 0.99)) + " max " +
            Ms(latencies.back()) + " ms";
  return true;
}

}  // namespace

bool IsPanelCommand(const std::string& name) {
  return IsReadBack(name) || name == "command" || name == "key" || name == "wait-until" || name == "answer" ||
         name == "snap" || name == "click-tree" || name == "click-node" || name == "watch-text" ||
         name == "cover-repaint";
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
  if (c.name == "click-tree") return ClickTree(host, frame, c, answer, &why) || fail(why);
  if (c.name == "click-node") return ClickNode(host, frame, c, answer, &why) || fail(why);
  if (c.name == "watch-text") return WatchText(host, frame, c, answer, &why) || fail(why);
  if (c.name == "cover-repaint") return CoverRepaint(host, frame, c, answer, &why) || fail(why);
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
