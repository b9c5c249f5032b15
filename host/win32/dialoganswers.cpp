/*
 * Keeps a table of captions, with the button and text that answer each, and works through it from
 * a thread timer. Arm fills the table and starts the timer; each tick runs Sweep, which lists the
 * thread's windows and matches the visible ones by exact title. The set of answered windows keeps
 * a dialog from being answered again on the next tick while it is still closing.
 * DialogTemplateCaption stands apart: it reads a caption straight from a dialog resource.
 */
#include "host/win32/dialoganswers.h"

#include <cstring>
#include <vector>

namespace kx {

namespace {

constexpr UINT kSweepMs = 50;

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

void DialogAnswers::Sweep() {
  // Windows may reuse the handle value of a closed dialog, and a stale entry would make Sweep skip
  // the new one.
  for (auto it = answered_.begin(); it != answered_.end();) it = IsWindow(*it) ? std::next(it) : answered_.erase(it);
  Found found;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&found));
  for (HWND window : found.windows) {
    if (!IsWindowVisible(window) || answered_.count(window) != 0) continue;
    auto it = answers_.find(TitleOf(window));
    if (it == answers_.end()) continue;
    Answer& answer = it->second;
    // The text goes in before the command is posted, so the button's handler finds it there.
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
