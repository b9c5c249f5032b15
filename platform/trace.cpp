#include "platform/trace.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace kx {
namespace {

std::mutex g_lock;
std::shared_ptr<const TraceSink> g_sink;  // guarded by g_lock
std::atomic<bool> g_enabled{false};

}  // namespace

void SetTraceSink(TraceSink sink) {
  std::shared_ptr<const TraceSink> next;
  if (sink) next = std::make_shared<const TraceSink>(std::move(sink));
  std::shared_ptr<const TraceSink> old;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    old = std::move(g_sink);
    g_sink = std::move(next);
    g_enabled.store(g_sink != nullptr, std::memory_order_release);
  }
}  // the old sink is freed here, outside the lock

bool TraceEnabled() { return g_enabled.load(std::memory_order_acquire); }

void Trace(std::string_view line) noexcept {
  if (!TraceEnabled()) return;
  std::shared_ptr<const TraceSink> sink;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    sink = g_sink;
  }
  // Called outside the lock, so that a sink may trace or replace itself.
  if (!sink) return;
  try {
    (*sink)(line);
  } catch (...) {
  }
}

}  // namespace kx
