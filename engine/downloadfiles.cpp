/*
 * Works out where a download's bytes go, how much is buffered and whether an earlier attempt can
 * go on. No state is kept and no file is touched. The caller brings the sizes, the stored record,
 * the time and the number, and acts on the answer.
 */
#include "engine/downloadfiles.h"

#include <cstdio>

namespace kx {
namespace {

constexpr uint32_t kSmallBuffer = 0x100000;   // 1 MiB
constexpr uint32_t kMiddleBuffer = 0x200000;  // 2 MiB
constexpr uint32_t kLargeBuffer = 0xA00000;   // 10 MiB
constexpr size_t kSuffixLength = sizeof(kTempSuffix) - 1;

}  // namespace

std::string TempPathFor(std::string_view finalPath) {
  std::string temp(finalPath);
  temp += kTempSuffix;
  return temp;
}

bool FinalPathOf(std::string_view tempPath, std::string* finalPath) {
  // The <= also refuses a path that is nothing but the suffix, so success never yields an empty
  // final path; on failure finalPath stays as it was.
  if (tempPath.size() <= kSuffixLength || tempPath.substr(tempPath.size() - kSuffixLength) != kTempSuffix) {
    return false;
  }
  finalPath->assign(tempPath.substr(0, tempPath.size() - kSuffixLength));
  return true;
}

uint32_t DownloadBufferCapacity(uint32_t fileSize) {
  if (fileSize <= kSmallBuffer) return kSmallBuffer;
  if (fileSize >= kLargeBuffer) return kLargeBuffer;
  return kMiddleBuffer;
}

BreakPoint ResolveBreakPoint(uint32_t fileSize, const DownloadRecord* record, int64_t tempLength) {
  BreakPoint start;
  start.remaining = fileSize;
  if (!record || tempLength < 0 || record->size != fileSize) return start;
  // Testing received first keeps the subtraction from wrapping.
  if (record->received > fileSize || record->remaining != fileSize - record->received) return start;
  start.resume = true;
  // With size 1000, 600 received, 400 remaining and a temporary file of 500 bytes, offset and
  // remaining both become 500.
  if (tempLength < static_cast<int64_t>(record->received)) {
    start.offset = static_cast<uint32_t>(tempLength);
  } else {
    start.offset = record->received;
  }
  start.remaining = fileSize - start.offset;
  return start;
}

}  // namespace kx

namespace kx {

std::string MakeOpenFolder(std::string_view tempFolder, const std::tm& local, int random) {
  char name[48];
  // The double modulo keeps a negative number within 0 to 999: -7 becomes 993.
  std::snprintf(name, sizeof name, "M%02d%02d%02d_%02d%02d%02d_%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ((random % 1000) + 1000) % 1000);
  std::string folder(tempFolder);
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name + "\\";
}

}  // namespace kx
