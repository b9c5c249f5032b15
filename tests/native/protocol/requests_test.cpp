// Every request's length field and body against bytes written from the packet layouts, not
// produced by the client's own encoder.
#include <gtest/gtest.h>

#include <functional>

#include "tests/native/protocol/support/center.h"

namespace kx::prototest {
namespace {

// Pattern text with 24 bytes. The trailing space matters because fragments are joined by plain
// concatenation: without it the last byte and a following "00*8" would run together.
constexpr char kSignatureHex[] = "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 53 49 47 4E 41 54 55 52 ";
// Six characters and 26 zeros make a fixed field of 32 bytes, so the nickname carries no length in
// front of it.
constexpr char kNicknameHex[] = "74 65 73 74 65 72 00*26 ";  // "tester"
// A file key as the service hands it out: "K000000000000000000000000000042".
constexpr char kKeyText[] = "K00000000000000000000000000042";
// The same key as kKeyText in pattern form, where 30*27 stands for 27 bytes of 30. It is 1 + 27 +
// 2 = 30 bytes long, the width of every item key in the cases below.
constexpr char kKeyHex[] = "4B 30*27 34 32 ";

ItemId Key() { return ItemId::FromBytes(kKeyText); }

// One call and the bytes it must put on the wire. The body pattern starts after the header, which
// RequestPattern builds from lengthField and command.
struct RequestCase {
  const char* what;
  std::function<bool(CPIMProtocolCenter&)> send;
  // Counts everything after the field's own four bytes: 150 for the header plus the body. Deleting
  // an item has a 30-byte key and a 4-byte kind, so 150 + 34 = 184.
  uint32_t lengthField;
  uint32_t command;
  std::string body;  // pattern
};

class RequestsTest : public CenterTest {};

TEST_F(RequestsTest, EachRequestMatchesItsLayout) {
  // A key that starts with F gets the word 00 00 00 80 when renamed but 00 00 00 00 when remarked,
  // so the two cases that use it differ on purpose.
  const ItemId fileF = ItemId::FromBytes("F12345FFFFFFFFFFFFFFFFFFFFFFFF");
  // Numbers are big-endian and names have a two-byte length in front: moving to folder 70000 gives
  // 00 01 11 70, and "ab" gives 00 02 61 62. Call arguments are not copied blindly, as delete
  // kinds 0, 1, 2 and 0x8000 become 0, 1, 0x40 and 0x80. The upload head states 188 + 10000
  // although just its 38 body bytes are compared, because the length already covers the data that
  // follows.
  const RequestCase cases[] = {
      {"keep-alive", [](CPIMProtocolCenter& c) { return c.KeepAlive(); }, 150, 1, ""},
      {"log-in without a disk password", [](CPIMProtocolCenter& c) { return c.Login(); }, 224, 1025,
       std::string("00 00 27 11 ") + kSignatureHex + "00*8 00 00 00 00 00 00 " + kNicknameHex},
      {"whole-disk listing", [](CPIMProtocolCenter& c) { return c.ListDisk(-1, 0); }, 162, 7180,
       "00 00 27 11 FF FF FF FF 00 00 00 00"},
      {"favorites listing of a friend", [](CPIMProtocolCenter& c) { return c.ListDisk(18, 10002); }, 162, 7180,
       "00 00 27 12 00 00 00 12 00 00 00 80"},
      {"create folder", [](CPIMProtocolCenter& c) { return c.CreateFolder(5, "ab"); }, 174, 7181,
       "00 00 00 05 00 00 00 01 00*8 00 02 61 62 00 00 00 00"},
      {"create file", [](CPIMProtocolCenter& c) { return c.CreateFile(5, 10000, 3, "a.txt", "", ""); }, 177, 7181,
       "00 00 00 05 00 00 00 00 00 00 27 10 00 00 00 03 00 05 61 2E 74 78 74 00 00 00 00"},
      {"link file without a target", [](CPIMProtocolCenter& c) { return c.CreateFile(18, 0, 0, "Link.url", "", ""); },
       180, 7181, "00 00 00 12 00 00 00 00 00*8 00 08 4C 69 6E 6B 2E 75 72 6C 00 00 00 00"},
      {"link file with a target", [](CPIMProtocolCenter& c) { return c.CreateFile(18, 0, 0, "Link.URL", "h", ""); },
       181, 7181, "00 00 00 12 00 00 00 80 00*8 00 08 4C 69 6E 6B 2E 55 52 4C 00 01 68 00 00"},
      {"delete a file", [](CPIMProtocolCenter& c) { return c.DeleteItem(Key(), 0); }, 184, 7182,
       std::string(kKeyHex) + "00 00 00 00"},
      {"delete a folder", [](CPIMProtocolCenter& c) { return c.DeleteItem(ItemId::FolderText(123456), 1); }, 184, 7182,
       "31 32 33 34 35 36 00*24 00 00 00 01"},
      {"delete a friend's folder", [](CPIMProtocolCenter& c) { return c.DeleteItem(ItemId::FolderText(10002), 2); },
       184, 7182, "31 30 30 30 32 00*25 00 00 00 40"},
      {"delete before replacing a favorite", [](CPIMProtocolCenter& c) { return c.DeleteItem(Key(), 0x8000); }, 184,
       7182, std::string(kKeyHex) + "00 00 00 80"},
      // A folder above 9999 keeps its whole number: four characters would name folder 1234.
      {"rename a folder", [](CPIMProtocolCenter& c) { return c.RenameItem(ItemId::FolderKey(123456), false, "n"); },
       187, 7183, "31 32 33 34 35 36 00*24 00 00 00 01 00 01 6E"},
      {"rename a file", [](CPIMProtocolCenter& c) { return c.RenameItem(Key(), true, "n"); }, 187, 7183,
       std::string(kKeyHex) + "00 00 00 00 00 01 6E"},
      {"rename a file the service has not confirmed",
       [fileF](CPIMProtocolCenter& c) { return c.RenameItem(fileF, true, ""); }, 186, 7183,
       "46 31 32 33 34 35 46*24 00 00 00 80 00 00"},
      {"move a folder", [](CPIMProtocolCenter& c) { return c.MoveItem(ItemId::FolderKey(123456), false, 3, 70000); },
       192, 7184, "31 32 33 34 35 36 00*24 00 00 00 01 00 00 00 03 00 01 11 70"},
      {"move a file", [](CPIMProtocolCenter& c) { return c.MoveItem(Key(), true, 3, 4); }, 192, 7184,
       std::string(kKeyHex) + "00 00 00 00 00 00 00 03 00 00 00 04"},
      {"remark a folder", [](CPIMProtocolCenter& c) { return c.SetRemark(ItemId::FolderKey(10000), false, "hi"); }, 188,
       7186, "31 30 30 30 30 00*25 00 00 00 01 00 02 68 69"},
      {"remark a file the service has not confirmed",
       [fileF](CPIMProtocolCenter& c) { return c.SetRemark(fileF, true, ""); }, 186, 7186,
       "46 31 32 33 34 35 46*24 00 00 00 00 00 00"},
      {"upload query", [](CPIMProtocolCenter& c) { return c.UploadQuery(Key()); }, 184, 7192,
       std::string(kKeyHex) + "00 00 27 11"},
      {"upload finish", [](CPIMProtocolCenter& c) { return c.UploadFinish(Key()); }, 180, 7194, kKeyHex},
      {"download server", [](CPIMProtocolCenter& c) { return c.GetDownloadServer(Key(), 10002); }, 184, 7197,
       std::string(kKeyHex) + "00 00 27 12"},
      {"download range", [](CPIMProtocolCenter& c) { return c.DownloadRange(Key(), 0, 4096, 1000); }, 192, 7191,
       std::string("00 00 00 00 ") + kKeyHex + "00 00 10 00 00 00 03 E8"},
      {"upload head announces its data", [](CPIMProtocolCenter& c) { return c.UploadData(Key(), 4096, 10000); },
       188 + 10000, 7190, std::string(kKeyHex) + "00 00 10 00 00 00 27 10"},
  };
  // One session serves all the cases, so the comparison relies on Written() giving just the bytes
  // of the latest request.
  Establish();
  for (const RequestCase& c : cases) {
    // A refused send leaves no bytes worth comparing, so the test stops here, while a mismatch
    // below lets the remaining cases run.
    ASSERT_TRUE(c.send(*center)) << c.what;
    // Mismatch gives an empty text when bytes and pattern agree; otherwise its text shows up in
    // the failure message.
    EXPECT_EQ("", Mismatch(Written(), RequestPattern(c.lengthField, c.command) + c.body)) << c.what;
  }
}

TEST_F(RequestsTest, ARequestWithNoBodyIs154BytesWithLength150) {
  Establish();
  ASSERT_TRUE(center->KeepAlive());
  Bytes b = Written();
  ASSERT_EQ(154u, b.size());
  // 0x96 is 150: the four bytes of the length field are not counted in it, hence 150 for 154
  // bytes.
  EXPECT_EQ("", Mismatch(Bytes(b.begin(), b.begin() + 4), "00 00 00 96"));
}

// The body is 4 + 24 + 8 + 4 + 2 + 32 + 32 = 106 bytes, which gives 150 + 106 = 256. Without a
// password the 32 digest bytes drop out and the field is 224, as in the table above.
TEST_F(RequestsTest, LogInCarriesTheEncipheredDigestAndACutNickname) {
  // Eight characters more than the 32-byte nickname field holds. The pattern expects 32 times 6E,
  // so a name that fills the field has no terminating zero.
  core->SetUser(kUin, std::string(40, 'n'));
  center->SetAltEdition(true);
  passwords.SetCurrentPassword("secret-1");
  Establish();
  ASSERT_TRUE(center->Login());
  Bytes b = Written();
  EXPECT_EQ("", Mismatch(b, RequestPattern(256, 1025) + "00 00 27 11 " + kSignatureHex +
                                "00*8 00 00 00 01 00 20 ??*32 " + "6E*32"));
}

}  // namespace
}  // namespace kx::prototest
