/*
 * Sends trace lines to one process-wide sink and formats their times.
 */
#include "protocol/trace.h"

#include <utility>

namespace kx {
namespace {

TraceSink& Sink() {
  static TraceSink sink;
  return sink;
}

}  // namespace

void SetProtocolTraceSink(TraceSink sink) { Sink() = std::move(sink); }

void ProtocolTrace(std::string_view line) {
  const TraceSink& sink = Sink();
  if (sink) sink(line);
}

std::string TraceSeconds(uint64_t ms) {
  // 1050 ms leaves 50, padded to "050", so the result is "1.050".
  std::string fraction = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

}  // namespace kx
