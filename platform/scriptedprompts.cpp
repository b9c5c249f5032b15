/*
 * Notes a question in asked_ before looking for its answer, so it is on record even when its
 * script has run dry. Questions that expect a reply then take the front of their own queue or fall
 * back to a default; the others are only recorded. Nothing here locks, so calls must not overlap
 * across threads.
 */
#include "platform/scriptedprompts.h"

namespace kx {
namespace {

// On an empty list *out keeps its value, so a caller can preset the default and ignore the result.
template <typename T>
bool Take(std::deque<T>* list, T* out) {
  if (list->empty()) return false;
  *out = std::move(list->front());
  list->pop_front();
  return true;
}

}  // namespace

size_t ScriptedPrompts::CountOf(Kind kind) const {
  size_t n = 0;
  // Covers only what was asked since the last ClearQuestions.
  for (const Asked& a : asked_) n += a.kind == kind ? 1 : 0;
  return n;
}

BoxAnswer ScriptedPrompts::ShowMessage(const std::string& text, const std::string& /*title*/, BoxIcon icon,
                                       BoxButtons buttons) {
  asked_.push_back({Kind::kMessage, text, icon});
  BoxAnswer answer;
  if (Take(&messages_, &answer)) return answer;
  return DefaultAnswer(buttons);
}

ReplaceAnswer ScriptedPrompts::AskReplace(const ReplaceQuestion& question) {
  asked_.push_back({Kind::kReplace, question.name, BoxIcon::kQuestion});
  ReplaceAnswer answer;
  // The answer leaves the queue even when it is lowered to kYes below, so the next question takes
  // the next entry.
  if (!Take(&replaces_, &answer)) return defaultReplace_;
  // "全部(&A)" is offered only with more than one conflict; a script cannot press it otherwise.
  if (answer == ReplaceAnswer::kAll && !question.allowAll) return ReplaceAnswer::kYes;
  return answer;
}

bool ScriptedPrompts::AskDiskPassword(std::string* password) {
  asked_.push_back({Kind::kPassword, std::string(), BoxIcon::kQuestion});
  return Take(&passwords_, password);
}

bool ScriptedPrompts::OfferUpgrade(const std::string& /*title*/, const std::string& text) {
  asked_.push_back({Kind::kUpgrade, text, BoxIcon::kQuestion});
  // Stays false when no answer is left, which declines the upgrade.
  bool yes = false;
  Take(&upgrades_, &yes);
  return yes;
}

void ScriptedPrompts::ShowPage(const std::string& url, const std::string& /*title*/, int /*width*/, int /*height*/) {
  asked_.push_back({Kind::kPage, url, BoxIcon::kInformation});
}

bool ScriptedPrompts::PickFile(const std::string& defaultName, std::string* path) {
  asked_.push_back({Kind::kPickFile, defaultName, BoxIcon::kQuestion});
  return Take(&picks_, path);
}

void ScriptedPrompts::ShowContentNotice(const std::string& text) {
  asked_.push_back({Kind::kNotice, text, BoxIcon::kWarning});
  // Stays set until CloseContentNotice; ClearQuestions does not reset it.
  noticeOpen_ = true;
}

void ScriptedPrompts::ShowDownloadLink(const std::string& link) {
  asked_.push_back({Kind::kLink, link, BoxIcon::kInformation});
}

void ScriptedPrompts::StartPlayer(const std::string& playList) {
  asked_.push_back({Kind::kPlayer, playList, BoxIcon::kInformation});
}

}  // namespace kx
