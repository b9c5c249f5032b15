// The progress line: its fields, their rounding, and how it narrows to the terminal.
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace kx::cli {
namespace {

// Sizes step up by factors of 1024 with one decimal, except plain bytes, which stay whole: 1536 /
// 1024 gives "1.5 KiB". Durations round to whole seconds and show hours only when there are some.
TEST(KxdiskProgress, SizesAndDurationsRoundAsPeopleReadThem) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // 1048575 is one byte short of 1 MiB. Dividing by 1024 once gives 1023.999, which one decimal
  // would show as "1024.0 KiB", so a value that rounds up to 1024 has to move on to the next unit.
  const Case sizes[] = {{0, "0 B"},
                        {1023, "1023 B"},
                        {1024, "1.0 KiB"},
                        {1536, "1.5 KiB"},
                        {1048575, "1.0 MiB"},
                        {64ull << 20, "64.0 MiB"},
                        {(3ull << 30) + (1ull << 29), "3.5 GiB"},
                        {5ull << 40, "5.0 TiB"}};
  for (const Case& c : sizes) EXPECT_EQ(c.text, ByteCountText(c.bytes)) << c.bytes;

  struct Span {
    double seconds;
    const char* text;
  };
  // Rounding comes before the split into minutes and seconds, so 59.6 carries to "1:00" and never
  // shows as "0:60". 3723 is 3600 + 2 * 60 + 3. A negative or absurdly long time gives the
  // placeholder.
  const Span spans[] = {{0, "0:00"},       {5.4, "0:05"}, {59.6, "1:00"}, {754, "12:34"},
                        {3723, "1:02:03"}, {-1, "--:--"}, {1e12, "--:--"}};
  for (const Span& s : spans) EXPECT_EQ(s.text, DurationText(s.seconds)) << s.seconds;
}

TEST(KxdiskProgress, TheLineShowsFilePercentSpeedBytesAndTimeLeft) {
  ProgressSample s;
  s.name = "a.bin";
  s.done = 16ull << 20;
  s.total = 64ull << 20;
  s.bytesPerSecond = 4ull << 20;
  // 48 MiB are left at 4 MiB/s, hence 12 seconds. The percentage is padded to three digits, so the
  // fields after it do not shift between 25% and 100%.
  EXPECT_EQ("a.bin   25%  4.0 MiB/s  16.0 MiB of 64.0 MiB  0:12 left", FormatProgressLine(s, 80));

  // Without a speed there is nothing to divide by, so both the speed and the time left fall back
  // to placeholders.
  s.bytesPerSecond = 0;
  EXPECT_EQ("a.bin   25%  -- B/s  16.0 MiB of 64.0 MiB  --:-- left", FormatProgressLine(s, 80));

  s.done = s.total - 1;  // not finished: never 100%
  s.bytesPerSecond = 1;
  EXPECT_EQ(0u, FormatProgressLine(s, 80).find("a.bin   99%"));
  s.done = s.total + 5;  // more than announced reads as done
  EXPECT_EQ(0u, FormatProgressLine(s, 80).find("a.bin  100%  1 B/s  64.0 MiB of 64.0 MiB  0:00 left"));

  // A total of zero counts as complete: an empty file reads 100% rather than dividing by zero.
  ProgressSample empty;
  empty.name = "empty";
  EXPECT_EQ("empty  100%  -- B/s  0 B of 0 B  --:-- left", FormatProgressLine(empty, 80));
}

TEST(KxdiskProgress, ANarrowTerminalShortensTheNameThenDropsFields) {
  ProgressSample s;
  s.name = "我的文档里很长的名字.txt";
  s.done = 1 << 20;
  s.total = 2 << 20;
  s.bytesPerSecond = 1 << 20;
  EXPECT_EQ(20 + 4, TextColumns(s.name)) << "CJK characters take two columns";
  for (int columns : {100, 60, 45, 30, 20, 12}) {
    const std::string line = FormatProgressLine(s, columns);
    EXPECT_LE(TextColumns(line), columns) << line;
    EXPECT_NE(std::string::npos, line.find(" 50%")) << line;
  }
  // The other fields take 48 columns, leaving 12 for the name. The ellipsis, three wide characters
  // and ".txt" make 11; one more wide character would need 13.
  EXPECT_EQ("…的名字.txt   50%  1.0 MiB/s  1.0 MiB of 2.0 MiB  0:01 left", FormatProgressLine(s, 60));
  // Below 8 columns for the name, the byte counts go, then speed and time.
  EXPECT_EQ("我的文档里很长的名字.txt   50%  1.0 MiB/s  0:01 left", FormatProgressLine(s, 54));
  // Only the percentage is left beside the name. It takes 6 columns with its spacing, so the name
  // has 14 and uses 13.
  EXPECT_EQ("…长的名字.txt   50%", FormatProgressLine(s, 20));
  // With no field left to drop, the name may shrink below 8 columns: 10 - 6 leaves 4, just enough
  // for the ellipsis and "txt".
  EXPECT_EQ("…txt   50%", FormatProgressLine(s, 10));
}

TEST(KxdiskProgress, TheCommandsLineCountsFilesAndBytesOfTheWholeCommandAndItsTime) {
  ProgressSample file;
  file.name = "b.bin";
  file.total = 4 << 20;
  file.done = 1 << 20;
  file.bytesPerSecond = 2 << 20;
  CommandProgress whole;
  whole.filesDone = 1;
  whole.files = 3;
  whole.bytesDone = 3 << 20;
  whole.bytes = 10 << 20;
  whole.elapsedSeconds = 75;
  struct Case {
    int columns;
    std::string line;
  };
  // One finished file makes the current one number 2. The percentage is the command's, 3 of 10
  // MiB, not the file's 25%; only the name and speed come from the file. The full line takes 54
  // columns, then 33 without the byte counts, 22 without the speed and 16 without the elapsed
  // time, which is the order in which they go.
  const Case cases[] = {
      {80, "2/3  b.bin   30%  2.0 MiB/s  3.0 MiB of 10.0 MiB  1:15"},
      {40, "2/3  b.bin   30%  2.0 MiB/s  1:15"},
      {30, "2/3  b.bin   30%  1:15"},
      {20, "2/3  b.bin   30%"},
  };
  for (const Case& c : cases) {
    const std::string line = FormatCommandProgressLine(file, whole, c.columns);
    EXPECT_EQ(c.line, line) << c.columns;
    EXPECT_LE(TextColumns(line), c.columns) << line;
  }
  // The last file ended: the count stays within the files, and more bytes than announced read as all.
  whole.filesDone = 3;
  whole.bytesDone = whole.bytes + 9;
  EXPECT_EQ(0u, FormatCommandProgressLine(file, whole, 80).find("3/3  b.bin  100%")) << FormatCommandProgressLine(file, whole, 80);
  // Nothing known yet: no division by zero, no speed.
  EXPECT_EQ("1/1  b.bin  100%  -- B/s  0 B of 0 B  0:00", FormatCommandProgressLine(ProgressSample{"b.bin", 0, 0, 0},
                                                                                   CommandProgress{}, 80));
}

}  // namespace
}  // namespace kx::cli
