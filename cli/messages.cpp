/*
 * Turns numeric codes from transfers and from the service into messages in English or Chinese, and
 * into exit statuses for the process. Both message functions look the code up in one table and
 * pick the wording by a language setting shared by the whole process, so that setting has to be
 * made before the first message. Exit statuses come from a separate switch, not from the table, so
 * a new code may need an entry in each. WorseStatus then reduces two statuses to the one worth
 * reporting.
 */
#include "cli/messages.h"

#include "engine/disktask.h"
#include "engine/taskresults.h"
#include "platform/textcodec.h"
#include "protocol/results.h"

namespace kx::cli {
namespace {

// Plain shared state without a lock; it stays English until SetMessageLanguage is called.
Language g_language = Language::kEnglish;

// What continues a broken transfer.
constexpr const char* kContinueEn = "; \"kxdisk resume\" or the same command again continues it";
constexpr const char* kContinueZh = "；\"kxdisk resume\" 或再次运行同一命令即可继续";

// resumable decides whether the continue hint is added and has no bearing on the exit status:
// kTaskUploadIncomplete is resumable yet maps to kExitFailed, while kTaskItemBusy is temporary yet
// not resumable.
struct CodeText {
  int32_t code;
  const char* english;
  const char* chinese;  // only where the module has no text of its own ("内部错误")
  bool resumable;       // a break that resume continues
};

// The engine's codes, and the service's where they reach a task unchanged.
constexpr CodeText kTexts[] = {
    {kTaskNoConnection, "cannot reach the disk service; check the network and --server", nullptr, true},
    {kTaskServicePaused, "the disk service is paused; try again later", nullptr, true},
    {kTaskNotOnline, "not signed in; run \"kxdisk login\"", nullptr, false},
    {kTaskNetworkFault, "the network failed and the retries are used up (--retries N gives more)", nullptr, true},
    {kTaskCreateFileFailed, "the disk service could not create the file", nullptr, false},
    {kTaskTimedOut, "the disk service did not answer in time", nullptr, true},
    {kTaskCreateDirFailed, "the disk service could not create the folder", nullptr, false},
    {kTaskItemBusy, "the item is in use by another operation; try again later", nullptr, false},
    {kTaskNoSuchDir, "the folder is no longer on the disk (changed by another client)", nullptr, false},
    {kTaskNoSuchFile, "the file is no longer on the disk (changed by another client)", nullptr, false},
    {kTaskTempStreamFailed, "the local temporary file does not take the data (is the local disk full?)", nullptr,
     false},
    {kTaskUploadIncomplete, "the upload is not complete yet", nullptr, true},
    {kTaskCancelled, "cancelled", nullptr, false},
    {kTaskConnectionClosed, "the connection to the disk service was lost", "与服务器的连接已断开", true},
    {kTaskSendFailed, "sending to the disk service failed", nullptr, true},
    {kTaskReceiveFailed, "receiving from the disk service failed", nullptr, true},
    {kTaskReplaceFailed, "the file on the disk could not be replaced", "无法替换网络硬盘上的文件", false},
    {kTaskNoSpace, "the disk's space is used up (a limit of the service); delete files or upgrade in the messenger",
     "网络硬盘空间已满（服务的限制）；请删除文件或在Kx中升级", false},
    {kTaskDailyCountReached,
     "the daily upload count of your level is used up (a limit of the service); try again tomorrow or upgrade in "
     "the messenger",
     "您所在级别的每日上传数量已用完（服务的限制）；请明天再试或在Kx中升级", false},
    {kTaskTooLarge,
     "the file is larger than your level allows (a limit of the service); upgrade in the messenger",
     "文件大小超过了您所在级别的限制（服务的限制）；请在Kx中升级", false},
    {kTaskLocalFileUnreadable, "the local file cannot be read or written", "无法读写本地文件", false},
    {kTaskUnsafeLocalName, "the local name is not safe to write (a link or a name that leaves the folder)",
     "本地文件名不安全", false},
    {static_cast<int32_t>(kResultIncomplete), "the file's content is not all on the service (an unfinished upload)",
     "文件内容尚未全部上传（未完成的上传）", true},
    {static_cast<int32_t>(kResultBusy), "the file is being uploaded elsewhere; try again later",
     "该文件正在别处上传；请稍后再试", false},
    {static_cast<int32_t>(kResultServerError), "the disk service failed; try again later", "服务器出错；请稍后再试",
     false},
    {static_cast<int32_t>(kResultNoSpace),
     "the disk's space is used up (a limit of the service); delete files or upgrade in the messenger",
     "网络硬盘空间已满（服务的限制）；请删除文件或在Kx中升级", false},
    {static_cast<int32_t>(kResultDailyLimit),
     "the daily upload count of your level is used up (a limit of the service); try again tomorrow or upgrade in "
     "the messenger",
     "您所在级别的每日上传数量已用完（服务的限制）；请明天再试或在Kx中升级", false},
    {static_cast<int32_t>(kResultTooLarge),
     "the file is larger than your level allows (a limit of the service); upgrade in the messenger",
     "文件大小超过了您所在级别的限制（服务的限制）；请在Kx中升级", false},
    {static_cast<int32_t>(kResultAdvancedOnly), "only advanced users may do this (a limit of the service)",
     "仅高级用户可以使用此功能（服务的限制）", false},
    {static_cast<int32_t>(kResultTooManyFriends), "a folder can be shared with no more friends (a limit of the service)",
     "共享的好友数已达上限（服务的限制）", false},
    {kTaskNoDownloadRight, "no right to download this file", nullptr, false},
    {static_cast<int32_t>(kResultNotFound), "no such item on the disk", "网络硬盘上没有此项", false},
    {static_cast<int32_t>(kResultNotLoggedIn), "the session is no longer valid; run \"kxdisk login\" again",
     "会话已失效；请重新运行 \"kxdisk login\"", false},
    {static_cast<int32_t>(kResultBadSignature), "the session is no longer valid; run \"kxdisk login\" again",
     "会话已失效；请重新运行 \"kxdisk login\"", false},
    {static_cast<int32_t>(kResultAccessDenied), "access denied", "拒绝访问", false},
    {static_cast<int32_t>(kResultRefused), "the service refused it (a folder into itself, or a folder of the disk itself)",
     "服务器拒绝了此操作", false},
};

// Scans in table order, so the first entry with a given code wins. A null result means the code
// has no entry, and callers must handle it.
const CodeText* Find(int32_t code) {
  for (const CodeText& t : kTexts) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

// An empty lookup, an unset variable and one set to nothing all give an empty string, so the
// caller can skip them alike.
std::string Lookup(const EnvironmentLookup& env, const char* name) {
  const char* v = env ? env(name) : nullptr;
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

// The first variable with a value settles the language, even when it is not Chinese: LC_ALL=C with
// LANG=zh_CN.UTF-8 gives English. Any value starting with "zh" counts as Chinese, whatever region
// or encoding follows.
Language LanguageFrom(const EnvironmentLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string v = Lookup(env, name);
    if (v.empty()) continue;
    return v.compare(0, 2, "zh") == 0 ? Language::kChinese : Language::kEnglish;
  }
  return Language::kEnglish;
}

void SetMessageLanguage(Language language) { g_language = language; }
Language MessageLanguage() { return g_language; }

// The hint is added on request and only for resumable codes. The number follows the text in
// brackets, so two codes with the same wording can still be told apart.
std::string TaskFailureMessage(int32_t code, bool hint) {
  const CodeText* t = Find(code);
  const std::string number = " (" + std::to_string(code) + ")";
  if (g_language == Language::kChinese) {
    std::string text;
    // The text id of -1 serves as the mark of the module's generic text. A code with a text of its
    // own uses that, even if the table has Chinese for it; the table steps in for generic ones.
    // With neither, the generic text is shown, and the number still identifies the code.
    if (ResultTextId(code) != ResultTextId(-1) || t == nullptr || t->chinese == nullptr) {
      GbkToUtf8(kx::ResultText(code), &text);
    } else {
      text = t->chinese;
    }
    return text + number + (hint && t != nullptr && t->resumable ? kContinueZh : "");
  }
  if (t == nullptr) return "the disk service answered with code " + std::to_string(code);
  return std::string(t->english) + number + (hint && t->resumable ? kContinueEn : "");
}

// Gives the bare wording, without number or hint, unless the code is unknown. The table holds
// service codes cast to int32_t, so the same cast here lets values above the signed range match.
// Where the table has no Chinese, the English text is returned even in Chinese mode.
std::string ServiceCodeText(uint32_t code) {
  const CodeText* t = Find(static_cast<int32_t>(code));
  if (t == nullptr) {
    return g_language == Language::kChinese ? "服务器返回错误 " + std::to_string(code)
                                            : "the disk service answered with code " + std::to_string(code);
  }
  if (g_language == Language::kChinese && t->chinese != nullptr) return t->chinese;
  return t->english;
}

// Codes not listed fall to kExitFailed, including kResultIncomplete and kResultNotFound. The
// temporary group holds failures where the same command may succeed later.
int StatusOfTaskCode(int32_t code) {
  switch (code) {
    case kTaskOk:
      return kExitOk;
    case kTaskNoConnection:
    case kTaskServicePaused:
    case kTaskNetworkFault:
    case kTaskTimedOut:
    case kTaskItemBusy:
    case kTaskConnectionClosed:
    case kTaskSendFailed:
    case kTaskReceiveFailed:
    case static_cast<int32_t>(kResultBusy):
    case static_cast<int32_t>(kResultServerError):
      return kExitTemporary;
    case kTaskNoSuchFile:
      return kExitNoFile;
    case kTaskNoSuchDir:
      return kExitNoFolder;
    default:
      return kExitFailed;
  }
}

// Ranks are independent of the numeric exit values: kExitTemporary ranks 2 and kExitNoFile 3, so
// the pair gives kExitNoFile. A status without a case ranks 5, the worst. On a tie the first
// argument is kept, so passing the running result as a preserves the earliest of equally bad
// statuses.
int WorseStatus(int a, int b) {
  auto rank = [](int s) {
    switch (s) {
      case kExitOk:
        return 0;
      case kExitNothingDone:
        return 1;
      case kExitTemporary:
        return 2;
      case kExitNoFile:
        return 3;
      case kExitNoFolder:
        return 4;
      default:
        return 5;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

}  // namespace kx::cli
