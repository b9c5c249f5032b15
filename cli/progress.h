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
