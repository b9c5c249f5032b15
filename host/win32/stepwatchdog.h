// Ends the process when a script step runs past its bound. A step can be stuck where no timer
// of the UI thread runs, so the watch is a thread of its own.
#pragma once

#include <windows.h>

#include <string>

namespace kx {

class StepWatchdog {
 public:
  explicit StepWatchdog(UINT exitCode);
  StepWatchdog(const StepWatchdog&) = delete;
  StepWatchdog& operator=(const StepWatchdog&) = delete;
  ~StepWatchdog();

  // From now on `what` must end within `ms`; else "kxhost: WHAT did not finish within MS ms"
  // goes to stderr and the process ends with the exit code.
  void Start(const std::string& what, DWORD ms);
  void Stop();

 private:
  static DWORD WINAPI Run(void* self);

  UINT exitCode_;
  CRITICAL_SECTION lock_;
  HANDLE changed_ = nullptr;
  HANDLE thread_ = nullptr;
  bool quit_ = false;
  bool armed_ = false;
  DWORD start_ = 0;
  DWORD bound_ = 0;
  std::string what_;
};

}  // namespace kx
