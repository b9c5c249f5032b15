/*
 * Builds the one-line progress texts for a terminal, fitted to a given width. The right-hand
 * fields are joined first and dropped step by step while fewer than 8 columns would be left for
 * the name; the name then gets what remains. Names are measured in terminal columns through
 * CodePoints and Columns, while the other fields are plain ASCII, so their byte length serves as
 * their width. Nothing is kept between calls.
 */
#include "cli/progress.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace kx::cli {
namespace {

// Code points of one UTF-8 text with their byte offsets; a broken sequence counts byte by byte.
std::vector<std::pair<size_t, uint32_t>> CodePoints(const std::string& s) {
  std::vector<std::pair<size_t, uint32_t>> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits. E4 B8 AD: 0xE4 >>
    // 4 is 14, so n = 3; 0xE4 & 0x0F = 4, and two rounds of six bits give 0x4E2D.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text counts as one byte, which keeps the loop below
    // from reading past the end.
    if (i + n > s.size()) n = 1;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.emplace_back(i, cp);
    i += n;
  }
  return out;
}

int Columns(uint32_t cp) {
  // The wide ranges that matter for the disk's names: CJK, Hangul, full-width forms.
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return cp < 0x20 ? 0 : wide ? 2 : 1;
}

std::string OneDecimal(double v, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, unit);
  return text;
}

// The name cut to `columns`, its end kept (where the extension is) behind "…".
std::string FitName(const std::string& name, int columns) {
  if (TextColumns(name) <= columns) return name;
  if (columns <= 1) return columns == 1 ? "…" : "";
  const auto points = CodePoints(name);
  // One column is already spent on the "…". "report.txt" in 6 columns takes t, x, t, ".", t from
  // the end, which makes 6, and gives "…t.txt". A wide character that does not fit ends the walk,
  // so the result can be one column short.
  int used = 1;
  size_t from = name.size();
  for (size_t k = points.size(); k-- > 0;) {
    const int w = Columns(points[k].second);
    if (used + w > columns) break;
    used += w;
    from = points[k].first;
  }
  return "…" + name.substr(from);
}

}  // namespace

int TextColumns(const std::string& utf8) {
  int n = 0;
  for (const auto& p : CodePoints(utf8)) n += Columns(p.second);
  return n;
}

std::string ByteCountText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes) / 1024;
  size_t u = 0;
  // Round first, so that 1023.96 KiB reads "1.0 MiB" rather than "1024.0 KiB".
  while (u + 1 < sizeof units / sizeof units[0] && std::round(v * 10) / 10 >= 1024) {
    // TiB is the last unit, so larger counts stay in it with more digits.
    v /= 1024;
    ++u;
  }
  return OneDecimal(v, units[u]);
}

std::string DurationText(double seconds) {
  // The negated comparison also catches NaN, which fails every comparison. The limit of 359999
  // seconds is 99:59:59, the longest time with two-digit hours.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  const uint64_t s = static_cast<uint64_t>(std::llround(seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return text;
}

std::string FormatProgressLine(const ProgressSample& sample, int columns) {
  // With a known total, a count beyond it is held to it: the percent stops at 100 and total - done
  // below cannot wrap around.
  const uint64_t done = sample.total > 0 && sample.done > sample.total ? sample.total : sample.done;
  // Whole percent, rounded down, so that 100% means finished.
  const uint64_t percent = sample.total == 0 ? 100 : done * 100 / sample.total;
  const bool speedKnown = sample.bytesPerSecond > 0;
  const std::string speed = speedKnown ? ByteCountText(static_cast<uint64_t>(sample.bytesPerSecond)) + "/s" : "-- B/s";
  // An unknown speed passes -1, which DurationText turns into "--:--", and avoids a division by
  // zero.
  const std::string left =
      DurationText(speedKnown ? static_cast<double>(sample.total - done) / sample.bytesPerSecond : -1) + " left";
  const std::string percentText = (percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%";
  const std::string bytes = ByteCountText(done) + " of " + ByteCountText(sample.total);
  // Fields in the order they are given up when the line is too narrow.
  std::string tail = "  " + percentText + "  " + speed + "  " + bytes + "  " + left;
  // The 8 is the room kept for the name. Each test measures the tail chosen so far, so the order
  // of these two lines is the order in which fields are lost.
  if (static_cast<int>(tail.size()) + 8 > columns) tail = "  " + percentText + "  " + speed + "  " + left;
  if (static_cast<int>(tail.size()) + 8 > columns) tail = "  " + percentText;
  return FitName(sample.name, columns - static_cast<int>(tail.size())) + tail;
}

std::string FormatCommandProgressLine(const ProgressSample& file, const CommandProgress& whole, int columns) {
  const uint64_t total = whole.bytes;
  const uint64_t done = total > 0 && whole.bytesDone > total ? total : whole.bytesDone;
  const uint64_t percent = total == 0 ? 100 : done * 100 / total;
  // The file in hand is counted: with 1 of 5 ended this reads "2/5". The minimum holds it at "5/5"
  // once all have ended, and a count of 0 files is shown as "1/1".
  const std::string count = std::to_string(std::min(whole.filesDone + 1, std::max(whole.files, 1))) + "/" +
                            std::to_string(std::max(whole.files, 1)) + "  ";
  const std::string percentText = (percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%";
  const std::string speed =
      file.bytesPerSecond > 0 ? ByteCountText(static_cast<uint64_t>(file.bytesPerSecond)) + "/s" : "-- B/s";
  const std::string bytes = ByteCountText(done) + " of " + ByteCountText(total);
  const std::string elapsed = DurationText(whole.elapsedSeconds);
  std::string tail = "  " + percentText + "  " + speed + "  " + bytes + "  " + elapsed;
  const int head = static_cast<int>(count.size());
  if (head + static_cast<int>(tail.size()) + 8 > columns) tail = "  " + percentText + "  " + speed + "  " + elapsed;
  if (head + static_cast<int>(tail.size()) + 8 > columns) tail = "  " + percentText + "  " + elapsed;
  if (head + static_cast<int>(tail.size()) + 8 > columns) tail = "  " + percentText;
  // This can be zero or negative on a very narrow terminal; FitName then gives an empty name, and
  // count and percent remain.
  const int room = columns - head - static_cast<int>(tail.size());
  return count + FitName(file.name, room) + tail;
}

}  // namespace kx::cli
