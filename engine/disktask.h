// One queued or running disk operation of a task engine, with its types, flags, states and
// result codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

// Task types.
constexpr int32_t TASK_UPLOAD = 2;
constexpr int32_t TASK_DOWNLOAD = 3;
constexpr int32_t TASK_DELETE = 4;
constexpr int32_t TASK_MOVE = 5;
constexpr int32_t TASK_RENAME = 6;
constexpr int32_t TASK_REFRESH = 8;
constexpr int32_t TASK_MAKE_DIR = 9;
constexpr int32_t TASK_REMARK = 10;
constexpr int32_t TASK_KEEPALIVE = 11;
constexpr int32_t TASK_PLAY_ONLINE = 12;
constexpr int32_t TASK_SEND_MAIL = 13;
constexpr int32_t TASK_GET_SHARE_USERS = 14;
constexpr int32_t TASK_SET_SHARE_USERS = 15;
constexpr int32_t TASK_GET_SHARERS = 16;
constexpr int32_t TASK_LIST_SHARED = 17;
constexpr int32_t TASK_COPY_FROM_SHARE = 18;
constexpr int32_t TASK_DISK_PASSWORD = 20;
constexpr int32_t TASK_DOWNLOAD_LINK = 21;
constexpr int32_t TASK_LIST_FAVORITES = 22;
constexpr int32_t TASK_PUT_PORTRAIT = 23;
constexpr int32_t TASK_ACTIVATE_PORTRAIT = 24;

// Task flags.
constexpr uint32_t TASK_BY_KEY = 0x1;
constexpr uint32_t TASK_BY_PATH = 0x8;
constexpr uint32_t TASK_REPLACES = 0x10000;
constexpr uint32_t TASK_PANE_PENDING1 = 0x20000;  // the pane container's pending-item bookkeeping
constexpr uint32_t TASK_PANE_PENDING2 = 0x40000;
constexpr uint32_t TASK_PANE_PENDING3 = 0x80000;
constexpr uint32_t TASK_NO_CANCEL = 0x100000;
constexpr uint32_t TASK_DIR_ENTRY = 0x200000;
constexpr uint32_t TASK_DIR_DONE = 0x400000;
constexpr uint32_t TASK_LOCATED = 0x1000000;

// Task states.
constexpr int32_t kStateCreatingFile = 1;
constexpr int32_t kStateDeletingReplaced = 2;
constexpr int32_t kStateSending = 3;
constexpr int32_t kStateCreatingDir = 5;
constexpr int32_t kStateConnecting = 6;
constexpr int32_t kStateReceiving = 7;
constexpr int32_t kStateDownloadRequested = 8;
constexpr int32_t kStateRetrying = 9;
constexpr int32_t kStateOpening = 10;
constexpr int32_t kStateFinished = 255;

// Result codes of the engine (the service's own codes pass through unchanged).
constexpr int32_t kTaskOk = 0;
constexpr int32_t kTaskNoConnection = 1;
constexpr int32_t kTaskServicePaused = 2;
constexpr int32_t kTaskNotOnline = 3;
constexpr int32_t kTaskNetworkFault = 4;
constexpr int32_t kTaskCreateFileFailed = 5;
constexpr int32_t kTaskTimedOut = 6;
constexpr int32_t kTaskCreateDirFailed = 7;
constexpr int32_t kTaskItemBusy = 8;
constexpr int32_t kTaskNoSuchDir = 9;
constexpr int32_t kTaskNoSuchFile = 10;
constexpr int32_t kTaskTempStreamFailed = 12;
constexpr int32_t kTaskUploadIncomplete = 13;
constexpr int32_t kTaskCancelled = 14;
constexpr int32_t kTaskConnectionClosed = 15;
constexpr int32_t kTaskSendFailed = 16;
constexpr int32_t kTaskReceiveFailed = 17;
constexpr int32_t kTaskReplaceFailed = 19;
constexpr int32_t kTaskNoSpace = 20;
constexpr int32_t kTaskDailyCountReached = 21;
constexpr int32_t kTaskTooLarge = 22;
constexpr int32_t kTaskLocalFileUnreadable = 24;
// A name from the service that cannot become a local file name; nothing was written.
constexpr int32_t kTaskUnsafeLocalName = 25;
constexpr int32_t kTaskNoDownloadRight = 1052;

// A task that ends with the service's own code keeps it unchanged; the task's code is signed.
constexpr int32_t ServiceCode(uint32_t result) { return static_cast<int32_t>(result); }

// Retries: -1 marks a task that must not be retried.
constexpr int32_t kNoRetry = -1;

struct DiskTask {
  int32_t type = 0;
  uint32_t origin = 0;  // cookie of a host request; 0 for the user's own operations
  std::string path;
  std::string target;
  std::string text;
  std::string text2;
  int32_t state = 0;
  uint32_t flags = 0;
  int32_t result = 0;
  int32_t retries = 0;
  uint32_t firstNumber = 0;
  uint32_t secondNumber = 0;
  uint32_t offset = 0;
  uint32_t remaining = 0;
  std::vector<std::string> keys;
  std::vector<uint32_t> numbers;
  void* context = nullptr;      // per-type object, owned by the operation that made the task
  std::shared_ptr<void> owned;  // keeps `context` alive when the task itself owns it
  uint32_t startTick = 0;
  uint32_t bytesSinceStart = 0;

  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};

}  // namespace kx
