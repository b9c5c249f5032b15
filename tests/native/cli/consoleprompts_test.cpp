// The engine's questions as kxdisk answers them: --yes/--no, the terminal's answers per
// file, "no" without a terminal; the disk password given once; the upgrade offer declined.
#include "cli/consoleprompts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/messages.h"
#include "platform/textcodec.h"

namespace kx::cli {
namespace {

// ScriptedTerminal is a free function handed over by address, so its script and its record live in
// these two globals. SetUp empties both, which keeps one test's leftovers out of the next.
std::deque<std::string> gAnswers;  // what the "terminal" answers; none left: no terminal
std::vector<std::string> gAsked;

// The question is recorded before the script is consulted, so one that finds no terminal still
// counts as asked. That is why three files without a scripted answer give three entries in gAsked.
bool ScriptedTerminal(const std::string& question, std::string* answer) {
  gAsked.push_back(question);
  if (gAnswers.empty()) return false;
  *answer = gAnswers.front();
  gAnswers.pop_front();
  return true;
}

// Gives each test a Console whose error stream is a memory buffer, so that the wording can be
// checked with Errors(). Normal output still goes to the real stdout.
class ConsolePromptsTest : public testing::Test {
 protected:
  void SetUp() override {
    gAnswers.clear();
    gAsked.clear();
    // open_memstream sets errText and errSize only when the stream is flushed or closed, and may
    // move the buffer as it grows. Read them through Errors(), not directly.
    err = open_memstream(&errText, &errSize);
    console = std::make_unique<Console>(stdout, err, false, false);
  }
  void TearDown() override {
    // The order matters: the console was given err, so it goes before the stream is closed, and
    // the buffer is freed only after fclose, which may still write to it.
    console.reset();
    std::fclose(err);
    std::free(errText);
  }
  // Returns everything written since SetUp, not just the latest message, so a test with several
  // steps sees the output of all of them.
  std::string Errors() {
    std::fflush(err);
    return std::string(errText, errSize);
  }
  // The name is converted to GBK, the local path stays UTF-8. The size of 2048 is what the replace
  // test later expects to read as "2.0 KiB".
  static ReplaceQuestion Question(const std::string& name, bool allowAll = true) {
    ReplaceQuestion q;
    q.name = Gbk(name);
    q.localPath = "/l/" + name;
    q.existingSize = 2048;
    q.allowAll = allowAll;
    return q;
  }

  std::FILE* err = nullptr;
  char* errText = nullptr;
  size_t errSize = 0;
  std::unique_ptr<Console> console;
};

TEST_F(ConsolePromptsTest, TheReplaceQuestionIsAnsweredByTheFlagsOrPerFileOnTheTerminal) {
  struct Case {
    ReplacePolicy policy;
    std::vector<std::string> terminal;   // answers typed, in order
    std::vector<ReplaceAnswer> answers;  // for three files a, b, c
    // Counts every question put to ScriptedTerminal, repeats and unanswered ones included.
    size_t asked;
  };
  // The case expecting 7 runs like this: a.txt takes "", "what" and "n" (3 questions, no), the
  // second file takes "nope" and " YES\r" (2, yes), and c.bin takes "all the rest" and then finds
  // no answer left (2, no). Likewise "maybe" costs the first file two questions and the others one
  // each, 4 in all.
  const std::vector<Case> cases = {
      {ReplacePolicy::kYes, {}, {ReplaceAnswer::kAll, ReplaceAnswer::kAll, ReplaceAnswer::kYes}, 0},
      {ReplacePolicy::kNo, {}, {ReplaceAnswer::kNo, ReplaceAnswer::kNo, ReplaceAnswer::kNo}, 0},
      {ReplacePolicy::kAsk, {}, {ReplaceAnswer::kNo, ReplaceAnswer::kNo, ReplaceAnswer::kNo}, 3},
      {ReplacePolicy::kAsk, {"y", "N", "Yes"}, {ReplaceAnswer::kYes, ReplaceAnswer::kNo, ReplaceAnswer::kYes}, 3},
      // An answer that is not understood is asked again, never taken for "no".
      {ReplacePolicy::kAsk,
       {"", "what", "n", "nope", " YES\r", "all the rest"},
       {ReplaceAnswer::kNo, ReplaceAnswer::kYes, ReplaceAnswer::kNo},
       7},
      {ReplacePolicy::kAsk, {"maybe"}, {ReplaceAnswer::kNo, ReplaceAnswer::kNo, ReplaceAnswer::kNo}, 4},
      // "all" answers the rest without asking; "quit" cancels the rest.
      {ReplacePolicy::kAsk, {"n", "a"}, {ReplaceAnswer::kNo, ReplaceAnswer::kAll, ReplaceAnswer::kYes}, 2},
      {ReplacePolicy::kAsk, {"q"}, {ReplaceAnswer::kCancel, ReplaceAnswer::kNo, ReplaceAnswer::kNo}, 1},
  };
  for (const Case& c : cases) {
    gAnswers.assign(c.terminal.begin(), c.terminal.end());
    gAsked.clear();
    // A new object for each case, because "all" and "quit" are remembered for the files that
    // follow and would otherwise leak into the next case.
    ConsolePrompts prompts(*console, c.policy, &ScriptedTerminal);
    const std::vector<std::string> names = {"a.txt", "报告.txt", "c.bin"};
    for (size_t i = 0; i < names.size(); ++i) {
      // The last file of the "all" case is asked without the "all" button: a plain yes.
      const ReplaceAnswer got = prompts.AskReplace(Question(names[i], i < 2));
      EXPECT_EQ(c.answers[i], got) << "case " << (&c - &cases[0]) << " file " << i;
    }
    EXPECT_EQ(c.asked, gAsked.size()) << "case " << (&c - &cases[0]);
    EXPECT_EQ(0, prompts.Failures()) << "a declined replace is no failure";
  }
  // gAsked was cleared at the start of each case, so this is the single question of the last one,
  // the "q" case.
  EXPECT_NE(std::string::npos, gAsked.front().find("on the disk: 2.0 KiB")) << gAsked.front();
  // The error text, unlike gAsked, has built up over all cases. Finding the name in UTF-8 also
  // shows that it was converted back from GBK.
  EXPECT_NE(std::string::npos, Errors().find("报告.txt exists on the disk; left as it is")) << Errors();
}

TEST_F(ConsolePromptsTest, TheReplaceQuestionShowsBothFilesEachLabelled) {
  const char* tz = std::getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned. Afterwards tz serves only to
  // tell whether the variable was set at all.
  const std::string oldTz = tz != nullptr ? tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  ReplaceQuestion q = Question("changed.txt", false);
  // Sizes and times differ between the two files, the times by 60 seconds and so by one shown
  // minute. Swapped labels would therefore fail the comparison.
  q.existingSize = 8;
  q.existingTime = 1798883220;  // 2027-01-02 09:47 UTC
  q.localSize = 6;
  q.localTime = 1798883280;  // 09:48
  struct Case {
    ReplaceMode mode;
    int64_t localSize;
    std::string shown;
  };
  // The file about to be replaced is listed first: the local one for a download, the one on the
  // disk for an upload. A local size of -1 stands for a file that is not there.
  const Case cases[] = {
      {ReplaceMode::kDownload, 6,
       "changed.txt exists here.\n  local:       6 B, 2027-01-02 09:48\n  on the disk: 8 B, 2027-01-02 09:47\n"
       "Replace the local file? "},
      {ReplaceMode::kUpload, 6,
       "changed.txt exists on the disk.\n  on the disk: 8 B, 2027-01-02 09:47\n  local:       6 B, 2027-01-02 09:48\n"
       "Replace the file on the disk? "},
      {ReplaceMode::kDownload, -1, "  local:       not found\n"},
  };
  for (const Case& c : cases) {
    gAsked.clear();
    gAnswers.assign({"n"});
    q.mode = c.mode;
    q.localSize = c.localSize;
    ConsolePrompts prompts(*console, ReplacePolicy::kAsk, &ScriptedTerminal);
    EXPECT_EQ(ReplaceAnswer::kNo, prompts.AskReplace(q));
    ASSERT_EQ(1u, gAsked.size());
    EXPECT_NE(std::string::npos, gAsked[0].find(c.shown)) << gAsked[0];
  }
  // The time zone belongs to the whole process, so it is put back for later tests, and removed
  // again if it was unset before.
  if (tz != nullptr) {
    setenv("TZ", oldTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ConsolePromptsTest, TheFilesOfAResumedUploadAreNeverAskedAbout) {
  ConsolePrompts prompts(*console, ReplacePolicy::kYes, &ScriptedTerminal);
  // The skip is keyed by local path, and Question("a.txt") builds exactly "/l/a.txt". It wins over
  // kYes for that file alone: b.txt still gets kAll.
  prompts.SkipReplaceOf("/l/a.txt");
  EXPECT_EQ(ReplaceAnswer::kNo, prompts.AskReplace(Question("a.txt")));
  EXPECT_EQ(ReplaceAnswer::kAll, prompts.AskReplace(Question("b.txt")));
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(ConsolePromptsTest, TheDiskPasswordIsGivenOnceInGbkAndARefusalIsNotRetried) {
  ConsolePrompts prompts(*console, ReplacePolicy::kAsk, &ScriptedTerminal);
  std::string password;
  EXPECT_FALSE(prompts.AskDiskPassword(&password)) << "none was given";
  prompts.SetDiskPassword("磁盘密码");
  // The password goes in as UTF-8 and comes out as GBK. Handing it out uses it up, so the next
  // call returns false and reports a wrong password.
  ASSERT_TRUE(prompts.AskDiskPassword(&password));
  EXPECT_EQ(Gbk("磁盘密码"), password);
  EXPECT_FALSE(prompts.AskDiskPassword(&password)) << "the engine asks again after a refusal";
  EXPECT_NE(std::string::npos, Errors().find("wrong disk password")) << Errors();
}

TEST_F(ConsolePromptsTest, MessagesGoToStderrAndErrorsAndTheUpgradeOfferCountAsFailures) {
  ConsolePrompts prompts(*console, ReplacePolicy::kAsk, &ScriptedTerminal);
  EXPECT_EQ(BoxAnswer::kOk, prompts.ShowMessage(Gbk("提示"), "", BoxIcon::kInformation, BoxButtons::kOk));
  EXPECT_EQ(0, prompts.Failures());
  EXPECT_EQ(BoxAnswer::kNo, prompts.ShowMessage(Gbk("继续吗"), "", BoxIcon::kQuestion, BoxButtons::kYesNo));
  EXPECT_EQ(BoxAnswer::kOk, prompts.ShowMessage(Gbk("出错了"), "", BoxIcon::kError, BoxButtons::kOk));
  // The counter goes 0, 1, 2: the notice and the declined question leave it alone, the error box
  // adds one and the upgrade offer another.
  EXPECT_EQ(1, prompts.Failures());
  EXPECT_FALSE(prompts.OfferUpgrade("", Gbk("空间不足")));
  EXPECT_EQ(2, prompts.Failures());
  std::string picked;
  EXPECT_FALSE(prompts.PickFile(Gbk("a.bin"), &picked));
  const std::string text = Errors();
  for (const char* shown : {"kxdisk: 继续吗 (answered no)\n", "kxdisk: 出错了\n", "upgrade it in the messenger",
                            "a.bin is not where it was"}) {
    EXPECT_NE(std::string::npos, text.find(shown)) << shown << "\n" << text;
  }
  // An English run leaves the module's Chinese notices out; errors stay, as failures.
  EXPECT_EQ(std::string::npos, text.find("提示")) << text;
  EXPECT_EQ(std::string::npos, text.find("空间不足")) << "the offer's Chinese text stays out of English: " << text;
}

TEST_F(ConsolePromptsTest, UnderAChineseLocaleTheUpgradeOfferShowsTheModulesText) {
  // The language is a process-wide setting. It is switched back before the checks so that later
  // tests run in English; the text under test has been written by then.
  SetMessageLanguage(Language::kChinese);
  ConsolePrompts prompts(*console, ReplacePolicy::kAsk, &ScriptedTerminal);
  EXPECT_FALSE(prompts.OfferUpgrade("", Gbk("空间不足")));
  EXPECT_EQ(BoxAnswer::kOk, prompts.ShowMessage(Gbk("提示"), "", BoxIcon::kInformation, BoxButtons::kOk));
  SetMessageLanguage(Language::kEnglish);
  const std::string text = Errors();
  EXPECT_NE(std::string::npos, text.find("kxdisk: 提示\n")) << text;
  EXPECT_NE(std::string::npos, text.find("kxdisk: 空间不足\n")) << text;
  EXPECT_NE(std::string::npos, text.find("请在Kx中升级")) << text;
  // The Chinese advice takes the place of the English line and is not printed next to it.
  EXPECT_EQ(std::string::npos, text.find("upgrade it in the messenger")) << text;
}

}  // namespace
}  // namespace kx::cli
