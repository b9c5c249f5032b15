/*
 * Checks a prompt double that answers dialogs from queues filled beforehand, falls back to a
 * cautious default once a queue is empty, and logs the questions so that they can be counted
 * afterwards.
 */
#include "platform/scriptedprompts.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

using Kind = ScriptedPrompts::Kind;

TEST(ScriptedPrompts, AnswersInOrderThenByDefaultAndRecordsEveryQuestion) {
  ScriptedPrompts p;
  p.AddMessageAnswer(BoxAnswer::kYes);
  p.AddReplaceAnswer(ReplaceAnswer::kNo);
  EXPECT_EQ(p.ShowMessage("q1", "t", BoxIcon::kQuestion, BoxButtons::kYesNo), BoxAnswer::kYes);
  // With the queue used up, the default depends on the buttons: No for kYesNo, OK for kOk, Cancel
  // for kRetryCancel.
  EXPECT_EQ(p.ShowMessage("q2", "t", BoxIcon::kQuestion, BoxButtons::kYesNo), BoxAnswer::kNo);
  EXPECT_EQ(p.ShowMessage("e", "t", BoxIcon::kError, BoxButtons::kOk), BoxAnswer::kOk);
  EXPECT_EQ(p.ShowMessage("r", "t", BoxIcon::kQuestion, BoxButtons::kRetryCancel), BoxAnswer::kCancel);

  ReplaceQuestion q;
  q.name = "a.txt";
  EXPECT_EQ(p.AskReplace(q), ReplaceAnswer::kNo);
  EXPECT_EQ(p.AskReplace(q), ReplaceAnswer::kCancel) << "the default keeps what exists";

  // Four messages and two replace questions share one list in call order, so index 2 is the error
  // box and index 4 the first replace question.
  ASSERT_EQ(p.Questions().size(), 6u);
  EXPECT_EQ(p.Questions()[2].icon, BoxIcon::kError);
  EXPECT_EQ(p.Questions()[4].text, "a.txt");
  EXPECT_EQ(p.CountOf(Kind::kMessage), 4u);
  EXPECT_EQ(p.CountOf(Kind::kReplace), 2u);
}

TEST(ScriptedPrompts, AllIsPressedOnlyWhenOffered) {
  ScriptedPrompts p;
  p.AddReplaceAnswer(ReplaceAnswer::kAll);
  p.AddReplaceAnswer(ReplaceAnswer::kAll);
  ReplaceQuestion q;
  q.allowAll = false;
  // The first queued kAll comes back as kYes because the question does not offer it; the second,
  // asked with allowAll set, comes back unchanged.
  EXPECT_EQ(p.AskReplace(q), ReplaceAnswer::kYes);
  q.allowAll = true;
  EXPECT_EQ(p.AskReplace(q), ReplaceAnswer::kAll);
}

TEST(ScriptedPrompts, PasswordUpgradePageAndFile) {
  ScriptedPrompts p;
  p.AddPassword("secret");
  p.AddUpgradeAnswer(true);
  p.AddPickedFile("/tmp/a.bin");
  std::string password;
  EXPECT_TRUE(p.AskDiskPassword(&password));
  EXPECT_EQ(password, "secret");
  EXPECT_FALSE(p.AskDiskPassword(&password)) << "no more passwords: cancelled";
  EXPECT_TRUE(p.OfferUpgrade("t", "x"));
  EXPECT_FALSE(p.OfferUpgrade("t", "x"));
  p.ShowPage("http://127.0.0.1/pay", "t", 602, 475);
  std::string path;
  EXPECT_TRUE(p.PickFile("a.bin", &path));
  EXPECT_EQ(path, "/tmp/a.bin");
  EXPECT_FALSE(p.PickFile("a.bin", &path));
  EXPECT_EQ(p.CountOf(Kind::kPassword), 2u);
  EXPECT_EQ(p.CountOf(Kind::kPage), 1u);
  // Two password and two upgrade questions fill indexes 0 to 3, which puts the page at 4.
  EXPECT_EQ(p.Questions()[4].text, "http://127.0.0.1/pay");
  for (const auto& a : p.Questions()) EXPECT_EQ(a.text.find("secret"), std::string::npos) << "never recorded";
}

}  // namespace
}  // namespace kx
