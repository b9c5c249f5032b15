/*
 * Finds a result code's string id by a linear search of one constant table, then loads the text
 * for that id. Success never reaches the table: it gives id 0, which the text lookup turns into an
 * empty string.
 */
#include "engine/taskresults.h"

#include "engine/disktask.h"
#include "kx_string_ids.h"
#include "platform/strings.h"

namespace kx {
namespace {

struct ResultEntry {
  int32_t code;
  uint32_t textId;
};

// A code without a row here ends as kIdsInternalError, so a new code needs a row to get its own
// text. If a code stood here twice, the first row would win.
constexpr ResultEntry kResultTexts[] = {
    {kTaskNoConnection, kIdsResultNoConnection},
    {kTaskServicePaused, kIdsResultServicePaused},
    {kTaskNotOnline, kIdsResultNotOnline},
    {kTaskNetworkFault, kIdsResultNetworkFault},
    {kTaskCreateFileFailed, kIdsResultCreateFileFailed},
    {kTaskTimedOut, kIdsResultTimedOut},
    {kTaskCreateDirFailed, kIdsResultCreateDirFailed},
    {kTaskItemBusy, kIdsResultItemBusy},
    {kTaskNoSuchDir, kIdsResultNoSuchDir},
    {kTaskNoSuchFile, kIdsResultNoSuchFile},
    {kTaskTempStreamFailed, kIdsResultTempStreamFailed},
    {kTaskUploadIncomplete, kIdsResultUploadIncomplete},
    {kTaskCancelled, kIdsResultCancelled},
    {kTaskSendFailed, kIdsResultSendFailed},
    {kTaskReceiveFailed, kIdsResultReceiveFailed},
    {kTaskNoDownloadRight, kIdsResultNoDownloadRight},
};

}  // namespace

uint32_t ResultTextId(int32_t code) {
  if (code == kTaskOk) return 0;
  for (const ResultEntry& e : kResultTexts) {
    if (e.code == code) return e.textId;
  }
  return kIdsInternalError;
}

std::string ResultText(int32_t code) {
  const uint32_t id = ResultTextId(code);
  return id == 0 ? std::string() : LoadKxString(id);
}

}  // namespace kx
