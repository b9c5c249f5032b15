// The engine's questions as kxdisk answers them: the replace question from --yes/--no or per
// file on the terminal ("no" without one), the disk password that opened the disk, the
// upgrade offer declined with a message, and message boxes written to stderr.
#pragma once

#include <set>
#include <string>

#include "cli/args.h"
#include "platform/prompts.h"

namespace kx::cli {

class Console;

// Reads one answer line from the terminal after `question`; false when there is none.
using TerminalQuestion = bool (*)(const std::string& question, std::string* answer);
bool AskOnTerminal(const std::string& question, std::string* answer);

class ConsolePrompts final : public IPrompts {
 public:
  ConsolePrompts(Console& console, ReplacePolicy replace, TerminalQuestion ask = &AskOnTerminal);
  ~ConsolePrompts() override;

  // The password the engine's own log-in gives (UTF-8); asked for once only.
  void SetDiskPassword(const std::string& password);
  // Local files (the engines' form) whose item is being resumed: their replace question is
  // answered "no" without asking.
  void SkipReplaceOf(const std::string& localPath) { skipped_.insert(localPath); }

  // Error and warning boxes shown; each is a failure of the command.
  int Failures() const { return failures_; }
  // Files left as they were because the answer was "no".
  int Declined() const { return declined_; }
  // Of those, the files left because no terminal could answer the question.
  int Unasked() const { return unasked_; }

  BoxAnswer ShowMessage(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) override;
  ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
  bool AskDiskPassword(std::string* password) override;
  bool OfferUpgrade(const std::string& title, const std::string& text) override;
  void ShowPage(const std::string& url, const std::string& title, int width, int height) override;
  bool PickFile(const std::string& defaultName, std::string* path) override;
  // The service refused a file's content: an error of the command.
  void ShowContentNotice(const std::string& text) override;

 private:
  Console& console_;
  ReplacePolicy replace_;
  TerminalQuestion ask_;
  std::string password_;
  bool passwordGiven_ = false;
  bool replaceAll_ = false;
  bool replaceNone_ = false;
  std::set<std::string> skipped_;
  int failures_ = 0;
  int declined_ = 0;
  int unasked_ = 0;
};

}  // namespace kx::cli
