// Counts the bytes the program holds through operator new, and the most it held since the last
// reset: memory figures that do not depend on the allocator or the machine. Link
// alloc_peak.cpp into one test program only; under the sanitizers it counts nothing.
#pragma once

#include <cstddef>

namespace kx::test {

bool AllocCounting();
void ResetAllocPeak();
// Bytes held at the peak since the reset, above what was held at the reset.
size_t AllocPeakSinceReset();

}  // namespace kx::test
