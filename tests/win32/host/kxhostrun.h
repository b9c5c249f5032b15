// kxhost.exe (beside the test) as a process, and the answers its script mode prints.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/support/binfolder.h"

namespace kx {

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;  // stdout and stderr together
};

// Runs kxhost.exe with `arguments` and no input; a run still going after `limitMs` is ended
// (its exit code then tells so).
inline Outcome RunKxhost(const std::string& arguments, DWORD limitMs = 60000) {
  Outcome out;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return out;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;  // nothing to answer a prompt with
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::string exe = TestBinFolder() + "kxhost.exe";
  std::string command = "\"" + exe + "\" " + arguments;
  BOOL started = CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                TestBinFolder().c_str(), &si, &pi);
  CloseHandle(writeEnd);
  CloseHandle(nul);
  if (started) {
    // The pipe is read on a thread of its own: a process kxhost started may hold the pipe's
    // write end after kxhost ended, and the read must not outlive the run by more than a bound.
    struct Reader {
      HANDLE pipe;
      std::string* output;
    } reader{readEnd, &out.output};
    HANDLE readerThread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* r = static_cast<Reader*>(p);
          char buf[1024];
          DWORD got = 0;
          while (ReadFile(r->pipe, buf, sizeof buf, &got, nullptr) && got > 0) r->output->append(buf, got);
          return 0;
        },
        &reader, 0, nullptr);
    if (WaitForSingleObject(pi.hProcess, limitMs) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (readerThread) {
      if (WaitForSingleObject(readerThread, 5000) == WAIT_TIMEOUT) {
        CancelSynchronousIo(readerThread);
        if (WaitForSingleObject(readerThread, 2000) == WAIT_TIMEOUT) TerminateThread(readerThread, 1);
      }
      CloseHandle(readerThread);
    }
    GetExitCodeProcess(pi.hProcess, &out.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return out;
}

// A UTF-8 text of the test in the system code page, as kxhost reads scripts and prints answers.
inline std::string Ansi(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  const int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(m > 0 ? m : 0, '\0');
  if (m > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// One script line and the start of the answer kxhost prints for it, in UTF-8.
struct ScriptStep {
  std::string command;
  std::string answer;
};

inline std::string ScriptOf(const std::vector<ScriptStep>& steps) {
  std::string text;
  for (const auto& step : steps) text += Ansi(step.command) + "\r\n";
  return text;
}

// Each step's "[line] command -> answer" in order, the script's first step on `firstLine`. The
// command is printed as read, without the quotes around its arguments.
inline void ExpectAnswers(const std::string& output, const std::vector<ScriptStep>& steps, int firstLine = 1) {
  size_t at = 0;
  int line = firstLine;
  for (const auto& step : steps) {
    std::string said;
    for (char ch : step.command) {
      if (ch != '"') said.push_back(ch);
    }
    std::string expected = Ansi("[" + std::to_string(line++) + "] " + said + " -> " + step.answer);
    size_t found = output.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "missing: " << expected << "\n" << output;
    at = found + expected.size();
  }
}

}  // namespace kx
