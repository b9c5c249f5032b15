// The client's journey against the real server, with replies checked byte by byte as the
// packet layouts give them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/textcodec.h"
#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/disk_db.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/listing.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {
namespace {

// Plays a client's session against a server started afresh for each test: discovery, log-in,
// listing, upload, download and changes to folders. Requests are built as bytes, and replies are
// compared with hex patterns through Mismatch, which returns an empty string on a match. SetUp
// provides the account and the signature that the log-ins use. Within a test the steps build on
// one another, since numbers, keys and stamps from one reply feed later requests and comparisons.
constexpr uint32_t kUser = 10001;

// unsigned char keeps c >> 4 between 0 and 15; a negative char would index outside the digits.
// Byte 0xCE becomes CE and a space, and the trailing space lets the text be joined to further
// pattern pieces.
std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

// Header of a reply: length, protocol bytes 1 and 5, command, result, then 68 zero bytes.
std::string HeaderPattern(const std::string& length, const std::string& command, const std::string& result) {
  // length counts what follows the length field itself: 2 + 4 + 4 + 68 = 78, or 4E, for a reply
  // without a body. A body adds its size, so replies that carry just a four-byte stamp give 82, or
  // 52.
  return length + " 01 05 " + command + " " + result + " 00*68 |";
}

// The i / 251 term shifts the pattern so that it repeats only after 32128 bytes, more than the
// 22000 used here; a chunk stored at the wrong offset therefore shows. For i = 251 the sum is
// 32881 + 1 = 32882, whose low byte is 114.
Bytes Content(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  return b;
}

class ServerFlow : public testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can count on a running
  // server and a signature of 24 bytes.
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 1));
    tokens = server.Tokens(kUser);
    ASSERT_EQ(24u, tokens.signature.size()) << server.Log();
  }

  KxdiskdProcess server;
  LoginTokens tokens;
};

TEST_F(ServerFlow, DiscoveryLoginUploadInChunksAndByteIdenticalDownload) {
  // Discovery: greeting, then the server list.
  RawClient discovery;
  ASSERT_TRUE(discovery.Connect(server.address, server.port));
  Reply r;
  ASSERT_TRUE(discovery.Read(&r));
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 4E", "00 00 00 00", "00 00 00 00")));
  ASSERT_TRUE(discovery.Send(Request(kServerList, {})));
  ASSERT_TRUE(discovery.Read(&r));
  Bytes address;
  // Fifteen bytes hold the longest dotted IPv4 address. With the four-byte count of 1 before it
  // the body has 19 bytes, and 78 + 19 = 97, or 61 in hex.
  PutField(address, server.address, 15);
  std::string addressHex = HexOf(std::string(address.begin(), address.end()));
  EXPECT_EQ(
      "", Mismatch(r.All(), HeaderPattern("00 00 00 61", "00 00 04 09", "00 00 00 00") + "00 00 00 01 " + addressHex));
  discovery.Close();

  // The session on the listed address.
  DiskClient c;
  ASSERT_TRUE(c.Connect(server.address, server.port));
  // Connect leaves the greeting unread; it must be taken here or it would pass for the reply to
  // the log-in.
  ASSERT_TRUE(c.Read(&r));
  EXPECT_EQ(0u, r.command);
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature, {}, &r));
  // Stamp, capacity (level 1: 100 MiB), used space, level, password flag.
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 62", "00 00 04 01", "00 00 00 00") +
                                      "?? ?? ?? ?? 06 40 00 00 00 00 00 00 00 00 00 01 00 00 00 00"));
  const uint32_t loginStamp = GetBE32(r.body, 0);

  // A new disk: its system folders with their parents, no files.
  r = c.Call(kListDisk, ListBody(kUser, -1));
  ASSERT_EQ(0u, r.result);
  EXPECT_EQ("", Mismatch(r.header, "?? ?? ?? ?? 01 05 00 00 1C 0C 00 00 00 00 00*68"));
  std::string root = Gbk("我的网络硬盘");
  // After the count of 11 folders comes the first record: 22 fixed bytes, the last two being the
  // name's length, then the name. Its six characters take two GBK bytes each, which gives 12, or
  // 00 0C.
  EXPECT_EQ(
      "", Mismatch(Bytes(r.body.begin(), r.body.begin() + 4 + 22 + root.size()),
                   "00 00 00 0B | 00 00 00 00 00 00 00 11 00 00 00 00 ?? ?? ?? ?? ?? ?? ?? ?? | 00 0C " + HexOf(root)));
  Listing listing;
  ASSERT_TRUE(ParseListing(r.body, &listing));
  struct Expected {
    uint32_t id, parent;
    const char* name;
  };
  const Expected system[] = {{0, 0, "我的网络硬盘"}, {1, 0, "我的文档"},     {2, 0, "我的图片"},
                             {3, 0, "我的多媒体"},   {17, 0, "个人助理"},    {18, 17, "网络收藏夹"},
                             {19, 17, "网络记事本"}, {20, 17, "自定义表情"}, {21, 0, "聊天记录"},
                             {22, 17, "自定义头像"}, {23, 0, "数据备份"}};
  // Has to be an ASSERT, because the loop below indexes listing.folders by the table's size. It
  // also relies on the folders coming in the table's order.
  ASSERT_EQ(std::size(system), listing.folders.size());
  for (size_t i = 0; i < std::size(system); ++i) {
    EXPECT_EQ(system[i].id, listing.folders[i].id);
    EXPECT_EQ(system[i].parent, listing.folders[i].parent) << system[i].id;
    EXPECT_EQ(17u, listing.folders[i].attributes) << system[i].id;
    EXPECT_EQ(Gbk(system[i].name), listing.folders[i].name) << system[i].id;
  }
  EXPECT_TRUE(listing.files.empty());

  // A folder: its number as whole decimal text in the id field, 4 unused bytes, value, stamp.
  r = c.Call(kCreateItem, CreateBody(1, 1, 0, Gbk("资料")));
  ASSERT_EQ(0u, r.result);
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 78", "00 00 1C 0D", "00 00 00 00") +
                                      "31 30 30 00*27 | 00 00 00 00 | ?? ?? ?? ?? | ?? ?? ?? ??"));
  // Offset 38 skips the id field of 30 bytes and two values of 4. The stamps of later changes must
  // be greater than this one.
  const uint32_t folderStamp = GetBE32(r.body, 38);
  EXPECT_GT(folderStamp, loginStamp);

  // A file of three chunks.
  const Bytes content = Content(22000);
  r = c.Call(kCreateItem, CreateBody(100, 0, static_cast<uint32_t>(content.size()), Gbk("报告.bin")));
  ASSERT_EQ(0u, r.result);
  ASSERT_EQ(120u, r.length);
  const std::string key(r.body.begin(), r.body.begin() + 30);
  const std::string keyText = key.substr(0, key.find('\0'));
  EXPECT_FALSE(keyText.empty());
  EXPECT_NE('F', keyText[0]);
  EXPECT_NE("FFFF", key.substr(26));
  EXPECT_EQ(std::string(30 - keyText.size(), '\0'), key.substr(keyText.size())) << "key text, then zeros";
  EXPECT_EQ(0u, GetBE32(r.body, 30));
  EXPECT_GT(GetBE32(r.body, 38), folderStamp);

  // Piece i runs from cuts[i] up to cuts[i + 1], so the sizes are 10000, 7000 and 5000, and a
  // piece's start is sent as its offset.
  const size_t cuts[] = {0, 10000, 17000, 22000};
  for (int i = 0; i < 3; ++i) {
    Bytes piece(content.begin() + cuts[i], content.begin() + cuts[i + 1]);
    ASSERT_TRUE(c.Send(UploadRequest(keyText, static_cast<uint32_t>(cuts[i]), piece)));
    ASSERT_TRUE(c.Read(&r));
    EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 4E", "00 00 1C 16", "00 00 00 00"))) << "chunk " << i;
  }
  Bytes query = KeyField(keyText);
  PutBE32(query, kUser);
  // Asked before kUploadFinish: the reply gives the bytes received so far, 55F0 or 22000, the sum
  // of the three pieces.
  r = c.Call(kUploadQuery, query);
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 52", "00 00 1C 18", "00 00 00 00") + "00 00 55 F0"));

  r = c.Call(kUploadFinish, KeyField(keyText));
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 52", "00 00 1C 1A", "00 00 00 00") + "?? ?? ?? ??"));

  // The listing shows the file complete where it was created.
  r = c.Call(kListDisk, ListBody(kUser, -1));
  ASSERT_TRUE(ParseListing(r.body, &listing));
  const ListedFolder* folder = listing.Folder(100);
  ASSERT_NE(nullptr, folder);
  EXPECT_EQ(1u, folder->parent);
  EXPECT_EQ(Gbk("资料"), folder->name);
  const ListedFile* file = listing.File(keyText);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0u, file->attributes) << "no longer partial";
  EXPECT_EQ(22000u, file->size);
  EXPECT_EQ(22000u, file->auxSize);
  EXPECT_EQ(100u, file->parent);
  EXPECT_EQ(Gbk("报告.bin"), file->name);

  // The whole file, and a range from its middle.
  struct Range {
    uint32_t offset, length;
  };
  // The second range starts one byte before the join of the first two chunks at 10000 and runs
  // across it; the third is the file's last byte.
  for (Range range : {Range{0, 22000}, Range{9999, 1234}, Range{21999, 1}}) {
    Bytes body;
    PutBE32(body, 0);
    body.insert(body.end(), key.begin(), key.end());
    PutBE32(body, range.offset);
    PutBE32(body, range.length);
    r = c.Call(kDownloadData, body);
    ASSERT_EQ(0u, r.result);
    EXPECT_EQ(78u + range.length, r.length);
    EXPECT_EQ(Bytes(content.begin() + range.offset, content.begin() + range.offset + range.length), r.body)
        << range.offset;
  }

  // Another session sees the stamp of the last change.
  DiskClient later;
  ASSERT_TRUE(later.Open(server.address, server.port));
  ASSERT_EQ(0u, later.Login(kUser, tokens.signature, {}, &r));
  EXPECT_GT(GetBE32(r.body, 0), folderStamp);
  EXPECT_EQ(22000u, GetBE32(r.body, 8)) << "used space";
}

TEST_F(ServerFlow, KeepAliveIsEchoedAndFolderNumbersOfFiveDigitsNameTheirOwnFolder) {
  DiskClient c;
  ASSERT_TRUE(c.Open(server.address, server.port));
  Reply r = c.Call(kKeepAlive, {});
  EXPECT_EQ("", Mismatch(r.All(), HeaderPattern("00 00 00 4E", "00 00 00 01", "00 00 00 00")));
  ASSERT_EQ(0u, c.Login(kUser, tokens.signature));

  // Regression: the id field of rename, move and remark once carried only the first four
  // characters of a folder's number, so folder 10000 named folder 1000. The folder counter
  // is moved on in the database to reach such numbers quickly.
  uint32_t numbers[2] = {};
  const uint32_t next[2] = {1000, 10000};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(SetNextFolder(server.data + "/kxdiskd.db", kUser, next[i]));
    r = c.Call(kCreateItem, CreateBody(0, 1, 0, "f" + std::to_string(i)));
    ASSERT_EQ(0u, r.result);
    // The id field pads the number with zeros, so the text ends at the first zero and stoul reads
    // just the digits.
    numbers[i] = static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<char*>(r.body.data()))));
  }
  ASSERT_EQ(1000u, numbers[0]);
  ASSERT_EQ(10000u, numbers[1]);
  Bytes rename = FolderField(numbers[1]);
  PutBE32(rename, 1);
  PutShort(rename, "renamed");
  // Each reply body is the new disk stamp alone.
  EXPECT_EQ("", Mismatch(c.Call(kRenameItem, rename).All(),
                         HeaderPattern("00 00 00 52", "00 00 1C 0F", "00 00 00 00") + "?? ?? ?? ??"));
  Bytes remark = FolderField(numbers[1]);
  PutBE32(remark, 1);
  PutShort(remark, "note");
  EXPECT_EQ("", Mismatch(c.Call(kSetRemark, remark).All(),
                         HeaderPattern("00 00 00 52", "00 00 1C 12", "00 00 00 00") + "?? ?? ?? ??"));
  Bytes move = FolderField(numbers[1]);
  PutBE32(move, 1);
  // The two numbers after the folder mark are 0, where the folder was created, and 2, where the
  // listing below must show it.
  PutBE32(move, 0);
  PutBE32(move, 2);
  EXPECT_EQ("", Mismatch(c.Call(kMoveItem, move).All(),
                         HeaderPattern("00 00 00 52", "00 00 1C 10", "00 00 00 00") + "?? ?? ?? ??"));
  Listing listing;
  ASSERT_TRUE(ParseListing(c.Call(kListDisk, ListBody(kUser, -1)).body, &listing));
  // Folder 1000 must be untouched: an id cut to four characters would have renamed and moved it
  // instead of 10000.
  EXPECT_EQ("f0", listing.Folder(numbers[0])->name);
  EXPECT_EQ(0u, listing.Folder(numbers[0])->parent);
  EXPECT_EQ("renamed", listing.Folder(numbers[1])->name);
  EXPECT_EQ(2u, listing.Folder(numbers[1])->parent);

  // Deleting 1000 must in turn leave 10000 standing, which the last two checks confirm.
  Bytes remove = FolderField(numbers[0]);
  PutBE32(remove, 1);
  EXPECT_EQ("", Mismatch(c.Call(kDeleteItem, remove).All(),
                         HeaderPattern("00 00 00 52", "00 00 1C 0E", "00 00 00 00") + "?? ?? ?? ??"));
  ASSERT_TRUE(ParseListing(c.Call(kListDisk, ListBody(kUser, -1)).body, &listing));
  EXPECT_EQ(nullptr, listing.Folder(numbers[0]));
  EXPECT_NE(nullptr, listing.Folder(numbers[1]));
}

}  // namespace
}  // namespace kx::servertest
