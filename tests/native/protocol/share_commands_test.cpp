// Sharing, online play, mail, download links and portraits: each request against bytes
// written from the packet layouts, and each reply (whole, cut short, refused) to its event.
#include <gtest/gtest.h>

#include <functional>

#include "tests/native/protocol/support/center.h"

namespace kx::prototest {
namespace {

constexpr char kKeyText[] = "K00000000000000000000000000042";
// Pattern form of kKeyText, 30 bytes long. It serves both as part of expected requests and as a
// reply body passed to Hex, which therefore has to understand the repeat form 30*27 too.
constexpr char kKeyHex[] = "4B 30*27 34 32 ";

ItemId Key() { return ItemId::FromBytes(kKeyText); }

// Every number differs, so swapped fields would show in the bytes: 5000, 3, 1000 and 2000 appear
// as 13 88, 03, 03 E8 and 07 D0.
DiskFileEntry SharedFile() {
  DiskFileEntry f;
  f.key = Key();
  f.size = 5000;
  f.auxSize = 3;
  f.createTime = 1000;
  f.modifyTime = 2000;
  f.name = "a.txt";
  f.remark = "r";
  // Must not turn up in the copy request. Its expected body ends with the remark, and the stated
  // length of 150 + 72 leaves no room for more.
  f.description = "never sent";
  return f;
}

// A valid mail with one attachment. Keys, names and sizes are parallel lists and have to be
// equally long; the refusal test below breaks that rule in two ways. The one-letter texts keep the
// expected bytes short while still telling the fields apart.
MailRequest Mail() {
  MailRequest m;
  m.signature = "S";
  m.sender = "s";
  m.recipients = "r";
  m.subject = "j";
  m.message = "m";
  m.fileKeys = {Key()};
  m.fileNames = {"a"};
  m.recipientNumbers = {10002};
  m.fileSizes = {5000};
  return m;
}

using Send = std::function<bool(CPIMProtocolCenter&)>;

struct RequestCase {
  const char* what;
  Send send;
  // Header and body without the four bytes of the field itself: 150 plus the body length, so a
  // body of one number gives 154.
  uint32_t lengthField;
  uint32_t command;
  std::string body;  // pattern
};

class ShareCommandsTest : public CenterTest {};

// String lengths are not uniform across these commands: the share name, the mail texts and the
// play list names have a four-byte length, while the file name, remark, link and portrait texts
// have two bytes. The share change shows the order of users: removed 10003 comes first with the
// word 9, then added 10002 with the word 1, after a count of 2 that covers both.
TEST_F(ShareCommandsTest, EachRequestMatchesItsLayout) {
  const RequestCase cases[] = {
      {"sharers", [](CPIMProtocolCenter& c) { return c.GetSharers(); }, 154, 8001, "00 00 27 11"},
      {"a friend's shares", [](CPIMProtocolCenter& c) { return c.ListShared(10002); }, 154, 8002, "00 00 27 12"},
      {"share users of a folder", [](CPIMProtocolCenter& c) { return c.GetShareUsers(300); }, 162, 8003,
       "00 00 01 2C 00 00 27 11 00 00 00 00"},
      {"a share changed: removed first, then added",
       [](CPIMProtocolCenter& c) { return c.SetShareUsers("ab", 300, false, {10003}, {10002}); }, 188, 8004,
       "00 00 00 02 61 62 00 00 27 11 00 00 01 2C 00 00 00 01 00 00 00 02 "
       "00 00 27 13 00 00 00 09 00 00 27 12 00 00 00 01"},
      {"a share cancelled",
       [](CPIMProtocolCenter& c) {
         // With the cancel flag set, the word before the count is 9 instead of 1, and both users
         // are listed as removed. The empty name still takes its four length bytes, so the body is
         // 36 bytes and the field 186.
         return c.SetShareUsers("", 300, true, {10002, 10003}, {});
       },
       186, 8004,
       "00 00 00 00 00 00 27 11 00 00 01 2C 00 00 00 09 00 00 00 02 00 00 27 12 00 00 00 09 00 00 27 13 00 00 00 09"},
      {"copy from a friend's share", [](CPIMProtocolCenter& c) { return c.CopyFromShare(7, 10002, SharedFile()); }, 222,
       8022,
       std::string("00 00 27 11 00 00 00 07 00 00 00 00 00 00 27 12 ") + kKeyHex +
           "00 00 13 88 00 00 00 03 00 00 03 E8 00 00 07 D0 00 05 61 2E 74 78 74 00 01 72"},
      {"online play: key, size, name",
       [](CPIMProtocolCenter& c) {
         // Size comes before the name here, while the mail command puts the name before the size.
         // The body is 4 + 4 + 30 + 4 + 4 + 5 = 51 bytes, hence 201.
         return c.PlayOnline(10002, {{Key(), 5000, "a.mp3"}});
       },
       201, 8011, std::string("00 00 27 12 00 00 00 01 ") + kKeyHex + "00 00 13 88 00 00 00 05 61 2E 6D 70 33"},
      {"mail: key, name, size", [](CPIMProtocolCenter& c) { return c.SendMail(0, Mail()); }, 234, 8021,
       std::string("00 00 00 00 00 00 00 01 53 00 00 00 00 00 00 00 01 73 00 00 00 01 72 00 00 00 00 00 00 00 00 "
                   "00 00 00 01 6A 00 00 00 01 6D 00 00 00 01 ") +
           kKeyHex + "00 00 00 01 61 00 00 13 88"},
      {"download link", [](CPIMProtocolCenter& c) { return c.GetDownloadLink(Key(), "a.txt"); }, 195, 8023,
       std::string("00 00 27 11 00 00 00 00 ") + kKeyHex + "00 05 61 2E 74 78 74"},
      {"activate a portrait", [](CPIMProtocolCenter& c) { return c.ActivatePortrait(Key(), 77, "ab", "c"); }, 195, 8025,
       std::string(kKeyHex) + "00 00 00 00 00 00 00 4D 00 02 61 62 00 01 63"},
      {"publish the portrait", [](CPIMProtocolCenter& c) { return c.PutPortrait(); }, 154, 8026, "00 00 27 11"},
  };
  Establish();
  // Requests go out back to back without replies in between, so a pending one must not block the
  // next.
  for (const RequestCase& c : cases) {
    ASSERT_TRUE(c.send(*center)) << c.what;
    EXPECT_EQ("", Mismatch(Written(), RequestPattern(c.lengthField, c.command) + c.body)) << c.what;
  }
}

// Nothing may reach the wire when a request is refused, since a partly written one would leave the
// server waiting for the rest of its announced length.
TEST_F(ShareCommandsTest, RequestsThatCannotBeLaidOutAreRefusedAndSendNothing) {
  MailRequest nameMissing = Mail();
  nameMissing.fileNames.clear();
  // One key and one name but two sizes, so a surplus is refused just like a gap.
  MailRequest sizeMissing = Mail();
  sizeMissing.fileSizes.push_back(1);
  // The first two lambdas hold references to the mails above, which live until the end of the
  // test. The link text of 70000 characters is too long for its two-byte length, which ends at
  // 65535.
  const std::pair<const char*, Send> cases[] = {
      {"mail without a name", [&](CPIMProtocolCenter& c) { return c.SendMail(0, nameMissing); }},
      {"mail with a size too many", [&](CPIMProtocolCenter& c) { return c.SendMail(0, sizeMissing); }},
      {"a link text past a short string",
       [](CPIMProtocolCenter& c) { return c.GetDownloadLink(Key(), std::string(70000, 'x')); }},
  };
  // With a session open, the refusals below can come from the request contents alone. The last
  // check closes it to show the other reason.
  Establish();
  for (const auto& c : cases) {
    EXPECT_FALSE(c.second(*center)) << c.first;
    EXPECT_TRUE(Written().empty()) << c.first;
  }
  center->CloseSession();
  EXPECT_FALSE(center->GetSharers()) << "no session";
}

// A request, the reply given to it, and the one event expected. The request has to be sent first,
// because the reply is matched to what the center is waiting for.
struct ReplyCase {
  const char* what;
  Send send;
  uint32_t command;
  uint32_t result;
  // Reply content after the header, empty for a reply without a body. The repeat form works here
  // as well.
  std::string body;  // hex
  std::string event;
};

// A non-zero result is passed on and the body is ignored, even if it is well formed. With result
// 0, lists keep the entries that are both announced and whole, while a play list, link or key that
// does not fit its body turns the result into 1.
TEST_F(ShareCommandsTest, RepliesRaiseTheirEvent) {
  auto sharers = [](CPIMProtocolCenter& c) { return c.GetSharers(); };
  auto users = [](CPIMProtocolCenter& c) { return c.GetShareUsers(300); };
  auto set = [](CPIMProtocolCenter& c) { return c.SetShareUsers("", 300, true, {10002}, {}); };
  auto play = [](CPIMProtocolCenter& c) { return c.PlayOnline(0, {{Key(), 1, "a.mp3"}}); };
  auto mail = [](CPIMProtocolCenter& c) { return c.SendMail(0, Mail()); };
  auto copy = [](CPIMProtocolCenter& c) { return c.CopyFromShare(0, 10002, SharedFile()); };
  auto link = [](CPIMProtocolCenter& c) { return c.GetDownloadLink(Key(), "a.txt"); };
  auto activate = [](CPIMProtocolCenter& c) { return c.ActivatePortrait(Key(), 0, "", ""); };
  auto put = [](CPIMProtocolCenter& c) { return c.PutPortrait(); };
  // Five sharers announced and three carried give three; a pair cut after its first word is
  // dropped. A share number of two bytes instead of four reads as 0 with the result still 0. An
  // empty play list is a success, but an empty link is a failure. The short key has 1 + 28 = 29
  // bytes, one too few. Activation and publication share one event, told apart by the top bit:
  // activation adds 2147483648, so 1048 arrives as 2147484696.
  const ReplyCase cases[] = {
      {"sharers", sharers, 8001, 0, "00 00 00 02 00 00 27 12 00 00 27 13", "sharers 0 10002,10003"},
      {"sharers: 5 announced, 3 carried", sharers, 8001, 0, "00 00 00 05 00 00 00 01 00 00 00 02 00 00 00 03",
       "sharers 0 1,2,3"},
      {"sharers: the second number cut", sharers, 8001, 0, "00 00 00 02 00 00 00 01 00 00", "sharers 0 1"},
      {"sharers: more carried than announced", sharers, 8001, 0, "00 00 00 01 00 00 00 01 00 00 00 02", "sharers 0 1"},
      {"sharers: no body", sharers, 8001, 0, "", "sharers 0 "},
      {"sharers refused", sharers, 8001, 1005, "00 00 00 01 00 00 00 01", "sharers 1005 "},
      {"share users: the second word of a pair unused", users, 8003, 0,
       "00 00 00 02 00 00 27 12 00 00 00 01 00 00 27 13 00 00 00 07", "shareusers 0 10002,10003"},
      {"share users: the second pair cut", users, 8003, 0, "00 00 00 02 00 00 27 12 00 00 00 01 00 00 27 13",
       "shareusers 0 10002"},
      {"share users: a negative count", users, 8003, 0, "FF FF FF FF 00 00 27 12 00 00 00 01", "shareusers 0 "},
      {"share users refused", users, 8003, 1006, "", "shareusers 1006 "},
      {"share set", set, 8004, 0, "00 00 00 2A", "setshare 0 42"},
      {"share set: too short reads as 0", set, 8004, 0, "00 2A", "setshare 0 0"},
      {"share set refused", set, 8004, 1051, "00 00 00 2A", "setshare 1051 0"},
      {"play list", play, 8011, 0, "00 00 00 03 41 53 58", "playlist 0 ASX"},
      {"play list: empty", play, 8011, 0, "00 00 00 00", "playlist 0 "},
      {"play list: a negative length", play, 8011, 0, "FF FF FF FD 41 53 58", "playlist 1 "},
      {"play list: longer than the body", play, 8011, 0, "00 00 00 04 41 53 58", "playlist 1 "},
      {"play list: no length", play, 8011, 0, "00 00", "playlist 1 "},
      {"play list refused", play, 8011, 1047, "", "playlist 1047 "},
      {"mail sent: a body is dropped", mail, 8021, 0, "00 00 00 01", "mail 0"},
      {"mail refused", mail, 8021, 1044, "", "mail 1044"},
      {"copy", copy, 8022, 0, kKeyHex, std::string("copy 0 ") + kKeyText},
      {"copy: a key cut short", copy, 8022, 0, "4B 30*28", "copy 1 "},
      {"copy refused", copy, 8022, 1006, kKeyHex, "copy 1006 "},
      {"link", link, 8023, 0, "00 00 00 05 68 74 74 70 3A", "link 0 http:"},
      {"link: n = 0", link, 8023, 0, "00 00 00 00", "link 1 "},
      {"link: negative", link, 8023, 0, "80 00 00 00 68", "link 1 "},
      {"link: past the body", link, 8023, 0, "00 00 00 06 68 74 74 70 3A", "link 1 "},
      {"link refused", link, 8023, 1048, "", "link 1048 "},
      {"activation", activate, 8025, 0, "", "portrait 2147483648"},
      {"activation refused", activate, 8025, 1048, "00 00", "portrait 2147484696"},
      {"publication", put, 8026, 0, "", "portrait 0"},
      {"publication refused", put, 8026, 1044, "", "portrait 1044"},
  };
  ScriptedChannel& channel = Establish();
  for (const ReplyCase& c : cases) {
    // Emptied for each case, so the comparison below also catches a second event for the same
    // reply.
    events.clear();
    ASSERT_TRUE(c.send(*center)) << c.what;
    channel.Deliver(ReplyBytes(c.command, c.result, Hex(c.body)));
    Run();
    EXPECT_EQ(std::vector<std::string>{c.event}, events) << c.what;
  }
}

// The event text gives the result, the number of folders and the number of files. Two folders are
// sent, but 301 names itself as its parent and is left out, so a complete reply yields one folder
// and two files.
TEST_F(ShareCommandsTest, AFriendsListingDropsTheDescriptionAndKeepsWhatIsWhole) {
  Bytes whole;
  PutBE32(whole, 2);
  PutFolder(whole, 300, 1, "shared");
  PutFolder(whole, 301, 301, "its own parent");
  PutBE32(whole, 2);
  PutFile(whole, "K1", 300, "a.txt");
  PutFile(whole, "K2", 300, "b.txt");
  // Three bytes less break the second file entry. The first one and the folder still count, which
  // gives "shared 0 1 1".
  Bytes cut(whole.begin(), whole.end() - 3);

  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->ListShared(10002));
  channel.Deliver(ReplyBytes(8002, 0, whole));
  EXPECT_EQ(std::vector<std::string>{"shared 0 1 2"}, events) << "no system folders are added";
  ASSERT_EQ(2u, listing.files.size());
  EXPECT_EQ("remark", listing.files[0].remark);
  // The description is empty on arrival although the remark of the same entry is kept.
  EXPECT_EQ("", listing.files[0].description);
  EXPECT_EQ(300u, listing.dirs.at(0).id);

  events.clear();
  ASSERT_TRUE(center->ListShared(10002));
  channel.Deliver(ReplyBytes(8002, 0, cut));
  EXPECT_EQ(std::vector<std::string>{"shared 0 1 1"}, events);

  events.clear();
  ASSERT_TRUE(center->ListShared(10002));
  // The body is complete, yet the result 1005 makes both lists empty.
  channel.Deliver(ReplyBytes(8002, 1005, whole));
  EXPECT_EQ(std::vector<std::string>{"shared 1005 0 0"}, events);
}

// Success for these two commands needs no body, so a reply with result 0 could easily be mistaken
// for theirs. A foreign command number has to end the request with result 1 instead, whether or
// not it brings a body.
TEST_F(ShareCommandsTest, AHeaderOnlyRequestIsEndedByAnUnknownReply) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->SendMail(0, Mail()));
  channel.Deliver(ReplyBytes(9999, 0, Bytes(4, 0)));
  EXPECT_EQ(std::vector<std::string>{"mail 1"}, events);

  events.clear();
  ASSERT_TRUE(center->ActivatePortrait(Key(), 0, "", ""));
  channel.Deliver(ReplyBytes(9999, 0));
  // Activation's top bit plus the failure result: 2147483648 + 1.
  EXPECT_EQ(std::vector<std::string>{"portrait 2147483649"}, events);
}

// Listeners get a reference to the link text and may hold on to it after the callback. The string
// must therefore live in the center and not on the stack of the reply handler.
TEST_F(ShareCommandsTest, TheLinkTextLastsUntilTheNextLinkReply) {
  ScriptedChannel& channel = Establish();
  // Keeps the address instead of a copy, because a copy would pass even if the original text were
  // gone.
  const std::string* kept = nullptr;
  center->DownloadLinkResult.Register(
      this, [&](uint32_t, const std::string& text) { kept = &text; }, marker);
  ASSERT_TRUE(center->GetDownloadLink(Key(), ""));
  channel.Deliver(ReplyBytes(8023, 0, Hex("00 00 00 02 75 31")));
  ASSERT_NE(nullptr, kept);
  // A complete exchange of another kind runs before the text is read again, so storage shared
  // between reply types would be overwritten by now.
  ASSERT_TRUE(center->GetSharers());
  channel.Deliver(ReplyBytes(8001, 0, Hex("00 00 00 00")));
  EXPECT_EQ("u1", *kept) << "other requests leave it alone";
}

}  // namespace
}  // namespace kx::prototest
