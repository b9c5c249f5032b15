// The machine-wide count of processes that have the module loaded: a 4-byte signed
// little-endian word in named shared memory backed by the paging file.
#pragma once

#include <windows.h>

namespace kx {

constexpr char kProcessCountName[] = "{F4D00413-A9F9-486c-8EDE-C2782E4163E8}_KxDiskMem";

class ProcessCounter {
 public:
  explicit ProcessCounter(const char* name = kProcessCountName) : name_(name) {}
  ProcessCounter(const ProcessCounter&) = delete;
  ProcessCounter& operator=(const ProcessCounter&) = delete;
  ~ProcessCounter();

  // Counts this process in; the word changes only by interlocked operations, so processes
  // loading and unloading together lose no update.
  void CountIn();
  // The count after this process left it; 0 when there was no block or it could not be
  // mapped, so that the caller then takes itself for the last one.
  long CountOut();
  bool HasBlock() const { return mapping_ != nullptr; }

 private:
  const char* name_;
  HANDLE mapping_ = nullptr;
};

// The count as another process sees it now; -1 when no process holds the block.
long ReadProcessCount(const char* name = kProcessCountName);

}  // namespace kx
