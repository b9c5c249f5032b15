#include "engine/retrypolicy.h"

#include <algorithm>

#include "engine/disktask.h"
#include "kx_string_ids.h"
#include "protocol/results.h"

namespace kx {

bool IsRetryableFailure(int32_t type, int32_t code) {
  if (type == TASK_UPLOAD) {
    switch (code) {
      case kTaskCancelled:
      case kTaskReplaceFailed:
      case kTaskNoSpace:
      case kTaskDailyCountReached:
      case kTaskTooLarge:
      case ServiceCode(kResultCreateFailed):
        return false;
      default:
        return true;
    }
  }
  if (type == TASK_DOWNLOAD) {
    // A temporary file that cannot take the data (a full disk) fails again at once, while the
    // chunks received before each write would reset the count without end.
    // Nor does a file that left the tree come back by trying again.
    return code != kTaskCancelled && code != kTaskLocalFileUnreadable && code != kTaskUnsafeLocalName &&
           code != kTaskTempStreamFailed && code != kTaskNoSuchFile;
  }
  return false;
}

RetryDecision DecideRetry(int32_t type, int32_t code, int32_t* retries, int32_t maxRetries) {
  RetryDecision d;
  if (*retries == kNoRetry || !IsRetryableFailure(type, code)) {
    d.countFailure = true;
    return d;
  }
  ++*retries;
  d.retry = *retries <= maxRetries;
  d.countFailure = !d.retry;
  return d;
}

uint32_t RetryDelayMs(int32_t attempt) {
  constexpr uint32_t kFirst = 1000;
  constexpr uint32_t kLongest = 60000;
  if (attempt <= 1) return kFirst;
  if (attempt > 7) return kLongest;
  return std::min(kLongest, kFirst << (attempt - 1));
}

int32_t MapCreateLimit(uint32_t serviceCode) {
  switch (serviceCode) {
    case kResultNoSpace:
      return kTaskNoSpace;
    case kResultDailyLimit:
      return kTaskDailyCountReached;
    case kResultTooLarge:
    case kResultAdvancedOnly:
      return kTaskTooLarge;
    default:
      break;
  }
  return ServiceCode(serviceCode);
}

uint32_t CreateLimitTitle(uint32_t serviceCode) {
  switch (serviceCode) {
    case kResultNoSpace:
      return kIdsRefusedNoSpace;
    case kResultDailyLimit:
      return kIdsRefusedDailyCount;
    case kResultTooLarge:
      return kIdsRefusedTooLarge;
    case kResultAdvancedOnly:
      return kIdsAdvancedOnly;
    default:
      break;
  }
  return 0;
}

}  // namespace kx
