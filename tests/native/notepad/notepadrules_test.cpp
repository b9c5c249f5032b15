/*
 * Checks the notepad's plain rules by calling free functions with fixed inputs and comparing their
 * results: naming and numbering notes, window titles, link targets, transparency, save intervals,
 * list texts and string resources. No window, file or clock takes part; rules that depend on the
 * day receive it as an argument. Rules with many special inputs run as tables whose failure
 * message prints the row's description or input.
 */
#include "notepad/notepadrules.h"

#include <gtest/gtest.h>

#include "platform/strings.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

// Month and day have one digit each, so the expected "20060301" and "03月01日" also show that both
// are padded to two digits.
const LocalDate kMarch1st{2006, 3, 1};

// A note counts when its name is the date with an .rtf extension in either case, with or without
// brackets. Brackets that hold no usable number count as sequence 0, so the next note gets 1.
TEST(NoteNames, TheDaysSequenceCountsOnFromTheHighestNumberedNote) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {"no note of the day", {"20060228.rtf", "20060228[5].rtf", "notes.rtf"}, "20060301.rtf"},
      {"plain and numbered", {"20060301.rtf", "20060301[3].rtf"}, "20060301[4].rtf"},
      {"only a name with letters in the brackets", {"20060301[x].rtf"}, "20060301[1].rtf"},
      {"extension in capitals", {"20060301.RTF"}, "20060301[1].rtf"},
      {"a text file of the day does not count", {"20060301.txt", "20060301[7].txt"}, "20060301.rtf"},
      {"digits up to the last bracket", {"20060301[12]x].rtf", "20060301[2].rtf"}, "20060301[3].rtf"},
      {"empty brackets", {"20060301[].rtf"}, "20060301[1].rtf"},
      {"a number too long for a sequence", {"20060301[99999999999].rtf"}, "20060301[1].rtf"},
  };
  for (const auto& c : cases) {
    // NextNoteSequence picks the number and DefaultNoteName turns it into a name; 0 means no
    // brackets. With "20060301.rtf" and "20060301[3].rtf" the highest is 3, so the result is 4 and
    // not the free number 1.
    EXPECT_EQ(DefaultNoteName(kMarch1st, NextNoteSequence(c.names, kMarch1st)), c.expected) << c.what;
  }
}

TEST(NoteNames, NewCountsOnOnlyFromANoteOfTheDayOrANonZeroSequence) {
  EXPECT_EQ(SequenceAfterNew(2, "C:\\u\\Temp\\20060301[2].rtf", kMarch1st), 3);
  EXPECT_EQ(SequenceAfterNew(0, "C:\\u\\Temp\\20060301.rtf", kMarch1st), 1);
  EXPECT_EQ(SequenceAfterNew(0, "C:\\u\\Temp\\other.rtf", kMarch1st), 0);
  EXPECT_EQ(SequenceAfterNew(0, "", kMarch1st), 0);
  // The open file is not of the day, but the sequence 4 is already running, so it still goes on to
  // 5.
  EXPECT_EQ(SequenceAfterNew(4, "C:\\u\\Temp\\other.rtf", kMarch1st), 5);
}

TEST(NotepadTitle, NameOfTheFileOrTheDateWithItsSequence) {
  EXPECT_EQ(NotepadTitle("C:\\u\\Temp\\20060301.rtf", 0, kMarch1st), Gbk("20060301.rtf-网络记事本"));
  // Trailing backslashes, blanks and slashes are dropped before the name is cut out after the last
  // backslash.
  EXPECT_EQ(NotepadTitle("C:\\u\\Temp\\a.rtf\\ /", 0, kMarch1st), Gbk("a.rtf-网络记事本"));
  // A path without a backslash yields an empty name, which leaves just the suffix.
  EXPECT_EQ(NotepadTitle("a.rtf", 0, kMarch1st), Gbk("-网络记事本"));
  EXPECT_EQ(NotepadTitle("", 0, kMarch1st), Gbk("03月01日-网络记事本"));
  EXPECT_EQ(NotepadTitle("", 2, kMarch1st), Gbk("03月01日[2]-网络记事本"));
  // A negative sequence is shown like 0, without brackets.
  EXPECT_EQ(NotepadTitle("", -1, kMarch1st), Gbk("03月01日-网络记事本"));
}

TEST(NoteNames, AnRtfExtensionIsAddedWhenMissing) {
  EXPECT_EQ(WithRtfExtension("plan"), "plan.rtf");
  EXPECT_EQ(WithRtfExtension("plan.RTF"), "plan.RTF");
  EXPECT_EQ(WithRtfExtension("plan.txt"), "plan.txt.rtf");
}

// A shared note's link must not start a program or open a local file with one click.
TEST(NoteLinks, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    const char* target;
    bool opens;
  } cases[] = {
      {"http://example.com/a?b=c", true},
      {"HTTPS://example.com/", true},
      {"mailto:someone@example.com", true},
      {"file:///C:/Windows/system32/calc.exe", false},
      {"C:\\Windows\\system32\\calc.exe", false},
      {"calc.exe", false},
      {"\\\\server\\share\\run.exe", false},
      {"www.example.com", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"http://", false},
      {"mailto:", false},
      {" http://example.com", false},
      {"http://example.com/ C:\\calc.exe", false},
      {"http://example.com/\"x", false},
      {"http://exa\nmple.com", false},
      {"", false},
  };
  // Opening needs a listed scheme, in either case, with something after it. A blank, quote or line
  // break anywhere refuses the whole target.
  for (const auto& c : cases) EXPECT_EQ(IsSafeLinkTarget(c.target), c.opens) << c.target;
}

TEST(NotepadTransparency, PercentAndAlphaConvertAsTheDialogShowsThem) {
  EXPECT_EQ(AlphaOfPercent(0), 255);
  EXPECT_EQ(AlphaOfPercent(33), 171);
  EXPECT_EQ(AlphaOfPercent(90), 26);
  // The way back truncates while the way there rounds: 33 percent gives 170.85, so 171, and 84 *
  // 100 / 255 is 32.9, so 32.
  EXPECT_EQ(PercentOfAlpha(171), 32);
  EXPECT_EQ(PercentOfAlpha(255), 0);
  EXPECT_EQ(PercentOfAlpha(26), 89);
  bool tooHigh = false;
  EXPECT_EQ(ClampPercent(95, &tooHigh), 90);
  EXPECT_TRUE(tooHigh);
  // The flag still holds true from the call before, so this also shows that it is written on each
  // call.
  EXPECT_EQ(ClampPercent(-3, &tooHigh), 0);
  EXPECT_FALSE(tooHigh);
}

TEST(NotepadTimedSave, IntervalInMinutesGivesThePeriod) {
  // The period is in milliseconds: 7.5 * 60000 = 450000. Zero and negative intervals give 0.
  EXPECT_EQ(TimedSavePeriod(7.5f), 450000u);
  EXPECT_EQ(TimedSavePeriod(0), 0u);
  EXPECT_EQ(TimedSavePeriod(-1), 0u);
  EXPECT_TRUE(IsValidSaveInterval(5));
  EXPECT_TRUE(IsValidSaveInterval(30));
  EXPECT_FALSE(IsValidSaveInterval(4.9f));
  EXPECT_FALSE(IsValidSaveInterval(31));
}

TEST(NoteList, SizeAndTimeTexts) {
  EXPECT_EQ(NoteSizeText(1023), "1023 Byte");
  EXPECT_EQ(NoteSizeText(1536), "1.50 KB");
  EXPECT_EQ(NoteSizeText(3 * 1048576 / 2), "1.50 MB");
  LocalTime t;
  t.hour = 12;
  t.minute = 30;
  // The hour is taken modulo 12, so noon reads 00 PM and midnight 00 AM.
  EXPECT_EQ(TimeTextAmPm(t), "00:30:00PM");
  t.hour = 0;
  t.second = 5;
  EXPECT_EQ(TimeTextAmPm(t), "00:30:05AM");
  t.hour = 23;
  EXPECT_EQ(TimeTextAmPm(t), "11:30:05PM");
}

// Regression: a text ending in a backslash swallowed the next line of the string table.
TEST(NotepadStrings, TextsEndingInABackslashKeepTheirNeighbours) {
  EXPECT_EQ(LoadKxString(57695), Gbk("保存文件至 %d\\...\\"));
  EXPECT_EQ(LoadKxString(57696), Gbk("打开文件:"));
  EXPECT_EQ(LoadKxString(57697), Gbk("打开文件 %d\\...\\"));
  EXPECT_EQ(LoadKxString(57702), Gbk("文件名为空！"));
}

}  // namespace
}  // namespace kx
