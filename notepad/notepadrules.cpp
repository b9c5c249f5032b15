#include "notepad/notepadrules.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdio>

#include "kx_string_ids.h"
#include "platform/strings.h"

namespace kx {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// The text's "%m月%d日" with strftime's two-digit month and day.
std::string FormatTitleDate(const LocalDate& d) {
  std::string pattern = LoadKxString(kIdsNoteTitleDate);
  std::string out;
  char digits[8];
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'm' || pattern[i + 1] == 'd')) {
      std::snprintf(digits, sizeof digits, "%02d", pattern[i + 1] == 'm' ? d.month : d.day);
      out += digits;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

std::string DayStamp(const LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year % 10000, date.month % 100, date.day % 100);
  return text;
}

int NextNoteSequence(const std::vector<std::string>& names, const LocalDate& today) {
  const std::string stamp = DayStamp(today);
  long result = -1;
  for (const std::string& name : names) {
    if (name.compare(0, 8, stamp) != 0 || LowerExtension(name) != "rtf") continue;
    if (result < 0) result = 0;
    if (name.size() > 14 && name[8] == '[') {
      const size_t j = name.rfind(']');
      if (j != std::string::npos && j > 9) {
        const std::string digits = name.substr(9, j - 9);
        // Digits beyond nine would not fit a sequence; such a name is no numbered note.
        if (AllDigits(digits) && digits.size() <= 9) result = std::max(result, std::stol(digits));
      }
    }
  }
  return static_cast<int>(result + 1);
}

std::string DefaultNoteName(const LocalDate& today, int sequence) {
  if (sequence == 0) return DayStamp(today) + ".rtf";
  return DayStamp(today) + "[" + std::to_string(sequence) + "].rtf";
}

int SequenceAfterNew(int sequence, const std::string& currentPath, const LocalDate& today) {
  const std::string name = NoteNameOfPath(currentPath);
  if (name.size() >= 12 && name.compare(0, 8, DayStamp(today)) == 0) return sequence + 1;
  return sequence != 0 ? sequence + 1 : 0;
}

std::string NoteNameOfPath(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == ' ' || p.back() == '/')) p.pop_back();
  const size_t slash = p.rfind('\\');
  if (slash == std::string::npos || slash == 0) return {};
  return p.substr(slash + 1);
}

std::string NotepadTitle(const std::string& path, int sequence, const LocalDate& today) {
  const std::string suffix = LoadKxString(kIdsNoteTitleSuffix);
  if (!path.empty()) return NoteNameOfPath(path) + suffix;
  std::string title = FormatTitleDate(today);
  if (sequence > 0) title += "[" + std::to_string(sequence) + "]";
  return title + suffix;
}

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string WithRtfExtension(const std::string& name) {
  return LowerExtension(name) == "rtf" ? name : name + ".rtf";
}

bool IsSafeLinkTarget(std::string_view target) {
  size_t rest = 0;
  if (StartsWithNoCase(target, "http://")) {
    rest = 7;
  } else if (StartsWithNoCase(target, "https://")) {
    rest = 8;
  } else if (StartsWithNoCase(target, "mailto:")) {
    rest = 7;
  } else {
    return false;
  }
  if (target.size() <= rest) return false;
  for (char c : target) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"') return false;
  }
  return true;
}

uint8_t AlphaOfPercent(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<uint8_t>(255 - static_cast<int>(std::trunc(percent * 2.55)));
}

int PercentOfAlpha(uint8_t alpha) { return static_cast<int>((255 - alpha) * 100 * (1.0 / 255)); }

int ClampPercent(int typed, bool* tooHigh) {
  *tooHigh = typed > 90;
  if (typed > 90) return 90;
  return typed < 0 ? 0 : typed;
}

uint32_t TimedSavePeriod(float minutes) {
  if (!(minutes > 0)) return 0;
  return static_cast<uint32_t>(std::trunc(static_cast<double>(minutes) * 60000));
}

bool IsValidSaveInterval(float minutes) { return minutes >= 5 && minutes <= 30; }

std::string NoteSizeText(uint64_t size) {
  char text[48];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%u Byte", static_cast<unsigned>(size));
  } else if (size < 1048576) {
    std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(size) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(size) / 1048576);
  }
  return text;
}

std::string TimeTextAmPm(const LocalTime& t) {
  char text[32];
  const bool pm = t.hour >= 12;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%s", pm ? t.hour - 12 : t.hour, t.minute, t.second,
                pm ? "PM" : "AM");
  return text;
}

}  // namespace kx
