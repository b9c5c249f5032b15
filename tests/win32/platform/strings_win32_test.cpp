/*
 * Checks, on a system whose ANSI code page is 936, that resource strings and conversions give GBK
 * bytes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/strings.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

TEST(Win32Locale, AnsiCodePageIsChinese) { EXPECT_EQ(GetACP(), 936u); }

TEST(StringTableWin32, LoadsGbkBytesFromTheResource) {
  EXPECT_EQ(LoadKxString(57643), "\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC");  // 网络硬盘
  // An id with no string yields an empty result.
  EXPECT_EQ(LoadKxString(1), "");
}

TEST(TextCodecWin32, ConvertsBothWays) {
  EXPECT_EQ(Gbk("网络硬盘"), "\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC");
  EXPECT_EQ(Utf8("\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC"), "网络硬盘");
  std::string out;
  // The byte 0xFF cannot occur in UTF-8.
  EXPECT_FALSE(Utf8ToGbk("\xFF\xFE", &out));
}

}  // namespace
}  // namespace kx
