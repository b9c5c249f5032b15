// Diagnostic trace lines of the protocol client. They are discarded unless a debug log
// installs a sink; no caller ever passes a signature, key, digest or password.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kx {

using TraceSink = std::function<void(std::string_view line)>;

// Replaces the process-wide sink; an empty one discards. Set it before the UI loop runs.
void SetProtocolTraceSink(TraceSink sink);
void ProtocolTrace(std::string_view line);

// Milliseconds as seconds with three decimals ("1.250").
std::string TraceSeconds(uint64_t ms);

}  // namespace kx
