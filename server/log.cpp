/*
 * Filters, formats and prints diagnostic lines for several threads. Log drops a message below the
 * threshold before formatting it, builds the text in local buffers and holds the mutex only while
 * printing, so lines do not mix.
 */
#include "server/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace kx::server {
namespace {

// Atomic because Log reads it without taking the mutex.
std::atomic<int> gLevel{static_cast<int>(LogLevel::kInfo)};
std::mutex gMutex;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kError:
      return "error";
  }
  return "?";
}

}  // namespace

void SetLogLevel(LogLevel level) { gLevel = static_cast<int>(level); }

bool ParseLogLevel(const char* text, LogLevel* level) {
  for (LogLevel l : {LogLevel::kDebug, LogLevel::kInfo, LogLevel::kWarning, LogLevel::kError}) {
    if (std::strcmp(text, LevelName(l)) == 0) {
      *level = l;
      return true;
    }
  }
  return false;
}

void Log(LogLevel level, const char* format, ...) {
  if (static_cast<int>(level) < gLevel) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 bytes is cut off, and the buffer stays terminated.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Control characters from peers must not forge extra log lines.
  for (char* p = text; *p; ++p) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and GBK or
    // UTF-8 text would turn into question marks.
    if (static_cast<unsigned char>(*p) < 0x20) *p = '?';
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::lock_guard<std::mutex> lock(gMutex);
  std::fprintf(stderr, "%s kxdiskd %s: %s\n", stamp, LevelName(level), text);
  std::fflush(stderr);
}

}  // namespace kx::server
