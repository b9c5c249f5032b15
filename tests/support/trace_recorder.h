// Collects trace lines while it lives; tracing is off again afterwards.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trace.h"

namespace kx {

class TraceRecorder {
 public:
  TraceRecorder() {
    SetTraceSink([this](std::string_view line) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.emplace_back(line);
    });
  }
  ~TraceRecorder() { SetTraceSink(nullptr); }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // The first line that contains `part`, or empty.
  std::string Find(std::string_view part) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& line : lines_) {
      if (line.find(part) != std::string::npos) return line;
    }
    return std::string();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace kx
