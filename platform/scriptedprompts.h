// IPrompts answered from lists given in advance, with a record of every question. The
// command-line client fills the lists from its flags; tests script them and check what was asked.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace kx {

class ScriptedPrompts final : public IPrompts {
 public:
  enum class Kind { kMessage, kReplace, kPassword, kUpgrade, kPage, kPickFile, kNotice, kLink, kPlayer };
  struct Asked {
    Kind kind;
    std::string text;  // the message, the file name, the page address or the default name
    BoxIcon icon = BoxIcon::kInformation;
  };

  // Answers are taken in order; when a list runs out, the defaults below answer.
  void AddMessageAnswer(BoxAnswer answer) { messages_.push_back(answer); }
  void AddReplaceAnswer(ReplaceAnswer answer) { replaces_.push_back(answer); }
  void AddPassword(std::string password) { passwords_.push_back(std::move(password)); }
  void AddUpgradeAnswer(bool yes) { upgrades_.push_back(yes); }
  void AddPickedFile(std::string path) { picks_.push_back(std::move(path)); }
  // Without a scripted answer: OK for an OK box, else No or Cancel; replace "取消(C)"; no
  // password; no upgrade; no file.
  void SetDefaultReplace(ReplaceAnswer answer) { defaultReplace_ = answer; }

  const std::vector<Asked>& Questions() const { return asked_; }
  size_t CountOf(Kind kind) const;
  void ClearQuestions() { asked_.clear(); }

  BoxAnswer ShowMessage(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) override;
  ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
  bool AskDiskPassword(std::string* password) override;
  bool OfferUpgrade(const std::string& title, const std::string& text) override;
  void ShowPage(const std::string& url, const std::string& title, int width, int height) override;
  bool PickFile(const std::string& defaultName, std::string* path) override;
  void ShowContentNotice(const std::string& text) override;
  void CloseContentNotice() override { noticeOpen_ = false; }
  void ShowDownloadLink(const std::string& link) override;
  void StartPlayer(const std::string& playList) override;
  // Whether the content notice is showing.
  bool NoticeOpen() const { return noticeOpen_; }

 private:
  std::deque<BoxAnswer> messages_;
  std::deque<ReplaceAnswer> replaces_;
  std::deque<std::string> passwords_;
  std::deque<bool> upgrades_;
  std::deque<std::string> picks_;
  ReplaceAnswer defaultReplace_ = ReplaceAnswer::kCancel;
  std::vector<Asked> asked_;
  bool noticeOpen_ = false;
};

}  // namespace kx
