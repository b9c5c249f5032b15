// Message boxes answered with OK while a test runs: AnswerBoxes on a thread timer finds each new
// box of the thread, keeps its text in g_boxes and presses OK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/textcodec.h"

namespace kx {

// The texts of the boxes that showed, in order.
inline std::vector<std::string> g_boxes;

inline BOOL CALLBACK AnswerBox(HWND hwnd, LPARAM) {
  char cls[32] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  if (std::string(cls) != "#32770" || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, 0xFFFF) ||
      GetPropA(hwnd, "KxAnswered"))
    return TRUE;
  char text[512] = {};
  GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);
  g_boxes.push_back(Utf8(text));
  SetPropA(hwnd, "KxAnswered", reinterpret_cast<HANDLE>(1));
  PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

inline void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0);
}

}  // namespace kx
