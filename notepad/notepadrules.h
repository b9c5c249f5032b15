// What the notepad decides without a window: names of the day's notes, the title, the links it
// may open, the transparency numbers and the timed save. Built natively too, for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

constexpr uint32_t NOTEPAD_DIR_ID = 19;

struct LocalDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

// "%Y%m%d".
std::string DayStamp(const LocalDate& date);
// The next sequence of the day among the names of the notepad folder: 0 when no note of the
// day exists, else one above the highest "[n]" (a plain "YYYYMMDD.rtf" counts as 0).
int NextNoteSequence(const std::vector<std::string>& names, const LocalDate& today);
// "YYYYMMDD.rtf" for 0, "YYYYMMDD[n].rtf" otherwise.
std::string DefaultNoteName(const LocalDate& today, int sequence);
// The sequence after New: counts on from a note of the day, else keeps 0 at 0.
int SequenceAfterNew(int sequence, const std::string& currentPath, const LocalDate& today);

// The part of a path after its last backslash, trailing backslashes, spaces and slashes
// removed first; empty for a path without a backslash after its first character.
std::string NoteNameOfPath(const std::string& path);
// The caption: the note's name, or the date and the sequence, then "-网络记事本" (GBK).
std::string NotepadTitle(const std::string& path, int sequence, const LocalDate& today);

// The extension after the last ".", lower-cased; empty without one.
std::string LowerExtension(const std::string& name);
// The name with ".rtf" appended unless its extension already is "rtf".
std::string WithRtfExtension(const std::string& name);

// A link in a note opens only as a web or mail address: "http://", "https://" or "mailto:"
// followed by something, no control character or blank inside. Everything else (a program
// path, "file:", another scheme) is refused, so a shared note cannot start a program.
bool IsSafeLinkTarget(std::string_view target);

// Transparency: the percentage p of the slider gives alpha 255 - trunc(p * 2.55); the dialog
// shows alpha as trunc((255 - alpha) * 100 / 255).
uint8_t AlphaOfPercent(int percent);
int PercentOfAlpha(uint8_t alpha);
// The typed percentage kept within 0..90; `tooHigh` tells the caller to warn.
int ClampPercent(int typed, bool* tooHigh);

// The timed save's period in milliseconds, 0 when off.
uint32_t TimedSavePeriod(float minutes);
// The advanced page takes an interval of 5 to 30 minutes only.
bool IsValidSaveInterval(float minutes);

// The size text of the file list: "%u Byte", "%.2f KB", "%.2f MB".
std::string NoteSizeText(uint64_t size);

// The texts of the editor's date and time items at a given moment; `weekday` 0 is Sunday.
struct LocalTime {
  LocalDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;
};
std::string TimeTextAmPm(const LocalTime& t);

}  // namespace kx
