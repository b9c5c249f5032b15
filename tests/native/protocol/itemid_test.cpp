/*
 * Checks the 30-byte item id in its forms: a folder number as decimal text for the wire, the same
 * number as four binary bytes on the client, and temporary ids made from a shared counter. Reply
 * text is converted to the binary form, and ids travel through a ByteStream as exactly 30 bytes.
 * The counter is shared by the tests in the process, so they check order and range here, not exact
 * values.
 */
#include "protocol/itemid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/bytestream.h"

namespace kx {
namespace {

std::string Raw(const ItemId& id) { return std::string(reinterpret_cast<const char*>(id.bytes), kItemIdSize); }
// The text must not be longer than 30 characters, or the unsigned subtraction wraps.
std::string Padded(const std::string& text) { return text + std::string(kItemIdSize - text.size(), '\0'); }

TEST(ItemIdFolder, WireTextIsDecimalZeroPadded) {
  struct Case {
    int32_t folder;
    std::string full, shortForm;
  };
  // The short form keeps the first four characters, sign included: 123456 becomes 1234. Numbers
  // are printed as signed, so 0x80000001 gives -2147483647.
  const Case cases[] = {
      {0, "0", "0"},
      {19, "19", "19"},
      {123456, "123456", "1234"},
      {-1, "-1", "-1"},
      {2147483647, "2147483647", "2147"},
      {static_cast<int32_t>(0x80000001u), "-2147483647", "-214"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Raw(ItemId::FolderText(c.folder)), Padded(c.full)) << c.folder;
    EXPECT_EQ(Raw(ItemId::FolderTextShort(c.folder)), Padded(c.shortForm)) << c.folder;
  }
}

TEST(ItemIdFolder, ReplyTextTurnsIntoNumberByAtoiRule) {
  struct Case {
    std::string field;
    uint32_t number;
  };
  // Leading blanks and a sign are accepted and the first other character ends the number.
  // 2147483649 lies past the signed range but must survive as unsigned, because temporary folder
  // numbers live there; -5 wraps to 0xFFFFFFFB.
  const Case cases[] = {
      {"123", 123},
      {"  42abc", 42},
      {"+7", 7},
      {"-5", 0xFFFFFFFBu},
      {"abc", 0},
      {"", 0},
      {"2147483649FFFFFFFFFFFFFFFFFFFF", 2147483649u},
  };
  for (const Case& c : cases) {
    uint8_t field[kItemIdSize] = {};
    std::copy(c.field.begin(), c.field.end(), field);
    const ItemId id = ItemId::FromReplyFolder(field);
    EXPECT_EQ(id.FolderNumber(), c.number) << c.field;
    for (size_t i = 4; i < kItemIdSize; ++i) ASSERT_EQ(id.bytes[i], 0) << c.field;
  }

  // A field of digits without terminator: the digits stop at the field's end, nothing beyond is read.
  uint8_t digits[kItemIdSize + 1];
  std::fill(digits, digits + kItemIdSize, '9');
  // A guard digit just past the field. Thirty nines wrap to 0x3FFFFFFF, while reading this one too
  // would give 0x7FFFFFFF.
  digits[kItemIdSize] = '9';
  uint32_t wrapped = 0;
  for (size_t i = 0; i < kItemIdSize; ++i) wrapped = wrapped * 10 + 9;
  EXPECT_EQ(static_cast<uint32_t>(FolderNumberFromText(digits)), wrapped);
}

TEST(ItemIdFolder, ClientFormKeepsNumberInFirstFourBytes) {
  const ItemId id = ItemId::FolderKey(0x80000002u);
  // Little-endian bytes; the explicit length keeps the embedded zeros in the string.
  EXPECT_EQ(Raw(id), Padded(std::string("\x02\x00\x00\x80", 4)));
  EXPECT_EQ(id.FolderNumber(), 0x80000002u);
  EXPECT_EQ(ItemId::FolderKey(19), ItemId::FolderKey(19));
  EXPECT_NE(ItemId::FolderKey(19), ItemId::FolderKey(20));
}

TEST(ItemIdTemporary, RecognisedByFFFFAndByNumberAboveBase) {
  const ItemId id = NewTemporaryItemId();
  const std::string raw = Raw(id);
  // Numbers from 2147483649 to 4294967295 all have ten digits, so the digits and the twenty F's
  // fill the 30 bytes exactly.
  const std::string digits = raw.substr(0, 10);
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), ::isdigit)) << raw;
  EXPECT_GT(std::stoul(digits), 0x80000000ul);
  EXPECT_EQ(raw.substr(10), std::string(20, 'F'));
  EXPECT_TRUE(id.IsTemporary());

  ItemId server = ItemId::FromBytes("0123456789abcdefghijklmnopqrst");
  EXPECT_FALSE(server.IsTemporary());
  std::copy_n("FFFF", 4, server.bytes + 26);
  EXPECT_TRUE(server.IsTemporary()) << "only bytes 26 to 29 count";
  EXPECT_FALSE(ItemId::FolderText(19).IsTemporary());

  // The base 0x80000000 itself is not temporary; the first number above it is.
  const std::pair<uint32_t, bool> numbers[] = {{0, false},           {19, false},         {0x7FFFFFFFu, false},
                                               {0x80000000u, false}, {0x80000001u, true}, {0xFFFFFFFFu, true}};
  for (const auto& n : numbers) EXPECT_EQ(IsTemporaryFolderNumber(n.first), n.second) << n.first;
}

TEST(ItemIdTemporary, CounterHandsOutDistinctValuesAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  // Sized before the threads start, so the outer vector never moves and each thread touches only
  // its own inner one.
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(NextTemporaryNumber());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& d : drawn) {
    // Within one thread the numbers must rise; duplicates, within or across threads, show up as a
    // set smaller than 4000.
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    all.insert(d.begin(), d.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_GT(*all.begin(), LOCAL_ID_BASE);
}

TEST(ItemIdStream, ThirtyBytesEachWayAndShortFieldThrows) {
  ByteStream w;
  const ItemId id = ItemId::FolderText(4);
  WriteItemId(w, id);
  ASSERT_EQ(w.Length(), kItemIdSize);
  ByteStream r;
  r.AttachSource(w.Data(), w.Length(), true);
  EXPECT_EQ(ReadItemId(r), id);
  // Attaching again replaces the used-up source; 29 bytes are one short of an id.
  r.AttachSource(w.Data(), kItemIdSize - 1, true);
  EXPECT_THROW(ReadItemId(r), ByteStreamError);
}

}  // namespace
}  // namespace kx
