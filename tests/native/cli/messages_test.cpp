// The language of kxdisk's messages, the texts of failures in each, and the statuses they
// stand for.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/disktask.h"

namespace kx::cli {
namespace {

using Env = std::map<std::string, std::string>;

// Turns a map into the lookup function that LanguageFrom takes, so a case depends on its own
// variables alone. As with getenv, an unset name gives null while a name set to nothing gives "",
// and the cases need that difference. The pointers point into env, which outlives the call.
Language From(const Env& env) {
  return LanguageFrom([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(KxdiskMessages, TheLanguageFollowsTheLocaleVariablesInTheirOrder) {
  const struct {
    Env env;
    Language language;
  } cases[] = {
      {{}, Language::kEnglish},
      {{{"LANG", "zh_CN.UTF-8"}}, Language::kChinese},
      {{{"LANG", "zh_TW.GBK"}}, Language::kChinese},
      {{{"LANG", "en_US.UTF-8"}}, Language::kEnglish},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "C"}}, Language::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, Language::kChinese},
      {{{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, Language::kChinese},
  };
  for (const auto& c : cases) EXPECT_EQ(c.language, From(c.env)) << c.env.size();
}

TEST(KxdiskMessages, FailuresSayWhatHappenedAndWhatToDoInEitherLanguage) {
  const struct {
    int32_t code;
    const char* english;
    const char* chinese;
  } cases[] = {
      {kTaskNoConnection, "cannot reach the disk service", "无法连接服务器"},
      {kTaskConnectionClosed, "connection to the disk service was lost", "与服务器的连接已断开"},
      {kTaskDailyCountReached, "the daily upload count of your level is used up (a limit of the service)",
       "您所在级别的每日上传数量已用完"},
      {1045, "the daily upload count of your level is used up", "每日上传数量已用完"},
      {1044, "space is used up (a limit of the service)", "空间已满"},
      {1046, "larger than your level allows (a limit of the service)", "文件大小超过"},
      {1011, "not all on the service", "尚未全部上传"},
      {kTaskCancelled, "cancelled", "取消操作"},
  };
  for (const auto& c : cases) {
    SetMessageLanguage(Language::kEnglish);
    const std::string english = TaskFailureMessage(c.code);
    SetMessageLanguage(Language::kChinese);
    const std::string chinese = TaskFailureMessage(c.code);
    // The language is a setting that outlasts the call. Without this reset the checks after the
    // loop would search Chinese messages for English words.
    SetMessageLanguage(Language::kEnglish);
    // Both languages must carry the number in parentheses, for example "(1045)".
    const std::string code = "(" + std::to_string(c.code) + ")";
    EXPECT_NE(std::string::npos, english.find(c.english)) << english;
    EXPECT_NE(std::string::npos, chinese.find(c.chinese)) << chinese;
    EXPECT_NE(std::string::npos, english.find(code)) << english;
    EXPECT_NE(std::string::npos, chinese.find(code)) << chinese;
    // The text sought means "internal error"; none of these codes may be reported as one.
    EXPECT_EQ(std::string::npos, chinese.find("内部错误")) << chinese;
  }
  // A break says how it continues; a retry's note leaves that out.
  EXPECT_NE(std::string::npos, TaskFailureMessage(kTaskConnectionClosed).find("\"kxdisk resume\""));
  EXPECT_EQ(std::string::npos, TaskFailureMessage(kTaskConnectionClosed, false).find("resume"));
  // Waiting on a daily limit is not a broken transfer, so no resume hint appears even with the
  // default argument.
  EXPECT_EQ(std::string::npos, TaskFailureMessage(kTaskDailyCountReached).find("resume"));
}

// Connection trouble maps to the temporary status, while a missing file and a missing folder each
// keep a status of their own.
TEST(KxdiskMessages, StatusesOfTaskCodesAndTheWorseOfTwo) {
  const struct {
    int32_t code;
    int status;
  } cases[] = {
      {kTaskOk, kExitOk},
      {kTaskNoConnection, kExitTemporary},
      {kTaskNetworkFault, kExitTemporary},
      {kTaskConnectionClosed, kExitTemporary},
      {kTaskTimedOut, kExitTemporary},
      {1013, kExitTemporary},
      {kTaskNoSuchFile, kExitNoFile},
      {kTaskNoSuchDir, kExitNoFolder},
      {kTaskDailyCountReached, kExitFailed},
      {kTaskLocalFileUnreadable, kExitFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, StatusOfTaskCode(c.code)) << c.code;
  // The same pair in both orders shows that the order of arguments does not decide the result. A
  // temporary status outranks success but yields to a lasting failure.
  EXPECT_EQ(kExitFailed, WorseStatus(kExitTemporary, kExitFailed));
  EXPECT_EQ(kExitFailed, WorseStatus(kExitFailed, kExitTemporary));
  EXPECT_EQ(kExitTemporary, WorseStatus(kExitOk, kExitTemporary));
  EXPECT_EQ(kExitNoFile, WorseStatus(kExitTemporary, kExitNoFile));
}

}  // namespace
}  // namespace kx::cli
