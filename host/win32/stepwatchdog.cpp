#include "host/win32/stepwatchdog.h"

#include <cstdio>

namespace kx {

StepWatchdog::StepWatchdog(UINT exitCode) : exitCode_(exitCode) {
  InitializeCriticalSection(&lock_);
  changed_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (changed_ != nullptr) thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

StepWatchdog::~StepWatchdog() {
  EnterCriticalSection(&lock_);
  quit_ = true;
  LeaveCriticalSection(&lock_);
  if (thread_ != nullptr) {
    SetEvent(changed_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (changed_ != nullptr) CloseHandle(changed_);
  DeleteCriticalSection(&lock_);
}

void StepWatchdog::Start(const std::string& what, DWORD ms) {
  EnterCriticalSection(&lock_);
  armed_ = true;
  start_ = GetTickCount();
  bound_ = ms;
  what_ = what;
  LeaveCriticalSection(&lock_);
  if (changed_ != nullptr) SetEvent(changed_);
}

void StepWatchdog::Stop() {
  EnterCriticalSection(&lock_);
  armed_ = false;
  LeaveCriticalSection(&lock_);
  if (changed_ != nullptr) SetEvent(changed_);
}

DWORD WINAPI StepWatchdog::Run(void* context) {
  auto* self = static_cast<StepWatchdog*>(context);
  for (;;) {
    EnterCriticalSection(&self->lock_);
    if (self->quit_) {
      LeaveCriticalSection(&self->lock_);
      return 0;
    }
    DWORD wait = INFINITE;
    if (self->armed_) {
      const DWORD spent = GetTickCount() - self->start_;
      if (spent >= self->bound_) {
        std::fprintf(stderr, "kxhost: %s did not finish within %lu ms\n", self->what_.c_str(),
                     static_cast<unsigned long>(self->bound_));
        std::fflush(stderr);
        std::fflush(stdout);
        // Not ExitProcess: the stuck thread may hold what the DLLs' detach would wait for.
        TerminateProcess(GetCurrentProcess(), self->exitCode_);
      }
      wait = self->bound_ - spent;
    }
    LeaveCriticalSection(&self->lock_);
    WaitForSingleObject(self->changed_, wait);
  }
}

}  // namespace kx
