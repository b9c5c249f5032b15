/*
 * Answers the engine's prompts for a command-line run from preset options, a question on the
 * controlling terminal, or a fixed refusal. A replace question passes the skipped paths, the
 * lasting "all" and "quit" flags and the policy in that order, and reaches the terminal only when
 * these leave it open. What fails or is left undone raises the counters that the class exposes.
 * The disk password has to be set before the engine asks for it, and is handed out once.
 */
#include "cli/consoleprompts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/taskrun.h"
#include "platform/textcodec.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

// Local time to the minute; a time that localtime_r cannot convert stays "?".
std::string TimeText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  char text[32] = "?";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string LocalFacts(const ReplaceQuestion& q) {
  // A negative size marks a local file that is not there, so its time is not shown either.
  if (q.localSize < 0) return "not found";
  return ByteCountText(static_cast<uint64_t>(q.localSize)) + ", " + TimeText(q.localTime);
}

// The answer's letter: y, n, a or q; 0 for anything else, which is asked again.
char AnswerLetter(std::string answer) {
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  size_t start = 0;
  while (start < answer.size() && std::isspace(static_cast<unsigned char>(answer[start]))) ++start;
  answer.erase(0, start);
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Whole words only: " YES " has become "yes" by now and gives 'y', while "yep" matches neither
  // form and gives 0.
  static const char* const kWords[][2] = {{"y", "yes"}, {"n", "no"}, {"a", "all"}, {"q", "quit"}};
  for (const auto& w : kWords) {
    if (answer == w[0] || answer == w[1]) return w[0][0];
  }
  return 0;
}

}  // namespace

// Opens the controlling terminal itself, so a question can be answered even while stdin and stdout
// are redirected.
bool AskOnTerminal(const std::string& question, std::string* answer) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, question.data(), question.size()) == static_cast<ssize_t>(question.size());
  answer->clear();
  char c = 0;
  while (ok) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of input or a read error after some characters still leaves a usable answer; with
      // none, the caller is told that nobody could be asked.
      ok = !answer->empty();
      break;
    }
    if (c == '\n') break;
    // Characters past the 64th are read and dropped, so the tail of a long line is not taken for
    // the next answer.
    if (answer->size() < 64) answer->push_back(c);
  }
  close(fd);
  return ok;
}

ConsolePrompts::ConsolePrompts(Console& console, ReplacePolicy replace, TerminalQuestion ask)
    : console_(console), replace_(replace), ask_(ask) {}

ConsolePrompts::~ConsolePrompts() { WipeSecret(&password_); }

void ConsolePrompts::SetDiskPassword(const std::string& password) {
  // Wiped before the assignment, which could otherwise free the old buffer with the password still
  // in it.
  WipeSecret(&password_);
  password_ = password;
}

BoxAnswer ConsolePrompts::ShowMessage(const std::string& text, const std::string& /*title*/, BoxIcon icon,
                                      BoxButtons buttons) {
  std::string line = ShownText(text);
  if (buttons == BoxButtons::kYesNo) line += " (answered no)";
  if (icon == BoxIcon::kError || icon == BoxIcon::kWarning) {
    // Errors and warnings are counted and printed even with --quiet; the other boxes go through
    // Note, which --quiet silences.
    ++failures_;
    console_.Error(line);
  } else if (MessageLanguage() == Language::kChinese || buttons != BoxButtons::kOk) {
    console_.Note(line);
  }
  // An English run leaves out the module's Chinese notices: kxdisk reports each task itself.
  return DefaultAnswer(buttons);
}

ReplaceAnswer ConsolePrompts::AskReplace(const ReplaceQuestion& q) {
  const std::string name = ShownText(q.name);
  // Returns before any counter moves, so an item being resumed is not reported as declined.
  if (skipped_.count(q.localPath) != 0) return ReplaceAnswer::kNo;
  ReplacePolicy policy = replace_;
  if (replaceAll_) policy = ReplacePolicy::kYes;
  // After a "quit" only that first question returns kCancel; any later one is answered kNo without
  // asking.
  if (replaceNone_) policy = ReplacePolicy::kNo;
  const bool upload = q.mode == ReplaceMode::kUpload;
  const std::string where = upload ? "on the disk" : "here";
  // A preset policy reuses the answer letters: kYes acts like a typed "all", kNo like a typed
  // "no".
  char first = policy == ReplacePolicy::kYes ? 'a' : 'n';
  if (policy == ReplacePolicy::kAsk) {
    // Both files, each labelled: the one that would be replaced first.
    const std::string disk = "  on the disk: " + ByteCountText(q.existingSize) + ", " + TimeText(q.existingTime) + "\n";
    const std::string local = "  local:       " + LocalFacts(q) + "\n";
    const std::string question = name + " exists " + where + ".\n" + (upload ? disk + local : local + disk) +
                                 (upload ? "Replace the file on the disk" : "Replace the local file") +
                                 "? [y]es, [n]o, [a]ll, [q]uit: ";
    std::string answer;
    bool asked = ask_(question, &answer);
    // Zero means an answer that was not understood, so the loop asks again until a letter is known
    // or the terminal fails; in the latter case the block below returns before the switch.
    while (asked && (first = AnswerLetter(answer)) == 0) {
      asked = ask_("Please answer y (replace), n (keep it), a (replace all) or q (cancel the rest): ", &answer);
    }
    if (!asked) {
      // Shown even with --quiet: the file was not transferred, and nobody chose that.
      console_.Error(ShownPath(q.localPath) + ": " + name + " exists " + where +
                     "; left as it is: no terminal to ask whether to replace it (--yes replaces, --no keeps)");
      ++declined_;
      // Such a file is in both counts, so unasked_ stays a part of declined_.
      ++unasked_;
      return ReplaceAnswer::kNo;
    }
  }
  switch (first) {
    case 'y':
      return ReplaceAnswer::kYes;
    case 'a':
      replaceAll_ = true;
      // Where the question does not allow "all", this file gets a plain yes, but replaceAll_ is
      // already set and later questions are answered without the terminal.
      return q.allowAll ? ReplaceAnswer::kAll : ReplaceAnswer::kYes;
    case 'q':
      replaceNone_ = true;
      ++declined_;
      console_.Note(name + " left as it is; the rest of the operation is cancelled");
      return ReplaceAnswer::kCancel;
    default:
      ++declined_;
      console_.Note(name + " exists " + where + "; left as it is");
      return ReplaceAnswer::kNo;
  }
}

bool ConsolePrompts::AskDiskPassword(std::string* password) {
  // A password that was refused is not tried again: the engine would ask for ever.
  if (passwordGiven_ || password_.empty()) {
    console_.Error(passwordGiven_ ? "wrong disk password"
                                  : "the disk asks for its disk password, which was not given (--disk-password-file F)");
    return false;
  }
  passwordGiven_ = true;
  // The digest is of the password as the Windows module types it: in GBK.
  if (!Utf8ToGbk(password_, password)) {
    console_.Error("the disk password cannot be written in the disk's character set (GBK)");
    return false;
  }
  return true;
}

bool ConsolePrompts::OfferUpgrade(const std::string& /*title*/, const std::string& text) {
  // Counted as a failure because the offer is always declined, so the limit still stands.
  ++failures_;
  // The module's offer is Chinese; the task's own failure names the limit in either language.
  if (MessageLanguage() == Language::kChinese) {
    console_.Error(ShownText(text));
    console_.Error("已达到帐户的限制；kxdisk 不能升级帐户，请在Kx中升级");
  } else {
    console_.Error("the account's limit is reached; kxdisk does not upgrade accounts: upgrade it in the messenger");
  }
  return false;
}

void ConsolePrompts::ShowPage(const std::string& url, const std::string& /*title*/, int, int) {
  console_.Note("see " + url);
}

// There is no file dialog here, so the path is left unset and the request counts as a failure.
bool ConsolePrompts::PickFile(const std::string& defaultName, std::string* /*path*/) {
  console_.Error("the local file of " + ShownText(defaultName) + " is not where it was; upload it again with put");
  ++failures_;
  return false;
}

void ConsolePrompts::ShowContentNotice(const std::string& text) {
  ++failures_;
  console_.Error(ShownText(text));
}

}  // namespace kx::cli
