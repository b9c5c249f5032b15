/*
 * Replaces the global operator new and delete so that a running total and its peak follow the
 * blocks the program holds. Take stores the size in front of the block, and Give reads it back to
 * lower the total. ResetAllocPeak makes the current total the base from which AllocPeakSinceReset
 * measures. The counters are atomic because blocks may come and go on several threads.
 */
#include "tests/support/alloc_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_ALLOC_COUNTING 0
#else
#define KX_ALLOC_COUNTING 1
#endif

namespace kx::test {
namespace {

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> base{0};

}  // namespace

bool AllocCounting() { return KX_ALLOC_COUNTING != 0; }

void ResetAllocPeak() {
  base = held.load();
  peak = held.load();
}

size_t AllocPeakSinceReset() {
  const size_t p = peak.load(), b = base.load();
  return p > b ? p - b : 0;
}

#if KX_ALLOC_COUNTING
namespace {

// Each block carries its size in front of it.
constexpr size_t kHead = alignof(std::max_align_t);

void* Take(size_t n) {
  void* raw = std::malloc(n + kHead);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(raw) = n;
  const size_t now = held.fetch_add(n) + n;
  size_t seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(raw) + kHead;
}

void Give(void* p) {
  if (p == nullptr) return;
  // The pointer handed out lies kHead bytes past the one malloc returned, and free needs the
  // latter.
  void* raw = static_cast<char*>(p) - kHead;
  held.fetch_sub(*static_cast<size_t*>(raw));
  std::free(raw);
}

}  // namespace
#endif

}  // namespace kx::test

#if KX_ALLOC_COUNTING
void* operator new(size_t n) { return kx::test::Take(n); }
void* operator new[](size_t n) { return kx::test::Take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return kx::test::Take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return kx::test::Take(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { kx::test::Give(p); }
void operator delete[](void* p) noexcept { kx::test::Give(p); }
void operator delete(void* p, size_t) noexcept { kx::test::Give(p); }
void operator delete[](void* p, size_t) noexcept { kx::test::Give(p); }
#endif
