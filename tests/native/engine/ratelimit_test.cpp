// The speed limit's token bucket on a clock of the test's own.
#include "engine/ratelimit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kx {
namespace {

// Moves `total` bytes in the slices the bucket gives, waiting as it says; the ms it took.
uint64_t Transfer(RateLimit& limit, uint64_t total, uint32_t startMs) {
  uint32_t now = startMs;
  uint64_t elapsed = 0, sent = 0;
  while (sent < total) {
    if (const uint32_t wait = limit.WaitMs(now)) {
      now += wait;
      elapsed += wait;
      continue;
    }
    const uint64_t n = std::min<uint64_t>(limit.Slice(), total - sent);
    limit.Spend(n, now);
    sent += n;
  }
  return elapsed;
}

TEST(RateLimit, ATransferTakesItsSizeOverTheRateWithinOneSlice) {
  struct Case {
    uint64_t rate, total;
    uint32_t start;
  } cases[] = {
      {2u << 20, 20u << 20, 0},           // 20 MiB at 2 MiB/s: 10 s
      {512u << 10, 5u << 20, 1000},       // a small rate
      {10u << 20, 100u << 20, 0},         // a large one
      {1000, 50000, 0},                   // below the smallest slice
      {2u << 20, 20u << 20, 0xFFFFF000u}, // the tick count wraps on the way
  };
  for (const Case& c : cases) {
    RateLimit limit(c.rate);
    const double ideal = 1000.0 * static_cast<double>(c.total) / static_cast<double>(c.rate);
    const double slice = 1000.0 * limit.Slice() / static_cast<double>(c.rate);
    const double took = static_cast<double>(Transfer(limit, c.total, c.start));
    EXPECT_LE(took, ideal + 2) << c.rate;
    EXPECT_GE(took, ideal - slice - 2) << c.rate;
  }
}

TEST(RateLimit, APauseEarnsNoMoreThanOneSlice) {
  RateLimit limit(1u << 20);
  EXPECT_EQ(0u, Transfer(limit, limit.Slice(), 0)) << "the first slice goes at once";
  // Ten idle seconds, then a long transfer: only one slice goes without waiting.
  const uint64_t took = Transfer(limit, 4u << 20, 10000);
  EXPECT_GE(took, 1000.0 * ((4u << 20) - limit.Slice()) / (1u << 20) - 2);
  EXPECT_EQ(128u << 10, limit.Slice());
  EXPECT_EQ(4096u, RateLimit(100).Slice());
  EXPECT_EQ(4u << 20, RateLimit(1ull << 30).Slice());
}

TEST(RateLimit, RatesAreReadAsRcloneWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {{"10M", true, 10u << 20}, {"512k", true, 512u << 10}, {"512K", true, 512u << 10},
               {"1.5M", true, 3u << 19},  {"100", true, 100u << 10},  {"100B", true, 100},
               {"1G", true, 1u << 30},    {"off", true, 0},           {"0", true, 0},
               {"", false, 0},            {"M", false, 0},            {"-1M", false, 0},
               {"10MB", false, 0},        {"10x", false, 0},          {" 1M", false, 0},
               {"0.1B", false, 0}};
  for (const Case& c : cases) {
    uint64_t bytes = 99;
    EXPECT_EQ(c.ok, ParseRate(c.text, &bytes)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.bytes, bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace kx
