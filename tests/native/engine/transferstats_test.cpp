/*
 * Checks transfer speed and progress arithmetic on 32-bit counts, mainly where it could divide by
 * zero, wrap or overflow.
 */
#include "engine/transferstats.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(TransferSpeed, BytesPerSecondOverTheElapsedTicks) {
  const struct {
    uint32_t bytes, start, now, speed;
  } cases[] = {
      {4096, 1000, 2000, 4096},
      {4096, 1000, 1500, 8192},
      {4096, 1000, 1000, 0},  // no time passed
      {0, 0, 10, 0},
      // Regression: bytes × 1000 went past 32 bits from 4 MiB on.
      {256u << 20, 0, 2000, 128u << 20},
      // The tick count wraps after 49 days.
      {1000, 0xFFFFFF00u, 0x000002E8u, 1000},
  };
  // In the wrapping row the unsigned difference 0x2E8 - 0xFFFFFF00 is 1000 ticks, so 1000 bytes
  // give 1000 per second.
  for (const auto& c : cases) EXPECT_EQ(TransferSpeed(c.bytes, c.start, c.now), c.speed) << c.bytes << " " << c.now;
  EXPECT_EQ(TransferSpeed(0xFFFFFFFFu, 0, 1), 0xFFFFFFFFu) << "capped, not wrapped";
}

TEST(TransferProgress, FractionAndPercentStayInRange) {
  EXPECT_DOUBLE_EQ(ProgressFraction(0, 100), 0.0);
  EXPECT_DOUBLE_EQ(ProgressFraction(25, 100), 0.25);
  EXPECT_DOUBLE_EQ(ProgressFraction(100, 100), 1.0);
  EXPECT_DOUBLE_EQ(ProgressFraction(0, 0), 1.0) << "an empty file is complete, not NaN";
  EXPECT_EQ(ProgressPercent(3u << 20, 5u << 20), 60);
  // The fraction is cut, not rounded: one byte short of the end still reads 99.
  EXPECT_EQ(ProgressPercent(0xFFFFFFFEu, 0xFFFFFFFFu), 99) << "no overflow in offset × 100";
  EXPECT_EQ(ProgressPercent(7, 0), 100);
}

}  // namespace
}  // namespace kx
