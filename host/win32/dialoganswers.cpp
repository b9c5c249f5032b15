#include "host/win32/dialoganswers.h"

#include <cstring>
#include <vector>

#include "host/win32/screenshot.h"
#include "host/win32/widetext.h"

namespace kx {

namespace {

constexpr UINT kSweepMs = 50;
// A dialog to be pictured is left this long to draw itself first.
constexpr DWORD kSnapDelayMs = 400;

void CALLBACK OnSweep(HWND, UINT, UINT_PTR, DWORD) { DialogAnswers::Instance().Sweep(); }

struct Found {
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  reinterpret_cast<Found*>(context)->windows.push_back(window);
  return TRUE;
}

std::wstring TitleOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One element more than the length leaves room for the terminator; the resize then cuts to what
  // was copied.
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = GetWindowTextW(window, &text[0], static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// Skips a menu or class field of a template: none, an ordinal, or a string; false past `end`.
bool SkipField(const WORD** at, const WORD* end) {
  if (*at >= end) return false;
  if (**at == 0x0000) {
    ++*at;
  } else if (**at == 0xFFFF) {
    *at += 2;
  } else {
    while (*at < end && **at != 0) ++*at;
    // Steps over the terminator. A string without one leaves *at one past `end`, which the return
    // turns into false.
    ++*at;
  }
  return *at <= end;
}

bool IsDialog(HWND window) {
  wchar_t name[16] = {};
  return GetClassNameW(window, name, 16) > 0 && std::wcscmp(name, L"#32770") == 0;
}

// A box waits for its user: it has a caption and disables its owner, or has none. A modeless
// dialog beside an enabled owner waits for nobody, and a captionless pop-up (a tip) is not a box
// even while some other dialog keeps its owner disabled.
bool IsModal(HWND window) {
  if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return false;
  HWND owner = GetWindow(window, GW_OWNER);
  return owner == nullptr || !IsWindowEnabled(owner);
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM context) {
  wchar_t name[16] = {};
  if (GetClassNameW(child, name, 16) > 0 && _wcsicmp(name, L"Static") == 0 && IsWindowVisible(child)) {
    const std::wstring text = TitleOf(child);
    if (!text.empty()) {
      auto* all = reinterpret_cast<std::wstring*>(context);
      if (!all->empty()) all->append(L" / ");
      all->append(text);
    }
  }
  return TRUE;
}

// What a box says: the texts of its static controls.
std::wstring BoxText(HWND window) {
  std::wstring text;
  EnumChildWindows(window, CollectStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

}  // namespace

DialogAnswers::~DialogAnswers() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
}

DialogAnswers& DialogAnswers::Instance() {
  static DialogAnswers answers;
  return answers;
}

void DialogAnswers::Arm(const std::wstring& caption, int button, int edit, const std::wstring& editText) {
  // Arming a caption again replaces its answer but keeps its count.
  Answer& answer = answers_[caption];
  answer.button = button;
  answer.edit = edit;
  answer.editText = editText;
  // Without a window, SetTimer picks the id itself, and the destructor needs that id for
  // KillTimer. A failure leaves 0, so the next Arm tries again.
  if (timer_ == 0) timer_ = SetTimer(nullptr, 0, kSweepMs, OnSweep);
}

int DialogAnswers::Answered(const std::wstring& caption) const {
  auto it = answers_.find(caption);
  return it == answers_.end() ? 0 : it->second.count;
}

void DialogAnswers::Snap(const std::wstring& caption, const std::string& path) {
  snaps_[caption] = path;
  if (timer_ == 0) timer_ = SetTimer(nullptr, 0, kSweepMs, OnSweep);
}

void DialogAnswers::Watch(DWORD boxWaitMs) {
  watching_ = true;
  boxWaitMs_ = boxWaitMs;
  if (timer_ == 0) timer_ = SetTimer(nullptr, 0, kSweepMs, OnSweep);
}

// True once `window` has been open `ms` (first seen now or earlier).
bool DialogAnswers::Settled(HWND window, DWORD now, DWORD ms) {
  auto it = seen_.emplace(window, now).first;
  return now - it->second >= ms;
}

void DialogAnswers::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

void DialogAnswers::Sweep() {
  for (auto it = answered_.begin(); it != answered_.end();) it = IsWindow(*it) ? std::next(it) : answered_.erase(it);
  for (auto it = seen_.begin(); it != seen_.end();) it = IsWindow(it->first) ? std::next(it) : seen_.erase(it);
  Found found;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&found));
  const DWORD now = GetTickCount();
  for (HWND window : found.windows) {
    if (!IsWindowVisible(window) || answered_.count(window) != 0) continue;
    const std::wstring caption = TitleOf(window);
    auto snap = snaps_.find(caption);
    if (snap != snaps_.end()) {
      if (!Settled(window, now, kSnapDelayMs)) continue;
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      std::string why;
      if (!SaveWindowImage(window, snap->second, &why, true)) Fail("the dialog could not be pictured: " + why);
      snaps_.erase(snap);
    }
    auto it = answers_.find(caption);
    if (it == answers_.end()) {
      if (watching_ && IsDialog(window) && IsModal(window) && Settled(window, now, boxWaitMs_)) {
        Fail("an unanswered box \"" + WideToAnsi(caption) + "\": \"" + WideToAnsi(BoxText(window)) + "\"");
        // Closed as its close box would, so that the step under it returns.
        EndDialog(window, IDCANCEL);
        answered_.insert(window);
      }
      continue;
    }
    Answer& answer = it->second;
    if (answer.edit != 0) SetDlgItemTextW(window, answer.edit, answer.editText.c_str());
    // The button's command, as a click sends it; posted, so the dialog's own loop runs it.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer.button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, answer.button)));
    answered_.insert(window);
    ++answer.count;
  }
}

std::wstring DialogTemplateCaption(HMODULE module, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  if (found == nullptr) return std::wstring();
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const WORD*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = SizeofResource(module, found);
  if (data == nullptr || size < 18 * sizeof(WORD)) return std::wstring();
  const WORD* end = data + size / sizeof(WORD);
  // DLGTEMPLATEEX: version 1 and 0xFFFF, then help id, styles, count and rectangle (13 words in
  // all); the plain DLGTEMPLATE has styles, count and rectangle (9 words).
  const WORD* at = data[0] == 1 && data[1] == 0xFFFF ? data + 13 : data + 9;
  // The menu and class fields lie between the header and the title and vary in length.
  if (!SkipField(&at, end) || !SkipField(&at, end)) return std::wstring();
  std::wstring caption;
  while (at < end && *at != 0) caption.push_back(static_cast<wchar_t>(*at++));
  return caption;
}

}  // namespace kx
