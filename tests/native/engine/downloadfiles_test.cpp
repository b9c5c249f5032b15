/*
 * Checks the rules a download follows for its local files: the temporary name and its way back,
 * the folder for opened files, the buffer size and the point where a broken download goes on. All
 * are plain functions of their arguments, so no file, server or clock is needed; lengths and times
 * are passed in as numbers.
 */
#include "engine/downloadfiles.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(DownloadTempName, AddsAndStripsTheSuffix) {
  EXPECT_EQ(TempPathFor("C:\\down\\a.txt"), "C:\\down\\a.txt.kxt");
  std::string final;
  ASSERT_TRUE(FinalPathOf("C:\\down\\a.txt.kxt", &final));
  EXPECT_EQ(final, "C:\\down\\a.txt");
  // The temporary name here is "x.kxt.kxt", and stripping it once gives back a file whose own name
  // ends in the suffix.
  ASSERT_TRUE(FinalPathOf(TempPathFor("x.kxt"), &final));
  EXPECT_EQ(final, "x.kxt") << "only the last suffix goes";
  // The marker shows that a refused name leaves the output argument untouched. The suffix match is
  // case-sensitive.
  final = "kept";
  EXPECT_FALSE(FinalPathOf("a.txt", &final));
  EXPECT_FALSE(FinalPathOf(".kxt", &final)) << "nothing would be left";
  EXPECT_FALSE(FinalPathOf("a.KXT", &final));
  EXPECT_EQ(final, "kept");
}

TEST(DownloadOpenFolder, NamedByTheLocalTimeAndANumber) {
  std::tm t = {};
  // std::tm counts years from 1900 and months from 0, so 127 and 0 print as 202701. The number is
  // padded to three digits, and a trailing backslash on the base folder is not doubled.
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(MakeOpenFolder("C:\\kx\\10001\\Temp", t, 42), "C:\\kx\\10001\\Temp\\M20270102_090507_042\\");
  EXPECT_EQ(MakeOpenFolder("C:\\Temp\\", t, 999), "C:\\Temp\\M20270102_090507_999\\");
}

// The two thresholds fall on different sides: exactly 1 MiB still gets the smaller buffer, while
// exactly 10 MiB already gets the larger one.
TEST(DownloadBuffer, CapacityBySize) {
  const struct {
    uint32_t size, capacity;
  } cases[] = {
      {0, 1048576},        {1048576, 1048576},   {1048577, 2097152},    {2u << 20, 2097152},
      {10485759, 2097152}, {10485760, 10485760}, {11u << 20, 10485760}, {0xFFFFFFFFu, 10485760},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadBufferCapacity(c.size), c.capacity) << c.size;
}

TEST(DownloadBreakPoint, FromTheRecordOrTheFileOrFromZero) {
  constexpr uint32_t k5M = 5u << 20;
  constexpr uint32_t k3M = 3u << 20;
  // The three numbers are the full size, the bytes received and the bytes remaining; the last two
  // must add up to the first.
  const DownloadRecord broken{k5M, k3M, k5M - k3M};
  const DownloadRecord otherSize{4u << 20, k3M, (4u << 20) - k3M};
  const DownloadRecord notAddingUp{k5M, k3M, 7};
  const DownloadRecord pastTheEnd{k5M, k5M + 1, 0};
  // A usable record resumes at the smaller of its received count and the file's length: 1000 bytes
  // on disk beat 3 MiB on record, and 4096 surplus bytes are ignored. An emptied file still
  // resumes, at 0, whereas a length of -1 starts afresh. Offset and remaining add up to the size
  // in every case.
  const struct {
    const char* what;
    const DownloadRecord* record;
    int64_t tempLength;
    bool resume;
    uint32_t offset, remaining;
  } cases[] = {
      {"no record", nullptr, k3M, false, 0, k5M},
      {"record and file agree", &broken, k3M, true, k3M, k5M - k3M},
      {"file shortened by hand", &broken, 1000, true, 1000, k5M - 1000},
      {"file emptied", &broken, 0, true, 0, k5M},
      {"file longer than the record", &broken, k3M + 4096, true, k3M, k5M - k3M},
      {"temporary file cannot be opened", &broken, -1, false, 0, k5M},
      {"file replaced on the server", &otherSize, k3M, false, 0, k5M},
      {"record that does not add up", &notAddingUp, k3M, false, 0, k5M},
      {"received past the size", &pastTheEnd, k5M, false, 0, k5M},
  };
  for (const auto& c : cases) {
    const BreakPoint b = ResolveBreakPoint(k5M, c.record, c.tempLength);
    EXPECT_EQ(b.resume, c.resume) << c.what;
    EXPECT_EQ(b.offset, c.offset) << c.what;
    EXPECT_EQ(b.remaining, c.remaining) << c.what;
  }
}

}  // namespace
}  // namespace kx
