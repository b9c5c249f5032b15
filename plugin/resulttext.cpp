#include "plugin/resulttext.h"

#include "kx_string_ids.h"
#include "platform/strings.h"

namespace kx {

uint32_t UploadResultStringId(int32_t code) {
  switch (code) {
    case 0:
      return kIdsResultUploadDone;  // 文件成功上传！
    case 14:
      return kIdsResultUploadCancelled;  // 上传任务取消！
    case 19:
      return kIdsResultReplaceFailed;  // 覆盖上传的删除原文件错误！
    case 20:
      return kIdsRefusedNoSpace;  // 剩余空间不足
    case 21:
      return kIdsRefusedDailyCount;  // 今天上传的文件数超过了限制
    case 22:
      return kIdsRefusedTooLarge;  // 上传的文件过大
    default:
      return kIdsResultUploadFailed;  // 上传失败
  }
}

std::string UploadResultText(int32_t code) { return LoadKxString(UploadResultStringId(code)); }

}  // namespace kx
