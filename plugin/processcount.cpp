#include "plugin/processcount.h"

namespace kx {

namespace {

// Views are mapped for one operation, as the word is the only state shared between processes.
class CountView {
 public:
  explicit CountView(HANDLE mapping)
      : view_(mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)) : nullptr) {}
  CountView(const CountView&) = delete;
  CountView& operator=(const CountView&) = delete;
  ~CountView() {
    if (view_) UnmapViewOfFile(view_);
  }
  volatile LONG* Word() const { return static_cast<volatile LONG*>(view_); }

 private:
  void* view_;
};

}  // namespace

ProcessCounter::~ProcessCounter() {
  if (mapping_) CloseHandle(mapping_);
}

void ProcessCounter::CountIn() {
  if (mapping_ != nullptr) return;
  // Opens the block when another process made it. A new block reads 0, so the first process
  // writes 1 by the same increment; two first processes cannot both write 1.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name_);
  if (mapping == nullptr) {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name_);
  }
  if (mapping == nullptr) return;
  mapping_ = mapping;
  CountView view(mapping_);
  if (view.Word()) InterlockedIncrement(view.Word());
}

long ProcessCounter::CountOut() {
  if (mapping_ == nullptr) return 0;
  CountView view(mapping_);
  if (!view.Word()) return 0;
  long left = InterlockedDecrement(view.Word());
  if (left <= 0) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
  return left;
}

long ReadProcessCount(const char* name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (mapping == nullptr) return -1;
  long count = -1;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(LONG))) {
    count = *static_cast<const volatile LONG*>(view);  // an aligned word reads whole
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return count;
}

}  // namespace kx
