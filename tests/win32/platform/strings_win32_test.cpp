#include <windows.h>

#include <gtest/gtest.h>

#include "platform/strings.h"
#include "platform/strings_table.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

TEST(Win32Locale, AnsiCodePageIsChinese) { EXPECT_EQ(GetACP(), 936u); }

TEST(StringTableWin32, LoadsGbkBytesFromTheResource) {
  EXPECT_EQ(LoadKxString(57643), "\xCD\xF8\xC2\xE7\xD3\xB2\xC5\xCC");  // 网络硬盘
  // An id with no string yields an empty result.
  EXPECT_EQ(LoadKxString(1), "");
}

// The resource compiler reads escapes of its own: a text with a backslash, a quote or a line
// break must come out of the resource as the native table has it.
TEST(StringTableWin32, EveryResourceTextIsTheSourceText) {
  ASSERT_GT(kStringTableSize, 0u);
  for (size_t i = 0; i < kStringTableSize; ++i) {
    EXPECT_EQ(LoadKxString(kStringTable[i].id), Gbk(kStringTable[i].utf8)) << kStringTable[i].id;
  }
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
