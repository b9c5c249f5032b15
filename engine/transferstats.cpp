/*
 * Plain arithmetic on byte counts and ticks, with zero divisors answered before dividing.
 */
#include "engine/transferstats.h"

namespace kx {

uint32_t TransferSpeed(uint32_t bytesSinceStart, uint32_t startTick, uint32_t nowTick) {
  // Unsigned subtraction survives a wrap: from 0xFFFFFF00 to 0x00000100 gives 512.
  const uint32_t elapsed = nowTick - startTick;
  if (elapsed == 0) return 0;
  const uint64_t speed = static_cast<uint64_t>(bytesSinceStart) * 1000u / elapsed;
  return speed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(speed);
}

double ProgressFraction(uint32_t offset, uint32_t size) {
  if (size == 0 || offset >= size) return 1.0;
  return static_cast<double>(offset) / static_cast<double>(size);
}

int ProgressPercent(uint32_t offset, uint32_t size) {
  if (size == 0 || offset >= size) return 100;
  // Rounds down, so 999 of 1000 gives 99.
  return static_cast<int>(static_cast<uint64_t>(offset) * 100u / size);
}

}  // namespace kx
