// The progress line of a transfer on a terminal: file, percent, speed, bytes, time left.
#pragma once

#include <cstdint>
#include <string>

namespace kx::cli {

struct ProgressSample {
  std::string name;  // UTF-8
  uint64_t done = 0;
  uint64_t total = 0;
  double bytesPerSecond = 0;  // 0: not known yet
};

// Where the whole command is.
struct CommandProgress {
  int filesDone = 0;  // ended, failed ones too
  int files = 0;
  uint64_t bytesDone = 0;
  uint64_t bytes = 0;
  double elapsedSeconds = 0;
};

// "2/5  a.txt  45%  1.2 MiB/s  12.3 MiB of 27.1 MiB  0:12": files ended of all, the current
// file, then percent and bytes of the whole command, the current speed and the time since it
// began. Narrower: the bytes go first, then the speed, then the time; the name is shortened
// as below.
std::string FormatCommandProgressLine(const ProgressSample& file, const CommandProgress& whole, int columns);
// "a.txt  45%  1.2 MiB/s  12.3 MiB of 27.1 MiB  0:12 left", at most `columns` wide: the
// name is shortened (with "…", keeping its end) down to 8 columns; below that the byte
// counts are left out, then speed and time.
std::string FormatProgressLine(const ProgressSample& sample, int columns);
// "512 B", "1.5 KiB", "12.3 MiB", "2.0 GiB".
std::string ByteCountText(uint64_t bytes);
// "0:05", "12:34", "1:02:03"; "--:--" when not known.
std::string DurationText(double seconds);
// Terminal columns a UTF-8 text takes (wide East Asian characters take two).
int TextColumns(const std::string& utf8);

}  // namespace kx::cli
