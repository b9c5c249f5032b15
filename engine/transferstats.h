// Progress and speed of the current transfer.
#pragma once

#include <cstdint>

namespace kx {

// Bytes per second moved since `startTick`, in 64 bits so that no count overflows; 0 when no
// time has passed. Ticks are milliseconds and may wrap.
uint32_t TransferSpeed(uint32_t bytesSinceStart, uint32_t startTick, uint32_t nowTick);
// offset / size in [0, 1]; a file of size 0 is complete.
double ProgressFraction(uint32_t offset, uint32_t size);
// The whole percent of the status texts, never above 100.
int ProgressPercent(uint32_t offset, uint32_t size);

}  // namespace kx
