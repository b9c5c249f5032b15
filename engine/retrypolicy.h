// When a failed upload or download is tried again, and the account limits a reply can name.
#pragma once

#include <cstdint>

namespace kx {

constexpr int32_t kMaxTransferRetries = 3;

// Uploads: all but 14, 19, 20, 21, 22 and 1029; downloads: all but 14, 24, a temporary file
// that does not take the data (12), a file gone from the tree (10) and an unsafe local name. Other task types are never retried.
bool IsRetryableFailure(int32_t type, int32_t code);

struct RetryDecision {
  bool retry = false;         // queue a new attempt at the head
  bool countFailure = false;  // the batch counts one failed transfer
};
// Counts the failed attempt in `retries` (a task marked -1 is never retried). A retry is
// allowed while the count stays below 4, so three retries follow each chunk that got through.
RetryDecision DecideRetry(int32_t type, int32_t code, int32_t* retries, int32_t maxRetries = kMaxTransferRetries);
// How long the engine waits before retry number `attempt` (1, 2, ...): 1 s, doubled for each
// further attempt up to a minute, so that a service restarting for a few seconds is waited out.
uint32_t RetryDelayMs(int32_t attempt);

// The service's account-limit codes on creating an item, mapped to the engine's codes (20
// no space, 21 daily count, 22 too large or advanced users only); other codes unchanged.
int32_t MapCreateLimit(uint32_t serviceCode);
// The title of the payment page for a mapped limit; 0 when the code is no account limit.
uint32_t CreateLimitTitle(uint32_t serviceCode);

}  // namespace kx
