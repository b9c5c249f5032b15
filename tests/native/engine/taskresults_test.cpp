/*
 * Checks how a task's numeric result is turned into display text: a table pairs codes with
 * literals, which Gbk converts before the comparison, and success is tested apart because its text
 * is empty.
 */
#include "engine/taskresults.h"

#include <gtest/gtest.h>

#include "engine/disktask.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

TEST(TaskResults, EachCodeHasItsTextAndTheRestReadInternalError) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {1, "无法连接服务器"},
      {2, "服务暂停"},
      {3, "Kx不在线"},
      {4, "网络故障"},
      {5, "创建文件请求失败"},
      {6, "操作超时"},
      {7, "创建目录请求失败"},
      {8, "文件或目录正在操作中"},
      {9, "访问不存在目录失败"},
      {10, "访问不存在文件失败"},
      {12, "创建临时数据流失败"},
      {13, "文件还未上传完"},
      {14, "取消操作"},
      {16, "发送请求失败"},
      {17, "接收数据失败"},
      {1052, "无下载权限"},
      // Codes with messages of their own in the completion step still read "内部错误" in the list.
      {11, "内部错误"},
      {15, "内部错误"},
      {19, "内部错误"},
      {20, "内部错误"},
      {22, "内部错误"},
      {24, "内部错误"},
      {kTaskUnsafeLocalName, "内部错误"},
      {1029, "内部错误"},
      {1044, "内部错误"},
      {-1, "内部错误"},
  };
  // The code is streamed so that a failing row names itself, and EXPECT lets the remaining rows
  // run.
  for (const auto& c : cases) EXPECT_EQ(ResultText(c.code), Gbk(c.text)) << c.code;
}

TEST(TaskResults, SuccessHasNoText) {
  EXPECT_EQ(ResultTextId(kTaskOk), 0u);
  EXPECT_EQ(ResultText(kTaskOk), "");
}

}  // namespace
}  // namespace kx
