// The mail dialog's rules: the files a selection mails, the numbers typed as recipients, the
// mailbox addresses and the confirmation of the recipients.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/disktask.h"
#include "engine/mailrules.h"
#include "model/diskitem.h"
#include "platform/textcodec.h"
#include "tests/native/model/itemtree.h"

namespace kx {
namespace {

// Entries that do not fit 32 bits vanish here, because NumbersOf passes over them; a test that
// cares about them has to look at the ParseRecipients result itself.
std::vector<uint32_t> Parsed(const std::string& text) { return NumbersOf(ParseRecipients(text)); }

// Anything but a digit separates, letters included, so 789x10 gives 789 and 10. The GBK case works
// bytewise: trail bytes of two-byte GBK characters start at 0x40, so none can pass for an ASCII
// digit. 4294967295 is the largest number that still fits.
TEST(MailRecipients, EveryRunOfDigitsIsANumberAndRepeatsAreDropped) {
  const struct {
    std::string text;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"123,456 ;789x10", {123, 456, 789, 10}},
      {"5 5 6", {5, 6}},
      {"", {}},
      {";;  ,", {}},
      {"0042；42", {42}},  // a full-width separator, leading zeros
      {Gbk("好友10001和10002"), {10001, 10002}},
      {"4294967295", {4294967295u}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.numbers, Parsed(c.text)) << c.text;
}

TEST(MailRecipients, ANumberTooLongNeverWrapsIntoAnotherUsersNumber) {
  // 2^32 + 10001 would wrap round to 10001.
  const std::vector<TypedRecipient> typed = ParseRecipients("4294977297 10001 4294977297");
  // Three runs of digits give two entries: the second 4294977297 is dropped as a repeat even
  // though it has no usable 32-bit value.
  ASSERT_EQ(2u, typed.size());
  EXPECT_FALSE(typed[0].fits);
  EXPECT_EQ("4294977297", typed[0].digits);
  EXPECT_EQ(std::vector<uint32_t>{10001}, NumbersOf(typed));
  // The picker rewrites the box with its numbers; the long one is kept for the user to see.
  EXPECT_EQ("7; 10001; 4294977297; ", RecipientBoxText({7, 10001}, typed));
}

TEST(MailAddress, TheNicknameIsBase64AndAnEmptyOneStaysEmpty) {
  // The base64 covers the GBK bytes, here D5 D4 BB AA: four bytes make eight characters with two
  // pads. UTF-8 would give six bytes and no padding.
  EXPECT_EQ("\"1dS7qg==\"<10001@kxmail.local>", MailAddress(Gbk("赵华"), 10001, "kxmail.local"));
  EXPECT_EQ("\"\"<7@mail.example>", MailAddress("", 7, "mail.example"));
}

class MailConfirmation : public ::testing::Test {
 protected:
  RecipientCheck Check(const std::string& typed) {
    // Returning false marks the number as unknown to the user; the name is then left unset.
    return CheckRecipients(ParseRecipients(typed), [this](uint32_t n, std::string* name) {
      auto it = friends.find(n);
      if (it == friends.end()) return false;
      *name = it->second;
      return true;
    }, "kx.test");
  }
  std::map<uint32_t, std::string> friends = {{9, Gbk("九")}, {123, Gbk("百")}};
};

// The map iterates 9 before 123, so typing 123 first shows that the text, numbers and recipients
// follow the typed order.
TEST_F(MailConfirmation, KnownFriendsAreListedAndTakenInOrder) {
  const RecipientCheck c = Check("123 9");
  EXPECT_EQ(Gbk("您将把邮件发送给以下好友：\n1  百(123)\n2  九(9)\n\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n"),
            c.text);
  EXPECT_EQ((std::vector<uint32_t>{123, 9}), c.numbers);
  // Semicolons stand only between addresses, with none at the end, unlike the text put back into
  // the box.
  EXPECT_EQ("\"sNk=\"<123@kx.test>;\"vsU=\"<9@kx.test>", c.recipients);
  EXPECT_FALSE(c.unknown);
}

TEST_F(MailConfirmation, AnUnknownNumberHasItsLineAndTheNoticeAndIsNotTaken) {
  const struct {
    std::string typed;
    std::string text;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"9 777",
       "您将把邮件发送给以下好友：\n1  九(9)\n2  Kx:777（对不起,系统无法找到该好友的信息！）\n"
       "\n注意： 您所输入的好友Kx号码中有系统认为不合法的号码，\n邮件无法发送至该好友，系统将放弃！\n"
       "\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n",
       {9}},
      {"99999999999",
       "您将把邮件发送给以下好友：\n1  Kx:99999999999（对不起,系统无法找到该好友的信息！）\n"
       "\n注意： 您所输入的好友Kx号码中有系统认为不合法的号码，\n邮件无法发送至该好友，系统将放弃！\n"
       "\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n",
       {}},
  };
  for (const auto& c : cases) {
    const RecipientCheck check = Check(c.typed);
    EXPECT_EQ(Gbk(c.text), check.text) << c.typed;
    EXPECT_EQ(c.numbers, check.numbers) << c.typed;
    EXPECT_TRUE(check.unknown);
    // Only the second case gets here: 99999999999 exceeds 32 bits, so its line shows the digits as
    // typed. The first case still mails to 9.
    if (c.numbers.empty()) {
      EXPECT_EQ("", check.recipients) << "no recipient at all";
    }
  }
}

class MailFiles : public ::testing::Test {
 protected:
  DiskItem* Dir(DiskItem* parent, const std::string& name) { return testing_tree::AddDir(parent, name); }
  DiskItem* File(DiskItem* parent, const std::string& name, uint32_t attributes = 0) {
    return testing_tree::AddFile(parent, name, attributes);
  }
  std::vector<const DiskItem*> Attachments(const std::vector<const DiskItem*>& items) {
    // A null task means the item is idle; otherwise the task's type decides whether the file may
    // be mailed.
    return MailAttachments(items, [this](const DiskItem* item) -> const DiskTask* {
      auto it = tasks.find(item);
      return it == tasks.end() ? nullptr : &it->second;
    });
  }
  void Busy(const DiskItem* item, int32_t type) { tasks[item].type = type; }

  DiskItem root;
  std::map<const DiskItem*, DiskTask> tasks;
};

TEST_F(MailFiles, FoldersGiveTheirCompleteFilesAtAnyDepthEachOnce) {
  DiskItem* docs = Dir(&root, "docs");
  DiskItem* deep = Dir(Dir(docs, "2026"), "q4");
  DiskItem* a = File(docs, "a.txt");
  DiskItem* b = File(deep, "b.doc");
  File(deep, "c.doc", ATTR_PARTIAL);
  DiskItem* downloading = File(deep, "d.doc");
  DiskItem* remarked = File(docs, "e.doc");
  Busy(downloading, TASK_DOWNLOAD);
  Busy(remarked, TASK_REMARK);
  Busy(File(docs, "f.doc"), TASK_RENAME);
  Busy(File(deep, "g.doc"), TASK_DELETE);
  Busy(File(deep, "h.doc"), TASK_MOVE);
  // A folder's own files come before those of its subfolders, although 2026 was added first. The
  // file a is reached through docs and again directly but appears once, and the null entry is
  // skipped. Partial files and those being renamed, deleted or moved are left out, while a
  // download or remark does no harm.
  EXPECT_EQ((std::vector<const DiskItem*>{a, remarked, b, downloading}), Attachments({docs, a, nullptr}));
  EXPECT_EQ(std::vector<const DiskItem*>{b}, Attachments({b}));
  // The limit of 1 ends the search at the first match, and without a lookup no task is considered.
  EXPECT_EQ(std::vector<const DiskItem*>{a}, MailAttachments({docs}, nullptr, 1)) << "the window only asks whether";
  EXPECT_TRUE(Attachments({Dir(&root, "empty")}).empty());
  EXPECT_TRUE(Attachments({}).empty());
}

}  // namespace
}  // namespace kx
