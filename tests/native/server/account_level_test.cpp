// Account levels: opening the disk service from level 0, and the limits of a level.
#include <gtest/gtest.h>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

constexpr uint32_t kUser = 10001;

// Builds a body of one big-endian word, so U32(2) is the bytes 00 00 00 02. PutBE32 appends, which
// lets the tests grow longer bodies from it.
Bytes U32(uint32_t v) {
  Bytes b;
  PutBE32(b, v);
  return b;
}

TEST(AccountLevels, LevelZeroOpensTheServiceThroughTheQueryAndLogsInAgain) {
  KxdiskdProcess server;
  ServerOptions options;
  // open_level is the level the account moves to when it opens the service. The two texts are
  // UTF-8 here but come back from the disk service in GBK.
  options.config = "service_notice = 欢迎\nservice_bulletin = 公告\nopen_level = 2\n";
  ASSERT_TRUE(server.Start(options)) << server.Log();
  ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 0));
  LoginTokens tokens = server.Tokens(kUser);
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  Reply r;
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature, {}, &r));
  EXPECT_EQ(Bytes(20, 0), r.body) << "no disk yet: every word zero, level 0";
  EXPECT_NE(0u, c.Call(kListDisk, ListBody(kUser, -1)).result);
  // The same kind of folder request succeeds for a level 1 user in the next test, so it is the
  // level that refuses it here.
  EXPECT_NE(0u, c.Call(kCreateItem, CreateBody(0, 1, 0, "early")).result);

  // State 0 with the notice text, then the bulletin; lengths are 32-bit.
  const std::string notice = Gbk("欢迎");
  // The lengths count GBK bytes: these two characters take 4 bytes, where UTF-8 would take 6.
  const std::string bulletin = Gbk("公告");
  Bytes expected = U32(0);
  PutBE32(expected, static_cast<uint32_t>(notice.size()));
  PutText(expected, notice);
  PutBE32(expected, static_cast<uint32_t>(bulletin.size()));
  PutText(expected, bulletin);
  r = c.Call(kServiceInfo, U32(0));
  EXPECT_EQ(0u, r.result);
  EXPECT_EQ(expected, r.body);

  r = c.Call(kOpenService, U32(0));
  // The first word, 0x4E, is 78 and counts what follows it: the ten bytes written out and the 68
  // zeros.
  EXPECT_EQ("", Mismatch(r.All(), "00 00 00 4E 01 05 00 00 1C 1C 00 00 00 00 00*68"));
  // The old signature still logs in after the level has changed. The login refills r, so the words
  // checked below describe the account after the opening.
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature, {}, &r));
  EXPECT_NE(0u, GetBE32(r.body, 0)) << "a disk stamp";
  EXPECT_EQ(1073741824u, GetBE32(r.body, 4)) << "capacity of level 2";
  EXPECT_EQ(2u, GetBE32(r.body, 12));

  // Once the service is open, the state is 2 and the notice is gone: its length is 0 and no text
  // follows, then comes the bulletin as before.
  Bytes confirmed = U32(2);
  PutBE32(confirmed, 0);
  PutBE32(confirmed, static_cast<uint32_t>(bulletin.size()));
  PutText(confirmed, bulletin);
  EXPECT_EQ(confirmed, c.Call(kServiceInfo, U32(2)).body);
  Listing listing;
  ASSERT_TRUE(ParseListing(c.Call(kListDisk, ListBody(kUser, -1)).body, &listing));
  EXPECT_EQ(11u, listing.folders.size());
}

TEST(AccountLevels, CapacityDailyCountAndFileSizeGiveTheirCodes) {
  KxdiskdProcess server;
  ServerOptions options;
  // The limits are small enough for each to be reached alone: 1000 bytes in all, three uploads a
  // day, 600 bytes a file.
  options.config = "level.1.capacity = 1000\nlevel.1.daily_uploads = 3\nlevel.1.max_file_size = 600\n";
  ASSERT_TRUE(server.Start(options)) << server.Log();
  ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
  LoginTokens tokens = server.Tokens(kUser);
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature));

  // One byte over the file limit is refused, and exactly 600 is accepted next. The refusal uses up
  // none of the three uploads, or "d" below would fail.
  EXPECT_EQ(1046u, c.Call(kCreateItem, CreateBody(0, 0, 601, "big")).result);
  Reply first = c.Call(kCreateItem, CreateBody(0, 0, 600, "a"));
  ASSERT_EQ(0u, first.result);
  ASSERT_EQ(0u, c.Call(kCreateItem, CreateBody(0, 0, 400, "b")).result);
  // 600 and 400 fill the 1000 bytes exactly, so a single byte more is too much.
  EXPECT_EQ(1044u, c.Call(kCreateItem, CreateBody(0, 0, 1, "c")).result);
  EXPECT_EQ(0u, c.Call(kCreateItem, CreateBody(0, 1, 0, "folders count nothing")).result);

  // Space comes back with a delete; the day's count does not.
  Bytes del = KeyField(KeyOf(first));
  PutBE32(del, 0);
  ASSERT_EQ(0u, c.Call(kDeleteItem, del).result);
  ASSERT_EQ(0u, c.Call(kCreateItem, CreateBody(0, 0, 10, "d")).result);
  // Deleting "a" leaves 400 bytes and "d" makes it 410, so there is room. But "a", "b" and "d"
  // were the day's three uploads.
  EXPECT_EQ(1045u, c.Call(kCreateItem, CreateBody(0, 0, 10, "e")).result);

  // Favorites links hold no content and count against nothing; elsewhere the same request
  // makes a plain file.
  Reply link = c.Call(kCreateItem, CreateBody(18, 0x80, 50, "site.url", "http://127.0.0.1/"));
  ASSERT_EQ(0u, link.result);
  EXPECT_EQ('F', KeyOf(link)[0]);
  EXPECT_EQ(1045u, c.Call(kCreateItem, CreateBody(0, 0x80, 50, "site.url", "http://127.0.0.1/")).result);
  Listing listing;
  ASSERT_TRUE(ParseListing(c.Call(kListDisk, ListBody(kUser, 18)).body, &listing));
  ASSERT_EQ(1u, listing.folders.size()) << "the favorites folder itself";
  EXPECT_EQ(18u, listing.folders[0].id);
  ASSERT_EQ(1u, listing.files.size());
  EXPECT_EQ(0u, listing.files[0].attributes) << "complete at once";
  EXPECT_EQ("http://127.0.0.1/", listing.files[0].description);
  Reply login;
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature, {}, &login));
  // This is 400 for "b" and 10 for "d". The deleted 600 and the link's stated 50 are not in it.
  EXPECT_EQ(410u, GetBE32(login.body, 8)) << "used space without the link";
}

}  // namespace
}  // namespace kx::servertest
