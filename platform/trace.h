// Diagnostic trace lines. Off by default: lines are discarded and nobody sees them; a developer
// or a test sets a sink to read them (a debug log, a console, a list).
#pragma once

#include <functional>
#include <string_view>

namespace kx {

using TraceSink = std::function<void(std::string_view line)>;

// Replaces the process's sink; an empty one turns tracing off. Safe from any thread. A sink
// may be called from any thread and must not throw.
void SetTraceSink(TraceSink sink);
// Whether a sink is set, so that a caller can skip building a line nobody reads.
bool TraceEnabled();
// Hands one line to the sink, if any. Never throws.
void Trace(std::string_view line) noexcept;

}  // namespace kx
