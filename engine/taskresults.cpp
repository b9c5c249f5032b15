/*
 * Turns a task's result code into a string id, and that id into text, by a linear search of one
 * constant table. Success is answered before the search with id 0, which tells ResultText to load
 * nothing. A code that the table lacks falls back to the internal error text, so each failure has
 * something to show.
 */
#include "engine/taskresults.h"

#include "engine/disktask.h"
#include "platform/strings.h"

namespace kx {
namespace {

constexpr uint32_t kInternalErrorText = 23000;

struct ResultEntry {
  int32_t code;
  uint32_t textId;
};

constexpr ResultEntry kResultTexts[] = {
    {kTaskNoConnection, 23985},    {kTaskServicePaused, 23986},    {kTaskNotOnline, 23987},
    {kTaskNetworkFault, 23997},    {kTaskCreateFileFailed, 23988}, {kTaskTimedOut, 23989},
    {kTaskCreateDirFailed, 23990}, {kTaskItemBusy, 23991},         {kTaskNoSuchDir, 23992},
    {kTaskNoSuchFile, 23993},      {kTaskTempStreamFailed, 57720}, {kTaskUploadIncomplete, 57721},
    {kTaskCancelled, 23998},       {kTaskSendFailed, 23995},       {kTaskReceiveFailed, 23996},
    {kTaskNoDownloadRight, 23999},
};

}  // namespace

uint32_t ResultTextId(int32_t code) {
  if (code == kTaskOk) return 0;
  for (const ResultEntry& e : kResultTexts) {
    if (e.code == code) return e.textId;
  }
  return kInternalErrorText;
}

std::string ResultText(int32_t code) {
  const uint32_t id = ResultTextId(code);
  return id == 0 ? std::string() : LoadKxString(id);
}

}  // namespace kx
