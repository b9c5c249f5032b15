/*
 * Maps an upload result code to a string id through a fixed switch and loads that string; a code
 * without its own case, negative ones included, gets the general failure text.
 */
#include "plugin/resulttext.h"

#include "platform/strings.h"

namespace kx {

uint32_t UploadResultStringId(int32_t code) {
  switch (code) {
    case 0:
      return 57827;  // 文件成功上传！
    case 14:
      return 57829;  // 上传任务取消！
    case 19:
      return 57828;  // 覆盖上传的删除原文件错误！
    case 20:
      return 23978;  // 剩余空间不足
    case 21:
      return 23979;  // 今天上传的文件数超过了限制
    case 22:
      return 23980;  // 上传的文件过大
    default:
      return 57830;  // 上传失败
  }
}

std::string UploadResultText(int32_t code) { return LoadKxString(UploadResultStringId(code)); }

}  // namespace kx
