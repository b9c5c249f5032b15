#include "engine/retrypolicy.h"

#include <gtest/gtest.h>

#include "engine/disktask.h"

namespace kx {
namespace {

// The same code can differ by direction: kTaskNoSpace ends an upload but lets a download try
// again, and an unreadable local file is the reverse. Renaming and making a folder are not retried
// even after a time-out or a closed connection.
TEST(RetryPolicy, RetryableCodesByType) {
  const struct {
    int32_t type, code;
    bool retryable;
  } cases[] = {
      {TASK_UPLOAD, kTaskTimedOut, true},
      {TASK_UPLOAD, kTaskConnectionClosed, true},
      {TASK_UPLOAD, kTaskSendFailed, true},
      {TASK_UPLOAD, 1013, true},
      {TASK_UPLOAD, kTaskCancelled, false},
      {TASK_UPLOAD, kTaskReplaceFailed, false},
      {TASK_UPLOAD, kTaskNoSpace, false},
      {TASK_UPLOAD, kTaskDailyCountReached, false},
      {TASK_UPLOAD, kTaskTooLarge, false},
      {TASK_UPLOAD, 1029, false},
      {TASK_UPLOAD, kTaskLocalFileUnreadable, true},
      {TASK_UPLOAD, kTaskTempStreamFailed, true},
      {TASK_UPLOAD, kTaskNoSuchFile, true},
      {TASK_DOWNLOAD, kTaskTempStreamFailed, false},  // a full disk stays full
      {TASK_DOWNLOAD, kTaskNoSuchFile, false},        // the file left the tree
      {TASK_DOWNLOAD, kTaskTimedOut, true},
      {TASK_DOWNLOAD, kTaskReceiveFailed, true},
      {TASK_DOWNLOAD, kTaskNoSpace, true},
      {TASK_DOWNLOAD, kTaskCancelled, false},
      {TASK_DOWNLOAD, kTaskLocalFileUnreadable, false},
      {TASK_DOWNLOAD, kTaskUnsafeLocalName, false},
      {TASK_RENAME, kTaskTimedOut, false},
      {TASK_MAKE_DIR, kTaskConnectionClosed, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRetryableFailure(c.type, c.code), c.retryable) << c.type << " " << c.code;
}

TEST(RetryPolicy, FourFailuresInARowEndTheTransferAndProgressRestoresTheRetries) {
  int32_t retries = 0;
  // Three retries are granted, and countFailure stays false through them, so the failure is
  // counted once, when the fourth call gives up.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const RetryDecision d = DecideRetry(TASK_UPLOAD, kTaskTimedOut, &retries);
    EXPECT_TRUE(d.retry) << attempt;
    EXPECT_FALSE(d.countFailure) << attempt;
  }
  RetryDecision last = DecideRetry(TASK_UPLOAD, kTaskTimedOut, &retries);
  EXPECT_FALSE(last.retry);
  EXPECT_TRUE(last.countFailure);

  // The caller resets the counter; DecideRetry sees no progress by itself.
  retries = 0;  // a chunk got through
  EXPECT_TRUE(DecideRetry(TASK_DOWNLOAD, kTaskConnectionClosed, &retries).retry);

  // kNoRetry in the counter switches retries off for a code that would otherwise get them, and
  // must come back unchanged so that it holds for later failures too.
  int32_t never = kNoRetry;
  last = DecideRetry(TASK_DOWNLOAD, kTaskTimedOut, &never);
  EXPECT_FALSE(last.retry);
  EXPECT_TRUE(last.countFailure);
  EXPECT_EQ(never, kNoRetry);

  retries = 0;
  last = DecideRetry(TASK_UPLOAD, kTaskCancelled, &retries);
  EXPECT_FALSE(last.retry);
  EXPECT_TRUE(last.countFailure);
  EXPECT_EQ(retries, 0) << "a failure that is never retried does not count as an attempt";
}

TEST(RetryPolicy, EachRetryWaitsTwiceAsLongAsTheOneBeforeUpToAMinute) {
  const struct {
    int32_t attempt;
    uint32_t ms;
  } cases[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {6, 32000}, {7, 60000}, {40, 60000}};
  for (const auto& c : cases) EXPECT_EQ(RetryDelayMs(c.attempt), c.ms) << c.attempt;
}

TEST(RetryPolicy, AGivenNumberOfRetriesReplacesTheDefault) {
  for (int32_t most : {0, 1, 5}) {
    int32_t retries = 0;
    int32_t allowed = 0;
    while (DecideRetry(TASK_DOWNLOAD, kTaskNetworkFault, &retries, most).retry) ++allowed;
    EXPECT_EQ(allowed, most);
  }
}

// 1046 and 1048 share a task code but have different titles, so the title has to be looked up by
// service code, before that is mapped. Codes that are no limit pass through unchanged with title
// 0.
TEST(RetryPolicy, AccountLimitsOnCreate) {
  const struct {
    uint32_t service;
    int32_t code;
    uint32_t title;
  } cases[] = {
      {1044, kTaskNoSpace, 23978},
      {1045, kTaskDailyCountReached, 23979},
      {1046, kTaskTooLarge, 23980},
      {1048, kTaskTooLarge, 57719},
      {1029, 1029, 0},
      {1006, 1006, 0},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapCreateLimit(c.service), c.code) << c.service;
    EXPECT_EQ(CreateLimitTitle(c.service), c.title) << c.service;
  }
}

}  // namespace
}  // namespace kx
